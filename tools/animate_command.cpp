// zr7 animate: the screens of a container's entries, one frame each, as an animated GIF, PNG or
// WebP, for showing an animation to people who have no PLANOX.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <cstdio>
#include <unistd.h>

#include "common/file_name.h"
#include "common/text_encoding.h"
#include "common/whole_file.h"
#include "export/animation.h"
#include "export/colour_census.h"
#include "export/screen_scale.h"
#include "tools/commands.h"
#include "tools/container_input.h"
#include "tools/container_screen.h"
#include "tools/tool_names.h"
#include "tools/tool_status.h"

namespace planox::tools {

using namespace exports;

namespace {

constexpr char HELP[] =
    "usage: zr7 animate FILE OUT [--delay MS] [--from N] [--to M] [--scale S] [--aspect] [--loop N]\n"
    "                  [--palette N | --mag FILE.mag] [-j N]\n"
    "Writes the screens of entries N (default 1) to M (default the last) as an animation, frame k\n"
    "the screen zr7 render FILE --entry k draws, in its colours, each shown MS milliseconds\n"
    "(default 100); frames that look alike are merged and their times added. OUT's extension\n"
    "chooses the format: .gif, .png (APNG) or .webp (lossless).\n"
    "  --scale S     each pixel S x S (1 to 8)\n"
    "  --aspect      lines 0 to 199 at double height, as a 200-line screen was shown\n"
    "  --loop N      play N times (default 0: for ever)\n"
    "  --palette N   every frame in the colours of palette entry N, as zr7 render --palette\n"
    "  --mag FILE    every frame in the colours of a MAG file's header, as zr7 render --mag\n"
    "  -j N          code N frames at a time (default: the processors it may run on)\n"
    "A GIF frame shorter than 20 ms is merged into the next (browsers show such frames for\n"
    "100 ms); standard error says so. A damaged container gives the frames before the damage,\n"
    "then exit status 1.\n";

constexpr long MAX_SCALE = 8;
constexpr long MAX_DELAY_MS = 60000;
constexpr long MAX_PLAYS = 65535;
constexpr long MAX_THREADS = 256;
constexpr size_t FRAMES_PREPARED_AHEAD = 2;
constexpr auto PROGRESS_AFTER = std::chrono::seconds(1);
constexpr auto PROGRESS_EVERY = std::chrono::milliseconds(100);

struct AnimateOptions {
    std::string container, out, mag;
    uint32_t delay_ms = 100, scale = 1, plays = 0;
    std::optional<long> from, to, palette, threads;
    bool aspect = false;
};

std::optional<AnimateOptions> parse(const Arguments& args, std::string& error) {
    AnimateOptions o;
    std::vector<std::string> plain;
    OptionReader r(args);
    auto number = [&](long min, long max, auto& field) {
        auto n = r.number(min, max);
        if (n) field = static_cast<std::remove_reference_t<decltype(field)>>(*n);
        return n.has_value();
    };
    while (r.next()) {
        const std::string& a = r.name();
        bool ok = true;
        if (a == "--aspect" && r.bare())
            o.aspect = true;
        else if (a == "--delay")
            ok = number(1, MAX_DELAY_MS, o.delay_ms);
        else if (a == "--from")
            ok = (o.from = r.number(1, MAX_ENTRY_NUMBER)).has_value();
        else if (a == "--to")
            ok = (o.to = r.number(1, MAX_ENTRY_NUMBER)).has_value();
        else if (a == "--scale")
            ok = number(1, MAX_SCALE, o.scale);
        else if (a == "--loop")
            ok = number(0, MAX_PLAYS, o.plays);
        else if (a == "--palette")
            ok = (o.palette = r.number(1, MAX_ENTRY_NUMBER)).has_value();
        else if (a == "-j")
            ok = (o.threads = r.number(1, MAX_THREADS)).has_value();
        else if (a == "--mag") {
            auto name = r.value();
            ok = name && !name->empty();
            if (ok) o.mag = *name;
            else if (r.error.empty()) r.error = "--mag needs a name";
        }
        else if (r.is_option())
            r.error = "unknown option \"" + a + "\"", ok = false;
        else
            plain.push_back(a);
        if (!ok) {
            error = r.error;
            return std::nullopt;
        }
    }
    if (plain.size() != 2) {
        error = "usage: zr7 animate FILE OUT.gif|OUT.png|OUT.webp [options]; zr7 animate --help";
        return std::nullopt;
    }
    o.container = plain[0];
    o.out = plain[1];
    if (o.palette && !o.mag.empty()) {
        error = "--palette and --mag both choose the colours; give one";
        return std::nullopt;
    }
    if (o.from && o.to && *o.from > *o.to) {
        error = "--from " + std::to_string(*o.from) + " comes after --to " + std::to_string(*o.to);
        return std::nullopt;
    }
    return o;
}

// Says how far a long run has come, on a terminal only, and at most ten times a second. The
// run's clock starts with the command, before the container is read.
class Progress {
public:
    Progress() : shown_(isatty(STDERR_FILENO) == 1) {}
    void set_last(size_t last) { last_ = last; }
    void at(size_t entry) {
        if (!shown_) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - start_ < PROGRESS_AFTER || now - printed_ < PROGRESS_EVERY) return;
        printed_ = now;
        used_ = true;
        std::fprintf(stderr, "\rzr7: animate: entry %zu of %zu", entry, last_);
    }
    ~Progress() {
        if (used_) std::fputs("\n", stderr);
    }

private:
    size_t last_ = 0;
    bool shown_, used_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now(), printed_{};
};

// Frames made ready by a thread of their own while the encoder takes the ones before them:
// each is the screen after an entry, drawn and enlarged only where the entries since the last
// frame drew.
class FramePreparer {
public:
    struct Prepared {
        size_t entry = 0;  // 0: the replay is over
        AnimationFrame frame;
        bool alike = false;  // nothing may have changed since the frame before
    };

