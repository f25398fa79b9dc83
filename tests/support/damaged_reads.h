// The check every viewing reader's damaged files get (MAG and the older MAKI pictures alike):
// read strictly it is refused, with `partial` it keeps the lines before the damage.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "mag/image_read.h"

namespace planox::test {

using PictureReader = MagImageRead (*)(std::span<const uint8_t> file, const MagImageOptions& options);

struct DamagedReads {
    MagImageRead strict, partial;
};

// Reads `damaged` twice with `reader`, strictly and with `partial`, and checks both against the
// picture `whole` the undamaged file holds: the strict read is refused, naming a byte within the
// damaged file, and keeps no pixels; the partial read has the same fault and, when it kept a
// picture (not one refused before its first line), one of the whole size whose whole lines (at
// most all of them: damage may lie below a picture cut from a screen) are those of `whole`. Both reads are handed back for the caller's checks of where the fault is.
DamagedReads expect_refused_keeping_lines(PictureReader reader, const std::vector<uint8_t>& damaged,
                                          const MagImage& whole);

}  // namespace planox::test
