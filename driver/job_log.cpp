#include "driver/job_log.h"

#include "common/console.h"
#include "common/messages.h"

namespace planox {

void write_job_log(const std::string& container_name, const MagNames& target, const std::vector<MagNames>& references) {
    ConsoleText line = format_message(msg::MAG_CONVERT, Name{container_name}, Name{target.first});
    if (!target.second.empty()) line += format_message(msg::MAG_CONVERT_PAIR_TAIL, Name{target.second});
    for (const MagNames& reference : references) {
        line += reference.second.empty()
                    ? format_message(msg::REFERENCE_ITEM, Name{reference.first})
                    : format_message(msg::REFERENCE_PAIR_ITEM, Name{reference.first}, Name{reference.second});
    }
    line += msg::LINE_END;
    write_out(line);
}

}  // namespace planox