    FramePreparer(AnimationScreens& replay, size_t from, size_t last, const AnimationOptions& shape)
        : replay_(replay), from_(from), last_(last), shaper_(shape), thread_([this] { run(); }) {}
    ~FramePreparer() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    // The next frame, in entry order; entry 0 at the end. Rethrows what stopped the thread.
    Prepared next() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !ready_.empty(); });
        Prepared p = std::move(ready_.front());
        ready_.pop_front();
        changed_.notify_all();
        if (p.entry == 0 && failure_) std::rethrow_exception(failure_);
        return p;
    }

private:
    void put(Prepared p) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || ready_.size() < FRAMES_PREPARED_AHEAD; });
        ready_.push_back(std::move(p));
        changed_.notify_all();
    }

    void run() {
        try {
            while (!stopping() && replay_.index() < last_ && replay_.next()) {
                if (replay_.index() < from_) continue;
                ScreenChange change;
                const IndexedImage& screen = replay_.current_picture(change);
                Prepared p;
                p.entry = replay_.index();
                p.frame = shaper_.frame(screen, change.box, change.recoloured, p.alike);
                put(std::move(p));
            }
        } catch (...) {
            std::lock_guard lock(mutex_);
            failure_ = std::current_exception();
        }
        put(Prepared{});
    }

    bool stopping() {
        std::lock_guard lock(mutex_);
        return stop_;
    }

    AnimationScreens& replay_;
    const size_t from_, last_;
    FrameShaper shaper_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Prepared> ready_;
    std::exception_ptr failure_;
    bool stop_ = false;
    std::thread thread_;
};

// The colours of the screens `from` to `last` (as FramePreparer hands them out), counted.
std::vector<Rgb> counted_colours(AnimationScreens& replay, size_t from, size_t last, bool aspect) {
    ColourCensus census(aspect ? SHORT_SCREEN_LINES : uint32_t(SCREEN_LINES));
    while (replay.index() < last && replay.next()) {
        if (replay.index() < from) continue;
        ScreenChange change;
        const IndexedImage& screen = replay.current_picture(change);
        census.add(screen, change.box, change.recoloured);
    }
    return census.colours();
}

// What was done with GIF frames too short for browsers, on standard error.
void note_gif_timing(const std::string& out, const GifEncoder::Timing& timing) {
    if (timing.merged == 0 && timing.held_ms == 0) return;
    std::string note = "zr7: animate: " + escape_controls(out) + ": browsers show a GIF frame shorter than 20 ms for 100 ms";
    if (timing.merged > 0)
        note += "; " + counted(timing.merged, "frame", "frames") + " shorter than that " +
                (timing.merged == 1 ? "was" : "were") + " merged into the next";
    if (timing.held_ms > 0) note += "; the frame is held " + std::to_string(timing.held_ms) + " ms longer";
    note += "; the animation lasts " + std::to_string(timing.length_ms) + " ms\n";
    std::fputs(note.c_str(), stderr);
}

