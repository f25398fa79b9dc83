// The frames of an animation as the encoders take them: whole pictures in their colours, each
// with the time it shows, and what the encoders share about them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "export/png_io.h"
#include "export/thread_launch.h"

namespace planox::exports {

// Pixels, corners included as x .. x + width - 1.
struct PixelRect {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width == 0 || height == 0; }
};

// A picture is shared, not copied, by the frames being coded at once: an encoder holds a few of
// them whatever the animation's length.
using SharedPicture = std::shared_ptr<const IndexedImage>;

struct AnimationFrame {
    SharedPicture picture;  // the whole picture, indices and their 8-bit colours
    uint32_t duration_ms = 0;
    // Where it may look other than the frame before (nothing said: anywhere). The encoders look
    // for the changes only there.
    std::optional<PixelRect> may_differ;
};

struct AnimationInfo {
    uint32_t width = 0, height = 0;
    uint32_t plays = 0;  // how often the animation runs; 0 for ever
    unsigned threads = 1;  // how many frames an encoder may work on at once
    // The colours frames show (a ColourCensus's list, in its order) or may show. A format with
    // one palette for all frames (APNG) needs them before the first frame; GIF takes them, in
    // their order, for its table; WebP does without. Past 256 distinct colours the list may stop:
    // more than one palette holds tells no more.
    std::vector<Rgb> colours;
};

// The smallest rectangle holding both (an empty one holds nothing).
PixelRect bounding_rect(const PixelRect& a, const PixelRect& b);

// The smallest rectangle outside which `next` shows the same colours as `previous` (pictures of
// one size); empty when they look alike. Indices may differ where the colours do not. Only
// `within` is looked at, when given: the caller knows the pictures are alike outside it.
PixelRect changed_rect(const IndexedImage& previous, const IndexedImage& next,
                       const std::optional<PixelRect>& within = std::nullopt);

// The top `lines` lines of `picture`, each pixel repeated `scale_x` times across and `scale_y`
// times down, as zr7 render writes a screen with --scale and --aspect.
IndexedImage enlarged(const IndexedImage& picture, uint32_t lines, uint32_t scale_x, uint32_t scale_y);
// The same for the pixels of `box` only (lines past `out`'s height left out), drawn into `out`,
// an enlarged picture of the same scale.
void enlarge_box(const IndexedImage& picture, const PixelRect& box, uint32_t scale_x, uint32_t scale_y, IndexedImage& out);

// The rectangle of `picture`, one index a pixel, row by row.
std::vector<uint8_t> rect_pixels(const IndexedImage& picture, const PixelRect& rect);

// How many frames may be coded at once when each job needs about `bytes_per_job` of memory:
// `threads`, fewer when they would together take more than a fixed budget, at least one. Long
// animations at large scales so stay in a few hundred MiB whatever the number of processors.
unsigned threads_within_budget(unsigned threads, uint64_t bytes_per_job);

// Work on frames, each piece on a thread of its own, taken back in the order it was started: a
// frame's coding depends only on the pictures, so frames are coded at once and written in turn.
template <typename Result>
class FrameJobs {
public:
    explicit FrameJobs(unsigned threads) : threads_(std::max(1u, threads)) {}
    ~FrameJobs() {
        for (auto& job : jobs_) job.wait();
    }
    FrameJobs(const FrameJobs&) = delete;
    FrameJobs& operator=(const FrameJobs&) = delete;

    // Starts `job`; with every thread busy, first hands the oldest result to `take` (which says
    // whether to go on).
    template <typename Job, typename Take>
    bool start(Job job, Take take) {
        if (jobs_.size() >= threads_ && !take_oldest(take)) return false;
        jobs_.push_back(std::async(ON_A_THREAD, std::move(job)));
        return true;
    }
    // Hands every result left to `take`, in order.
    template <typename Take>
    bool finish(Take take) {
        while (!jobs_.empty())
            if (!take_oldest(take)) return false;
        return true;
    }

private:
    template <typename Take>
    bool take_oldest(Take& take) {
        Result result = jobs_.front().get();
        jobs_.pop_front();
        return take(result);
    }

    unsigned threads_;
    std::deque<std::future<Result>> jobs_;
};

}  // namespace planox::exports
