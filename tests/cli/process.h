// Running a program and collecting what it prints: through pipes, or on a pseudo-terminal
// for what the tool does only on a terminal (password prompt, progress bar).
#ifndef ZIPEX_TESTS_CLI_PROCESS_H
#define ZIPEX_TESTS_CLI_PROCESS_H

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

// One step of a terminal session: wait until the program has printed waitFor, then type send.
struct TerminalStep {
    std::string waitFor;
    std::string send;
};

struct TerminalResult {
    int status = -1;
    std::string output;        // everything the program wrote to the terminal
    bool stepsDone = false;    // every waitFor appeared in time
    bool echoAtEnd = false;    // the terminal echoes input after the program has ended
};

// Runs the program with a pseudo-terminal as its controlling terminal and standard streams.
TerminalResult RunOnTerminal(const std::vector<std::string>& args, const std::string& cwd,
                             const std::vector<TerminalStep>& steps);

#endif
