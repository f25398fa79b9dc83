#include "tools/container_screen.h"

#include <optional>
#include <vector>

#include "tools/container_scan.h"
#include "tools/screen_picture.h"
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
    // Colours before the first palette entry are the first palette entry's, as render shows them.
    std::optional<std::vector<Rgb>> first_palette;
    EntryCursor counting = source.entries(false);
    ContainerEntry e;
    size_t count = 0;
    while (counting.next(e)) {
        ++count;
        if (e.type == ENTRY_PALETTE && !first_palette) first_palette = palette_from_entry(e.data);
    }
    if (counting.status() == WalkStatus::unreadable)
        return fail(STATUS_FILE, path + ": cannot read at offset " + std::to_string(counting.offset()));
    if (counting.status() != WalkStatus::ok)
        return fail(STATUS_REFUSED, path + ": entry " + std::to_string(count + 1) + " at offset " +
                                        std::to_string(counting.offset()) + ": " + cursor_fault_text(counting, source.size));
    std::vector<uint8_t> screen(IMAGE_BYTES, 0);
    WorkingImage view(screen.data(), IMAGE_BYTES);
    std::vector<Rgb> palette = first_palette ? *first_palette : grey_ramp();
    EntryCursor cursor = source.entries(true);
    for (size_t i = 0; cursor.next(e); ++i) {
        if (e.type == ENTRY_PALETTE) {
            palette = palette_from_entry(e.data);
        } else if (auto problem = replay_image_entry(e, view)) {
            return fail(STATUS_REFUSED, path + ": entry " + std::to_string(i + 1) + " at offset " +
                                            std::to_string(e.offset) + ": " + *problem);
        }
    }
    out.picture = screen_picture(view);
    out.picture.palette = palette;
    return out;
}

}  // namespace planox::tools
