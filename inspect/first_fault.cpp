#include "inspect/first_fault.h"

#include "inspect/screen_player.h"

namespace planox {

CheckResult check_container(std::unique_ptr<EntrySource> entries) {
    ScreenPlayer player(std::move(entries));
    while (player.next()) {
    }
    return {player.fault(), player.index(), player.images()};
}

}  // namespace planox
