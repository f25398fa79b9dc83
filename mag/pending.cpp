// Placeholders until this folder's functions are written: each aborts, so nothing can pass by them.
// Remove a function here when its real definition lands; remove the file when it is empty.
#include <cstdio>
#include <cstdlib>

#include "mag/mag_decoder.h"
#include "mag/mag_reader.h"
#include "mag/mag_writer.h"

namespace planox {
std::optional<MagHeader> parse_mag_header(std::span<const uint8_t>) { std::fputs("not built yet\\n", stderr); std::abort(); }
Result load_mag(WorkingImage, const std::string&, const std::string&) { std::fputs("not built yet\\n", stderr); std::abort(); }
MagDecode decode_mag(WorkingImage, std::span<const uint8_t>, int) { std::fputs("not built yet\\n", stderr); std::abort(); }
void packed_to_planar(WorkingImage) { std::fputs("not built yet\\n", stderr); std::abort(); }
std::vector<uint8_t> write_mag(const MagPicture&) { std::fputs("not built yet\\n", stderr); std::abort(); }
}  // namespace planox
