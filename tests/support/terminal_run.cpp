#include "tests/support/terminal_run.h"

#include <cerrno>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace planox::test {

namespace {

constexpr int QUIET_MS = 200;  // no output for this long: the program waits for input
constexpr char CTRL_D = 4;      // end of input at the start of a line

}  // namespace

TerminalRun run_on_terminal(const std::string& program, const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& env, const std::vector<std::string>& input,
                            const std::string& cwd) {
    std::vector<std::string> env_strings;
    for (const auto& [key, value] : env) env_strings.push_back(key + "=" + value);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);

    termios raw{};
    cfmakeraw(&raw);
    raw.c_lflag |= ICANON;  // lines are read whole, as at a terminal, but nothing is echoed
    raw.c_cc[VEOF] = CTRL_D;
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, &raw, nullptr);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) {
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }

    TerminalRun run;
    size_t next_line = 0;
    for (;;) {
        pollfd fd{master, POLLIN, 0};
        int ready = poll(&fd, 1, QUIET_MS);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            if (next_line < input.size()) {
                std::string line = input[next_line++] + "\n";
                if (write(master, line.data(), line.size()) < 0) break;
                continue;
            }
            // Nothing more to type: end of input. Once the program has ended, reading fails.
            if (write(master, &CTRL_D, 1) < 0) break;
            continue;
        }
        char buffer[4096];
        ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) break;  // EIO once the program has closed the terminal
        run.output.append(buffer, static_cast<size_t>(got));
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

}  // namespace planox::test