int animate(const AnimateOptions& o, const InputName& container, const std::optional<InputName>& mag) {
    std::string error;
    Progress progress;
    OpenContainer opened;
    if (int status = open_container(container.open, opened); status != STATUS_OK) return status;
    const EntryIndex& index = *opened.index;
    if (index.stop() && index.stop()->index == 0) return report(STATUS_REFUSED, container.shown + ": " + index.stop()->problem);
    AnimationScreens replay(index);
    if (replay.walk_status() == WalkStatus::unreadable)
        return report(STATUS_FILE, container.shown + ": " + replay.walk_fault());
    const bool intact = replay.walk_status() == WalkStatus::ok;
    if (intact && replay.whole_entries() == 0)
        return report(STATUS_USAGE, "animate: " + container.shown + " has no entries, so there is nothing to animate");
    const size_t from = o.from ? size_t(*o.from) : 1;
    const size_t last = o.to ? size_t(*o.to) : std::max<size_t>(replay.whole_entries(), 1);
    if (intact && last > replay.whole_entries())
        return report(STATUS_USAGE, "animate: entry " + std::to_string(last) + " asked for, the container has " +
                                        counted(replay.whole_entries(), "entry", "entries"));
    if (from > last)
        return report(STATUS_USAGE, "animate: --from " + std::to_string(from) + " is past the last entry, " +
                                        std::to_string(last));
    std::optional<std::vector<Rgb>> mag_colours;
    if (mag) {
        int status = STATUS_OK;
        mag_colours = mag_file_colours(*mag, status, error);
        if (!mag_colours) return report(status, error);
    }
    // The colours of every screen, when the user chose them.
    const std::optional<size_t> palette_entry = o.palette ? std::optional<size_t>(*o.palette) : std::nullopt;
    if (auto wrong = replay.choose_colours(palette_entry, mag_colours))
        return report(STATUS_USAGE, "animate: " + *wrong);

    const std::optional<AnimationFormat> format = animation_format(o.out);
    if (!format) return report(STATUS_USAGE, "animate: " + o.out + ": the name must end in .gif, .png or .webp");
    AnimationOptions shape;
    shape.delay_ms = o.delay_ms;
    shape.scale = o.scale;
    shape.aspect = o.aspect;
    shape.plays = o.plays;
    shape.threads = o.threads ? unsigned(*o.threads) : processors();
    // GIF and APNG write one colour table before the frames: the colours the frames show are
    // counted first, in a replay of their own.
    shape.colours = replay.colours();
    if (*format != AnimationFormat::webp) {
        AnimationScreens counting(index);
        counting.choose_colours(palette_entry, mag_colours);  // the choice the replay above took
        shape.colours = counted_colours(counting, from, last, shape.aspect);
    }
    Animation animation(*format, shape);

    progress.set_last(last);
    {
        FramePreparer frames(replay, from, last, shape);
        for (auto p = frames.next(); p.entry != 0; p = frames.next()) {
            progress.at(p.entry);
            if (!animation.add_frame(std::move(p.frame), p.alike, error))
                return report(STATUS_FILE, "animate: " + o.out + ": " + error);
        }
    }
    // What stopped the replay: a damaged image, or the walk's fault after the whole entries
    // when the frames asked for go on past them.
    std::optional<std::string> damage = replay.fault();
    if (!damage && !intact && (!o.to || last > replay.whole_entries())) damage = replay.walk_fault();
    const bool written = !animation.empty();
    if (written) {
        auto bytes = animation.finish(error);
        if (!bytes) return report(STATUS_FILE, "animate: " + o.out + ": " + error);
        if (!write_file_bytes(o.out, *bytes, error)) return report(STATUS_FILE, o.out + ": cannot write: " + error);
        if (const auto timing = animation.gif_timing()) note_gif_timing(o.out, *timing);
    }
    if (damage) {
        const std::string what = written ? "; the frames before it are in " + o.out : "; nothing was written";
        return report(STATUS_REFUSED, container.shown + ": " + *damage + what);
    }
    return STATUS_OK;
}

}  // namespace

int animate_command(const Arguments& args) {
    if (wants_help(args)) {
        std::fputs(HELP, stdout);
        return STATUS_OK;
    }
    std::string error;
    auto options = parse(args, error);
    if (!options) return report(STATUS_USAGE, "animate: " + error);
    const AnimateOptions& o = *options;
    const InputName container = input_name(o.container, CONTAINER_EXTENSION);
    const std::optional<InputName> mag =
        o.mag.empty() ? std::nullopt : std::optional(input_name(o.mag, MAG_EXTENSION));
    std::vector<std::string> inputs{container.open};
    if (mag) inputs.push_back(mag->open);
    if (auto input = overwritten_input(o.out, inputs))
        return report(STATUS_USAGE, "animate: " + o.out + " is the input " + *input + "; it is not written over");

    try {
        return animate(o, container, mag);
    } catch (const std::bad_alloc&) {
        return report(STATUS_MEMORY, "animate: " + o.out + ": out of memory");
    } catch (const std::system_error& e) {
        // No thread to be had: the memory for its stack ran out.
        return report(STATUS_MEMORY, "animate: " + o.out + ": out of memory for a thread: " + e.what());
    }
}

}  // namespace planox::tools
