#include "tests/support/run_program.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iconv.h>
#include <iterator>
#include <poll.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace planox::test {

namespace {

// The child's side of a run: its streams, directory, environment and limits.
void set_up_child(const RunOptions& options, int in_fd, int out_fd, int err_fd) {
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    clearenv();
    for (const auto& [key, value] : options.env) setenv(key.c_str(), value.c_str(), 1);
    if (options.file_size_limit) {
        signal(SIGXFSZ, options.sigxfsz_default ? SIG_DFL : SIG_IGN);
        struct rlimit limit{*options.file_size_limit, *options.file_size_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.address_space_limit) {
        struct rlimit limit{*options.address_space_limit, *options.address_space_limit};
        setrlimit(RLIMIT_AS, &limit);
    }
    if (options.ignored_signal) signal(*options.ignored_signal, SIG_IGN);
}

// The time left until `when`, as ppoll() takes it (never negative).
timespec time_until(std::chrono::steady_clock::time_point when) {
    const auto left = std::max(std::chrono::duration_cast<std::chrono::nanoseconds>(when - std::chrono::steady_clock::now()),
                               std::chrono::nanoseconds(0));
    return {static_cast<time_t>(left.count() / 1'000'000'000), static_cast<long>(left.count() % 1'000'000'000)};
}

// Milliseconds left until `deadline`, as poll() takes them (never negative).
int milliseconds_until(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

void report_hang(const std::string& what, std::chrono::milliseconds limit) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string test_name = test ? std::string(test->test_suite_name()) + "." + test->name() : "(no test)";
    ADD_FAILURE() << what << " in " << test_name << " still ran after " << limit.count()
                  << " ms and was killed";
}

std::string describe_command(const std::string& program, const std::vector<std::string>& args) {
    std::string text = program;
    for (const auto& a : args) text += " '" + a + "'";
    return text;
}

}  // namespace

RunResult run_in_child(const std::function<int()>& body, const RunOptions& options, const std::string& what) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe failed");

    // What this process has buffered must not be written a second time by the child.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        set_up_child(options, in_pipe[0], out_pipe[1], err_pipe[1]);
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        int status = body();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(status);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);

    RunResult result;
    size_t written = 0;
    int in_fd = in_pipe[1];
    int open_input = -1;  // all of `input` written, held open until the child ends
    auto input_written = [&] {
        if (options.input_stays_open) {
            open_input = in_fd;
        } else {
            close(in_fd);
        }
        in_fd = -1;
    };
    if (options.input.empty()) {
        input_written();
    } else {
        fcntl(in_fd, F_SETFL, O_NONBLOCK);
    }
    signal(SIGPIPE, SIG_IGN);
    int out_fd = out_pipe[0], err_fd = err_pipe[0];
    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + options.time_limit;
    bool signal_due = options.late_signal.has_value();
    const auto signal_at = signal_due ? started + options.late_signal->after : deadline;
    bool hung = false;
    while (out_fd >= 0 || err_fd >= 0) {
        pollfd fds[3];
        int count = 0;
        if (out_fd >= 0) fds[count++] = {out_fd, POLLIN, 0};
        if (err_fd >= 0) fds[count++] = {err_fd, POLLIN, 0};
        if (in_fd >= 0) fds[count++] = {in_fd, POLLOUT, 0};
        const timespec wait = time_until(signal_due ? std::min(signal_at, deadline) : deadline);
        int ready = ppoll(fds, static_cast<nfds_t>(count), &wait, nullptr);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0 && signal_due && std::chrono::steady_clock::now() >= signal_at) {
            kill(pid, options.late_signal->signal);
            signal_due = false;
            continue;
        }
        if (ready == 0) {
            hung = true;  // a grandchild holding the pipes open counts too: the output never ends
            break;
        }
        for (int i = 0; i < count; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == in_fd) {
                ssize_t put = write(in_fd, options.input.data() + written, options.input.size() - written);
                if (put > 0) written += static_cast<size_t>(put);
                if (put < 0 || written == options.input.size()) input_written();
                continue;
            }
            char buffer[65536];
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            std::string& sink = fds[i].fd == out_fd ? result.out : result.err;
            if (got > 0) {
                sink.append(buffer, static_cast<size_t>(got));
            } else {
                close(fds[i].fd);
                (fds[i].fd == out_fd ? out_fd : err_fd) = -1;
            }
        }
    }
    for (int fd : {in_fd, open_input, out_fd, err_fd}) {
        if (fd >= 0) close(fd);
    }
    int status = 0;
    while (!hung && waitpid(pid, &status, WNOHANG) == 0) {
        if (milliseconds_until(deadline) == 0) {
            hung = true;
            break;
        }
        usleep(1000);
    }
    if (hung) {
        kill(pid, SIGKILL);
        report_hang(what, options.time_limit);
    }
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return run_in_child(
        [&] {
            execv(program.c_str(), argv.data());
            return 127;
        },
        options, describe_command(program, args));
}

RunResult run_planox(const std::vector<std::string>& args, RunOptions options) {
    if (options.env.empty()) options.env = {{"KTBUSR", "tester"}};
    return run_program(PLANOX_BINARY, args, options);
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "planox-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::set<std::string> names_in(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    write_file(path, std::string(bytes.begin(), bytes.end()));
}

std::string to_cp932(const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open CP932 failed");
    std::string out(utf8.size() * 2 + 16, '\0');
    char* in_ptr = const_cast<char*>(utf8.data());
    size_t in_left = utf8.size();
    char* out_ptr = out.data();
    size_t out_left = out.size();
    size_t rc = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1)) throw std::runtime_error("text does not convert to CP932");
    out.resize(out.size() - out_left);
    return out;
}

std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string sjis(const std::string& utf8) { return crlf(to_cp932(utf8)); }

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace planox::test
