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

#include "export/frame_share.h"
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
    FrameShare* share = nullptr;  // when the frames are coded by several runs: this run's part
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
// With a FrameShare, a coding run keeps the results of its own frames as bytes and takes none,
// and a writing run takes every result from the bytes, coding nothing. A Result says itself as
// bytes (`save`) and reads itself back (`load`, which gives a result carrying an error when the
// bytes are not whole).
template <typename Result>
class FrameJobs {
public:
    explicit FrameJobs(unsigned threads, FrameShare* share = nullptr) : threads_(std::max(1u, threads)), share_(share) {}
    ~FrameJobs() {
        for (auto& job : jobs_)
            if (job.valid()) job.wait();
    }
    FrameJobs(const FrameJobs&) = delete;
    FrameJobs& operator=(const FrameJobs&) = delete;

    // Starts `job`; with every thread busy, first hands the oldest result to `take` (which says
    // whether to go on).
    template <typename Job, typename Take>
    bool start(Job job, Take take) {
        const size_t frame = started_++;
        if (share_) {
            if (share_->role == FrameShare::Role::write) {
                auto found = share_->results.find(frame);
                return take(Result::load(found == share_->results.end() ? std::span<const uint8_t>{} : found->second));
            }
            if (share_->codes(frame)) {
                std::vector<uint8_t> bytes;
                job().save(bytes);
                share_->results[frame] = std::move(bytes);
            }
            return true;
        }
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
    // A coding run's results are kept, not written: its encoder makes no file.
    bool only_coding() const { return share_ && share_->role == FrameShare::Role::code; }

private:
    template <typename Take>
    bool take_oldest(Take& take) {
        // Out of the queue before get(), which may rethrow the job's failure (memory ran out) and
        // leaves its future empty: the destructor must not wait on it then.
        std::future<Result> oldest = std::move(jobs_.front());
        jobs_.pop_front();
        Result result = oldest.get();
        return take(result);
    }

    unsigned threads_;
    FrameShare* share_;
    size_t started_ = 0;
    std::deque<std::future<Result>> jobs_;
};

}  // namespace planox::exports
