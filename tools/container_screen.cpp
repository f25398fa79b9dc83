#include "tools/container_screen.h"

#include "inspect/screen_picture.h"
#include "inspect/screen_player.h"
#include "inspect/walk_fault.h"
#include "tools/container_input.h"
#include "tools/tool_status.h"

namespace planox::tools {

ContainerScreen last_container_screen(const std::string& path) {
    ContainerScreen out;
    auto fail = [&](int status, std::string error) {
        out.status = status;
        out.error = std::move(error);
        return out;
    };
    ContainerSource source;
    // open_container_source has said why it failed.
    if (int status = open_container_source(path, source); status != STATUS_OK) return fail(status, "");
    if (source.status != WalkStatus::ok)
        return fail(STATUS_REFUSED, path + ": " + walk_fault_text(source.status, {}, 0, source.size));
    // A walk fault refuses the container before anything is replayed, as zr7 render does it.
    size_t count = 0;
    ContainerEntry e;
    const auto counting = source.entries(false);
    while (counting->next(e)) ++count;
    if (counting->status() == WalkStatus::unreadable)
        return fail(STATUS_FILE, path + ": cannot read at offset " + std::to_string(counting->offset()));
    if (counting->status() != WalkStatus::ok)
        return fail(STATUS_REFUSED, path + ": entry " + std::to_string(count + 1) + " at offset " +
                                        std::to_string(counting->offset()) + ": " + counting->fault_text());
    ScreenPlayer player(source.entries());
    while (player.next()) {
    }
    if (const auto& fault = player.fault(); fault && fault->walk == WalkStatus::unreadable)
        return fail(STATUS_FILE, path + ": cannot read at offset " + std::to_string(fault->offset));
    if (const auto& fault = player.fault()) return fail(STATUS_REFUSED, path + ": " + fault_line(*fault));
    out.picture = screen_picture(player.screen());
    out.picture.palette = player.colours().palette;
    return out;
}

}  // namespace planox::tools
