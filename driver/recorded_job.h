// A job of a batch run ahead of its turn, on a worker thread: everything it would print and every
// entry it would append, kept in order, and which files it read. When its turn comes the batch
// opens the container and plays the record back: the same console bytes and the same appends, with
// every check of the container made then, as if the job ran only now.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/console.h"
#include "common/result.h"
#include "driver/entry_target.h"
#include "driver/job_inputs.h"

namespace planox {

struct OpenContainer;

class RecordedJob {
public:
    // A job that would hold more than this (many passes of large entries) stops being recorded,
    // and is run in its turn instead: the jobs run ahead never hold more than a few of these.
    static constexpr size_t MAX_HELD_BYTES = 1 << 20;

    // Runs the job of `token_list` with this record as its target, on the calling thread.
    void record(std::string container_name, std::string_view token_list, int line_number);

    // Playing the record back gives what running the job in its turn would give when the job
    // succeeded, fitted, and read no file that is its container (which the jobs before it may
    // have changed). Any other job is run again in its turn, so a failing job fails exactly as it
    // would have, its messages and all.
    bool succeeded() const { return result_ == RESULT_OK && !overflowed_; }
    bool read_from(const OpenContainer& container) const;

    // Prints and appends what the job did, in its order. RESULT_OK, or the result of the append
    // that failed (after its message); nothing after it is played.
    Result play(OpenContainer& container) const;

    // The container's name as the job's messages show it.
    const std::string& container_name() const { return container_name_; }

    // What the record holds of entries and console texts, in bytes.
    size_t held_bytes() const { return held_bytes_ + console_.held_bytes(); }

private:
    // The job's appends while it is recorded.
    Result keep(const EntryBytes& entry, std::string_view done_line);

    struct Entry {
        size_t texts_before = 0;  // console texts printed before it
        std::array<uint8_t, MAX_FIXED_BYTES> fixed{};
        size_t fixed_size = 0;
        std::vector<uint8_t> data;
        std::string done_line;
    };
    std::string container_name_;
    Result result_ = RESULT_OK;
    bool overflowed_ = false;
    size_t held_bytes_ = 0;
    ConsoleCapture console_;
    std::vector<Entry> entries_;
    JobInputs inputs_;
};

}  // namespace planox
