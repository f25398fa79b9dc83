#include "inspect/entry_replay.h"

#include "encoder/stream_reader.h"

namespace planox {

std::optional<std::string> replay_image_entry(const ContainerEntry& entry, WorkingImage screen) {
    if (entry.x1 > entry.x2 || entry.x2 >= SCREEN_COLUMNS || entry.y1 > entry.y2 || entry.y2 >= SCREEN_LINES)
        return "box (" + std::to_string(entry.x1) + ", " + std::to_string(entry.y1) + ")-(" +
               std::to_string(entry.x2) + ", " + std::to_string(entry.y2) +
               ") is not a rectangle of the 80 x 400 screen";
    StreamReplay replay = decode_stream(entry.data, screen);
    if (replay.status == StreamStatus::truncated) return "image stream has no end code";
    if (replay.status != StreamStatus::ok)
        return "image stream damaged at its byte " + std::to_string(replay.offset) + ": " +
               stream_status_text(replay.status);
    if (replay.end != entry.data.size())
        return "image stream ends at its byte " + std::to_string(replay.end) + " of " +
               std::to_string(entry.data.size()) + ": bytes follow the end code";
    return std::nullopt;
}

}  // namespace planox
