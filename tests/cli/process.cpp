#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>

namespace {

constexpr int StepTimeoutMs = 20000;

std::vector<char*> ArgumentVector(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Signals that stop a program, which the test process may have inherited ignored (a job started
// in the background by a script ignores SIGINT and SIGQUIT). The program under test starts
// with them at their default action, as from a shell on a terminal.
void DefaultStopSignals() {
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(number, SIG_DFL);
}

// Decodes what waitpid reported.
int StatusOf(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

// With ZIPEX_THREADS set, the tool runs with --threads of that value: the suite that checks a
// run of one process checks a run of several workers so.
std::vector<std::string> WithThreads(const std::vector<std::string>& args) {
#ifdef ZIPEX_TOOL_PATH
    const char* threads = getenv("ZIPEX_THREADS");
    if (threads == nullptr || threads[0] == '\0' || args.empty() || args[0] != ZIPEX_TOOL_PATH) {
        return args;
    }
    std::vector<std::string> with = args;
    with.insert(with.begin() + 1, {"--threads", threads});
    return with;
#else
    return args;
#endif
}

// In the child: move to cwd and become the program, with ignoredSignal (when not 0) ignored;
// never returns.
[[noreturn]] void ExecChild(const std::vector<std::string>& args, const std::string& cwd,
                            int ignoredSignal = 0) {
    DefaultStopSignals();
    if (ignoredSignal != 0) signal(ignoredSignal, SIG_IGN);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    const std::vector<std::string> run = WithThreads(args);
    std::vector<char*> argv = ArgumentVector(run);
    execv(argv[0], argv.data());
    _exit(127);
}

// The terminal passes a newline on as it is, without the carriage return before it.
void KeepNewlines(int terminal) {
    termios settings;
    if (tcgetattr(terminal, &settings) != 0) return;
    settings.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    tcsetattr(terminal, TCSANOW, &settings);
}

int ExitStatus(pid_t pid) {
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return StatusOf(raw);
}

// Appends what is ready on fd; returns false once the other side has closed it.
bool ReadSome(int fd, std::string* into) {
    char chunk[4096];
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) return true;
    if (got <= 0) return false;  // end of file, or EIO once a terminal's last user left
    into->append(chunk, static_cast<size_t>(got));
    return true;
}

// Reads both pipes until both are closed, so that neither can fill up and block the child.
void DrainPipes(int outFd, int errFd, ProcessResult* result) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&result->out, &result->err};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            if (!ReadSome(fds[i].fd, sinks[i])) {
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

// Reads the terminal until text appears after position from, or the time is up.
bool WaitForText(int master, const std::string& text, size_t* from, std::string* output) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(StepTimeoutMs);
    for (;;) {
        size_t found = output->find(text, *from);
        if (found != std::string::npos) {
            *from = found + text.size();
            return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fd = {master, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
        if (!ReadSome(master, output)) return false;
    }
}

// Reads the terminal until the program has closed it; false when that takes too long.
bool ReadToEnd(int master, std::string* output) {
    for (;;) {
        pollfd fd = {master, POLLIN, 0};
        int ready = poll(&fd, 1, StepTimeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        if (!ReadSome(master, output)) return true;
    }
}

void WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        done += static_cast<size_t>(put);
    }
}

// In the child: an ignored SIGXFSZ stays ignored across exec, so the limit shows as a
// failing write.
void LimitFileSize(long limit) {
    if (limit <= 0) return;
    signal(SIGXFSZ, SIG_IGN);
    rlimit cap = {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    setrlimit(RLIMIT_FSIZE, &cap);
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& args, const std::string& cwd,
                         long fileSizeLimit) {
    ProcessResult result;
    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) return result;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return result;
    }
    pid_t pid = fork();
    if (pid == 0) {
        int nothing = open("/dev/null", O_RDONLY);
        dup2(nothing, STDIN_FILENO);
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        LimitFileSize(fileSizeLimit);
        ExecChild(args, cwd);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    if (pid > 0) DrainPipes(outPipe[0], errPipe[0], &result);
    close(outPipe[0]);
    close(errPipe[0]);
    if (pid > 0) result.status = ExitStatus(pid);
    return result;
}

TerminalResult RunOnTerminal(const std::vector<std::string>& args, const std::string& cwd,
                             const std::vector<TerminalStep>& steps, const TerminalShape& shape) {
    TerminalResult result;
    int master = -1;
    winsize size = {shape.rows, shape.columns, 0, 0};
    pid_t pid = forkpty(&master, nullptr, nullptr, shape.columns != 0 ? &size : nullptr);
    if (pid < 0) return result;
    if (pid == 0) {
        if (shape.newlineAsWritten) KeepNewlines(STDOUT_FILENO);
        ExecChild(args, cwd);
    }
    size_t from = 0;
    result.stepsDone = true;
    for (const TerminalStep& step : steps) {
        if (!WaitForText(master, step.waitFor, &from, &result.output)) {
            result.stepsDone = false;
            kill(pid, SIGKILL);
            break;
        }
        if (step.columns != 0) {
            winsize resized = {shape.rows, step.columns, 0, 0};
            ioctl(master, TIOCSWINSZ, &resized);
        }
        if (step.signal != 0) {
            kill(pid, step.signal);
        } else {
            WriteAll(master, step.send);
        }
    }
    if (!ReadToEnd(master, &result.output)) {
        result.stepsDone = false;
        kill(pid, SIGKILL);
    }
    result.status = ExitStatus(pid);
    termios settings;
    result.echoAtEnd = tcgetattr(master, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
    close(master);
    return result;
}

RunningProcess::RunningProcess(const std::vector<std::string>& args, const ChildSetup& setup) {
    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) return;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        int nothing = open("/dev/null", O_RDONLY);
        dup2(nothing, STDIN_FILENO);
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        signal(SIGXFSZ, SIG_DFL);
        if (setup.fileSizeLimit > 0) {
            rlimit cap = {static_cast<rlim_t>(setup.fileSizeLimit),
                          static_cast<rlim_t>(setup.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &cap);
        }
        ExecChild(args, setup.cwd, setup.ignoredSignal);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    if (pid_ < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return;
    }
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
}

RunningProcess::~RunningProcess() {
    if (pid_ > 0 && !ended_) {
        kill(pid_, SIGKILL);
        kill(pid_, SIGCONT);
    }
    if (pid_ > 0) Finish();
    if (outFd_ >= 0) close(outFd_);
    if (errFd_ >= 0) close(errFd_);
}

bool RunningProcess::Running() {
    if (pid_ <= 0 || ended_) return false;
    int raw = 0;
    if (waitpid(pid_, &raw, WNOHANG) != pid_) return true;
    ended_ = true;
    status_ = StatusOf(raw);
    return false;
}

void RunningProcess::Signal(int number) {
    if (pid_ > 0 && !ended_) kill(pid_, number);
}

ProcessResult RunningProcess::Finish() {
    ProcessResult result;
    if (pid_ <= 0) return result;
    if (outFd_ >= 0) {
        DrainPipes(outFd_, errFd_, &result);
        close(outFd_);
        close(errFd_);
        outFd_ = errFd_ = -1;
    }
    if (!ended_) {
        status_ = ExitStatus(pid_);
        ended_ = true;
    }
    result.status = status_;
    return result;
}
