#include "tests/support/traced_run.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace planox::test {

namespace {

const std::string STRACE = "/usr/bin/strace";

std::vector<std::string> traced(std::vector<std::string> strace_args, const std::vector<std::string>& args) {
    strace_args.push_back(PLANOX_BINARY);
    strace_args.insert(strace_args.end(), args.begin(), args.end());
    return strace_args;
}

// The default author, as run_planox gives it; and no leak check, which cannot work under ptrace.
RunOptions with_author(RunOptions options) {
    if (options.env.empty()) options.env = {{"KTBUSR", "tester"}};
    options.env["ASAN_OPTIONS"] = "detect_leaks=0";
    return options;
}

}  // namespace

std::vector<std::string> planox_calls(const std::string& syscall, const std::vector<std::string>& args,
                                      const RunOptions& options) {
    TempDir logs;
    const std::string log = (logs / "calls").string();
    RunResult r = run_program(STRACE, traced({"-qq", "-o", log, "-e", "trace=" + syscall}, args), with_author(options));
    if (r.status == 127) throw std::runtime_error("strace cannot be run");
    std::istringstream lines(read_file(log));
    std::vector<std::string> calls;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(syscall + "(", 0) == 0) calls.push_back(line);
    return calls;
}

RunResult run_planox_signalled(const std::string& syscall, size_t nth, const std::string& signal,
                               const std::vector<std::string>& args, const RunOptions& options) {
    const std::string inject = "inject=" + syscall + ":signal=" + signal + ":when=" + std::to_string(nth);
    return run_program(STRACE, traced({"-qq", "-o", "/dev/null", "-e", "trace=" + syscall, "-e", inject}, args),
                       with_author(options));
}

RunResult run_planox_failing(const std::string& syscall, const std::string& path, const std::string& error,
                             const std::vector<std::string>& args, const RunOptions& options) {
    const std::string inject = "inject=" + syscall + ":error=" + error;
    return run_program(STRACE, traced({"-qq", "-o", "/dev/null", "-P", path, "-e", "trace=" + syscall, "-e", inject}, args),
                       with_author(options));
}

StoppedPlanox::StoppedPlanox(const std::string& syscall, size_t nth, const std::vector<std::string>& args,
                             const RunOptions& given) {
    const RunOptions options = with_author(given);
    const std::string inject = "inject=" + syscall + ":signal=SIGSTOP:when=" + std::to_string(nth);
    std::vector<std::string> argv_strings =
        traced({STRACE, "-qq", "-o", (logs_ / "log").string(), "-e", "trace=" + syscall, "-e", inject}, args);
    std::vector<std::string> env_strings;
    for (const auto& [key, value] : options.env) env_strings.push_back(key + "=" + value);
    std::vector<char*> argv, envp;
    for (auto& a : argv_strings) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string out = (logs_ / "out").string(), err = (logs_ / "err").string();
    std::fflush(stdout);
    strace_ = ::fork();
    if (strace_ == 0) {
        int in = ::open("/dev/null", O_RDONLY);
        int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out_fd < 0 || err_fd < 0) _exit(126);
        if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) _exit(126);
        ::dup2(in, 0);
        ::dup2(out_fd, 1);
        ::dup2(err_fd, 2);
        ::execve(STRACE.c_str(), argv.data(), envp.data());
        _exit(127);
    }
}

StoppedPlanox::~StoppedPlanox() {
    if (!finished_ && strace_ > 0) resume();
}

bool StoppedPlanox::wait_until_stopped() {
    for (int waited = 0; waited < 10000; ++waited) {
        if (read_file(logs_ / "log").find("--- stopped by SIGSTOP ---") != std::string::npos) return true;
        int status = 0;
        if (::waitpid(strace_, &status, WNOHANG) == strace_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            finished_ = true;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

RunResult StoppedPlanox::resume(int signal) {
    RunResult result;
    result.status = status_;
    if (!finished_) {
        // The traced planox is strace's only child.
        std::istringstream children(read_file("/proc/" + std::to_string(strace_) + "/task/" +
                                              std::to_string(strace_) + "/children"));
        pid_t planox = -1;
        if (children >> planox) ::kill(planox, signal);
        int status = 0;
        ::waitpid(strace_, &status, 0);
        result.status = status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        finished_ = true;
    }
    result.out = read_file(logs_ / "out");
    result.err = read_file(logs_ / "err");
    return result;
}

}  // namespace planox::test
