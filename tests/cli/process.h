// Running a program and collecting what it prints: through pipes, or on a pseudo-terminal
// for what the tool does only on a terminal (password prompt, progress bar).
#ifndef ZIPEX_TESTS_CLI_PROCESS_H
#define ZIPEX_TESTS_CLI_PROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

struct ProcessResult {
    int status = -1;  // exit status; 128 + signal number when killed by a signal
    std::string out;
    std::string err;
};

// Runs args[0] (a path) with standard input from /dev/null, in cwd when it is not empty.
// A fileSizeLimit above 0 caps the size of every file the program writes: a write beyond it
// fails (EFBIG) instead of raising SIGXFSZ.
ProcessResult RunProcess(const std::vector<std::string>& args, const std::string& cwd = "",
                         long fileSizeLimit = 0);

// A program started beside the test, which can watch what it writes and signal it while it
// runs; standard input from /dev/null, its output collected by Finish.
struct ChildSetup {
    std::string cwd;           // empty: the test's own folder
    long fileSizeLimit = 0;    // above 0: RLIMIT_FSIZE, SIGXFSZ left at its default action
    int ignoredSignal = 0;     // not 0: started with this signal ignored, as nohup does
};

class RunningProcess {
public:
    RunningProcess(const std::vector<std::string>& args, const ChildSetup& setup);
    ~RunningProcess();
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    // False once the program has ended.
    bool Running();
    void Signal(int number);
    // Waits for the end: the exit status (128 + signal when killed) and the output.
    ProcessResult Finish();

private:
    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    int status_ = -1;
    bool ended_ = false;
};

// One step of a terminal session: wait until the program has printed waitFor, then type send,
// or send it the signal when that is not 0. With columns not 0 the terminal is first resized to
// that width, which sends the program SIGWINCH.
struct TerminalStep {
    std::string waitFor;
    std::string send;
    int signal = 0;
    unsigned short columns = 0;
};

// The terminal a program runs on: its size (0 columns: left unset, as 0 x 0), and whether a
// newline reaches the screen as the program wrote it instead of as \r\n.
struct TerminalShape {
    unsigned short columns = 0;
    unsigned short rows = 24;
    bool newlineAsWritten = false;
};

struct TerminalResult {
    int status = -1;
    std::string output;        // everything the program wrote to the terminal
    bool stepsDone = false;    // every waitFor appeared in time
    bool echoAtEnd = false;    // the terminal echoes input after the program has ended
};

// Runs the program with a pseudo-terminal as its controlling terminal and standard streams.
TerminalResult RunOnTerminal(const std::vector<std::string>& args, const std::string& cwd,
                             const std::vector<TerminalStep>& steps,
                             const TerminalShape& shape = {});

#endif
