// Helpers for tests that use the built programs and the file system as a user would.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace planox::test {

struct RunResult {
    int status = -1;      // exit status, or 128 + signal number
    std::string out;      // standard output bytes
    std::string err;      // standard error bytes
};

struct RunOptions {
    std::filesystem::path cwd;                      // default: the current directory
    std::map<std::string, std::string> env;         // the whole environment (nothing inherited)
    std::string input;                              // standard input bytes (then end of input)
    std::optional<uint64_t> file_size_limit;        // RLIMIT_FSIZE for the child
    bool sigxfsz_default = false;                   // with the limit, keep SIGXFSZ's default action (else ignored)
    std::optional<uint64_t> address_space_limit;    // RLIMIT_AS for the child
    // A child still running after this long is killed and its test fails: a hang must not block
    // the suite. Generous, since sanitizer builds run several times slower.
    std::chrono::milliseconds time_limit = std::chrono::seconds(120);
    // A signal sent to the child this long after it started, while its output is being read.
    struct LateSignal {
        int signal;
        std::chrono::microseconds after;
    };
    std::optional<LateSignal> late_signal;
    bool input_stays_open = false;  // standard input does not end after `input`: a reader waits on it
    // A signal the child starts with ignored, as nohup leaves it; set in the child before the
    // program is started, so that no late signal can come first.
    std::optional<int> ignored_signal;
};

// Runs `body` in a forked child set up as `options` say, with its standard streams on pipes, and
// waits for it. The child's exit status is what `body` returns; its console is flushed first.
// A child that outlives `options.time_limit` is killed (status 128 + SIGKILL) and the running
// test fails with a message naming `what` and the test.
RunResult run_in_child(const std::function<int()>& body, const RunOptions& options = {},
                       const std::string& what = "a forked child");

// Runs `program` with `args` (not counting argv[0]) and waits for it.
RunResult run_program(const std::string& program, const std::vector<std::string>& args, const RunOptions& options = {});

// Runs the built planox. By default the environment holds only KTBUSR=tester.
RunResult run_planox(const std::vector<std::string>& args, RunOptions options = {});

// A fresh empty directory, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The names in the directory `dir`, sorted.
std::set<std::string> names_in(const std::filesystem::path& dir);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);
void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// UTF-8 text as the console shows it: converted to Shift-JIS (CP932), LF written as CR LF.
std::string sjis(const std::string& utf8);
// The same conversion without the line-end rewrite.
std::string to_cp932(const std::string& utf8);
// Bytes as the console writes them: every LF as CR LF, nothing converted.
std::string crlf(const std::string& text);
// How often `what` occurs in `text`, overlapping occurrences counted.
size_t count_of(const std::string& text, const std::string& what);

}  // namespace planox::test
