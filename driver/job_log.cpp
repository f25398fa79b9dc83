#include "driver/job_log.h"

#include "common/console.h"
#include "common/messages.h"

namespace planox {

void write_job_log(const std::string& container_name, const MagNames& target, const std::vector<MagNames>& references) {
    std::string line = format_text(msg::MAG_CONVERT, container_name.c_str(), target.first.c_str());
    if (!target.second.empty()) line += format_text(msg::MAG_CONVERT_PAIR_TAIL, target.second.c_str());
    for (const MagNames& reference : references) {
        line += reference.second.empty()
                    ? format_text(msg::REFERENCE_ITEM, reference.first.c_str())
                    : format_text(msg::REFERENCE_PAIR_ITEM, reference.first.c_str(), reference.second.c_str());
    }
    line += msg::LINE_END;
    write_out(line);
}

}  // namespace planox
