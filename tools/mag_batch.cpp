#include "tools/mag_batch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <malloc.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>

#include "common/name_case.h"
#include "common/text_encoding.h"
#include "common/whole_file.h"
#include "tools/mag_screen.h"
#include "tools/make_directory.h"
#include "tools/png_files.h"
#include "tools/tool_names.h"
#include "tools/tool_status.h"

namespace planox::tools {

namespace {

constexpr char PNG_EXTENSION[] = ".png";
// A file's picture and its screen are blocks of 128 KiB and more (256,000 bytes for 640 x 400),
// much the same from file to file. glibc hands blocks that large back to the system when they are
// freed (munmap, or a trim of the heap), and the next file then faults on fresh pages; kept in
// the heap, they serve it again.
constexpr int KEEP_BLOCKS_BELOW = 64 << 20;

void keep_freed_blocks() {
#ifdef M_MMAP_THRESHOLD
    mallopt(M_MMAP_THRESHOLD, KEEP_BLOCKS_BELOW);
    mallopt(M_TRIM_THRESHOLD, KEEP_BLOCKS_BELOW);
#endif
}

// Results come in as the threads finish; lines go out in the order of the arguments.
class OrderedReport {
public:
    explicit OrderedReport(size_t count) : errors_(count), done_(count, false) {}

    void finish(size_t index, std::string error) {
        std::lock_guard lock(mutex_);
        errors_[index] = std::move(error);
        done_[index] = true;
        for (; next_ < done_.size() && done_[next_]; ++next_)
            if (!errors_[next_].empty()) std::fprintf(stderr, "zr7: mag: %s\n", escape_controls(errors_[next_]).c_str());
    }

private:
    std::mutex mutex_;
    std::vector<std::string> errors_;
    std::vector<bool> done_;
    size_t next_ = 0;
};

// Which outputs are there before the batch writes any: only those can be one of the inputs, since
// no two arguments share an output. Looked at here, one after another; asked on the threads, every
// look for a name not there yet waits on the directory that the other threads are creating files
// in, and a batch into a fresh directory took twice as long as one over files already there.
std::vector<bool> outputs_there(const std::vector<std::string>& outputs) {
    std::vector<bool> there(outputs.size());
    for (size_t i = 0; i < outputs.size(); ++i) {
        struct stat info{};
        there[i] = ::lstat(outputs[i].c_str(), &info) == 0 || errno != ENOENT;
    }
    return there;
}

// A later argument whose output another one already claims would silently replace that picture.
std::vector<std::string> claim_outputs(const std::vector<std::string>& arguments, const std::string& dir,
                                       std::vector<std::string>& outputs) {
    std::vector<std::string> clashes(arguments.size());
    std::map<std::string, size_t> owner;
    for (size_t i = 0; i < arguments.size(); ++i) {
        outputs.push_back(batch_output_path(dir, arguments[i]));
        auto [at, fresh] = owner.emplace(outputs[i], i);
        if (!fresh)
            clashes[i] = mag_argument_names(arguments[i])[0] + ": " + outputs[i] + " is already the picture of " +
                         mag_argument_names(arguments[at->second])[0];
    }
    return clashes;
}

}  // namespace

int write_mag_png(const std::string& argument, const std::string& out_path, const MagPngOptions& options,
                  std::string& error, bool output_may_exist) {
    if (output_may_exist) {
        std::vector<std::string> inputs;
        for (const std::string& name : mag_argument_names(argument)) inputs.push_back(name_to_open(name));
        if (auto input = overwritten_input(out_path, inputs)) {
            error = out_path + " is the input " + *input + "; it is not written over";
            return STATUS_USAGE;
        }
    }
    MagScreenLoad load = load_mag_screen(argument, options.partial);
    if (load.status != STATUS_OK) {
        error = load.error;
        return load.status;
    }
    const std::string damage =
        load.mag.damage.empty() ? "" : load.mag.names[0] + ": damaged, written as far as it reads: " + load.mag.damage;
    auto out = mag_output(std::move(load.mag), options.crop, options.aspect, error);
    if (!out) return STATUS_REFUSED;
    if (!write_png16(out_path, out->picture, error, 1, out->scale_y)) {
        error = out_path + ": cannot write: " + error;
        return STATUS_FILE;
    }
    if (!damage.empty()) error = damage;
    return STATUS_OK;
}

std::string batch_output_path(const std::string& dir, const std::string& argument) {
    std::string name = mag_argument_names(argument)[0];
    if (size_t separator = name.find_last_of("\\/"); separator != std::string::npos) name.erase(0, separator + 1);
    if (size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
    return dir + "/" + name + PNG_EXTENSION;
}

int run_mag_batch(const std::vector<std::string>& arguments, const std::string& dir, const MagPngOptions& options,
                  unsigned threads) {
    std::string error;
    if (!make_directory(dir, error)) return report(STATUS_FILE, "mag: " + dir + ": cannot make the directory: " + error);
    std::vector<std::string> outputs;
    const std::vector<std::string> clashes = claim_outputs(arguments, dir, outputs);
    const std::vector<bool> there = outputs_there(outputs);
    keep_freed_blocks();

    OrderedReport lines(arguments.size());
    std::vector<int> statuses(arguments.size(), STATUS_OK);
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < arguments.size();) {
            std::string why = clashes[i];
            statuses[i] = why.empty() ? write_mag_png(arguments[i], outputs[i], options, why, there[i]) : STATUS_USAGE;
            lines.finish(i, std::move(why));
        }
    };
    std::vector<std::thread> pool;
    const unsigned count = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(arguments.size())));
    for (unsigned t = 1; t < count; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();

    const size_t failed = static_cast<size_t>(std::count_if(statuses.begin(), statuses.end(), [](int s) { return s != STATUS_OK; }));
    std::printf("%s: %zu of %zu pictures written\n", escape_controls(dir).c_str(), arguments.size() - failed, arguments.size());
    if (std::count(statuses.begin(), statuses.end(), STATUS_FILE) > 0) return STATUS_FILE;
    return failed > 0 ? STATUS_REFUSED : STATUS_OK;
}

}  // namespace planox::tools
