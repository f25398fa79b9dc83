// Placeholders until this folder's functions are written: each aborts, so nothing can pass by them.
// Remove a function here when its real definition lands; remove the file when it is empty.
#include <cstdio>
#include <cstdlib>

#include "encoder/change_mask.h"
#include "encoder/image_encoder.h"
#include "encoder/stream_codes.h"

namespace planox {
void mark_differences(ChangeMask, ConstWorkingImage, ConstWorkingImage, uint16_t, uint8_t) { std::fputs("not built yet\\n", stderr); std::abort(); }
void mark_save_area(ChangeMask, int, int, int, int) { std::fputs("not built yet\\n", stderr); std::abort(); }
uint16_t encode_image(std::span<uint8_t>, ConstWorkingImage, ChangeMask, int, int, int, int, bool) { std::fputs("not built yet\\n", stderr); std::abort(); }
StreamReplay decode_stream(std::span<const uint8_t>, WorkingImage, std::span<uint8_t>) { std::fputs("not built yet\\n", stderr); std::abort(); }
const char* stream_status_text(StreamStatus) { std::fputs("not built yet\\n", stderr); std::abort(); }
}  // namespace planox
