// Command-line arguments of the zipex tool.
#ifndef ZIPEX_CLI_OPTIONS_H
#define ZIPEX_CLI_OPTIONS_H

#include <cstdio>
#include <vector>

// Exit status of a command line the tool cannot use (EX_USAGE of sysexits.h). The result
// codes of an extraction are 0 to 19, so a usage error never looks like one of them.
constexpr int ExitUsage = 64;

// The most workers --threads takes.
constexpr unsigned MaxThreads = 1024;

// What the tool does with the archive's selected members.
enum class CliMode {
    Extract,
    List,         // -l: length, date, time and name, with totals
    ListVerbose,  // -v: also method, compressed size, ratio and CRC-32
    Test,         // -t: decode and check, write nothing
    Pipe,         // -p: the members' bytes to standard output
};

struct CliOptions {
    CliMode mode = CliMode::Extract;
    bool junkFolders = false;        // -j: every file directly into the destination
    bool quiet = false;              // -q: only errors, on standard error
    bool sequential = false;         // --sequential: read the archive as the library does
    const char* password = nullptr;  // -P PASSWORD
    const char* directory = nullptr; // -d DIR; null: the current folder
    const char* archive = nullptr;
    const char* nameCharset = nullptr;  // -O CHARSET: names not flagged UTF-8 are in CHARSET
    bool overwrite = false;          // -o: replace existing files without asking
    bool neverOverwrite = false;     // -n: never replace an existing file
    const char* threadsText = nullptr;  // --threads N
    unsigned threads = 1;            // workers extracting at once: --threads N, else one per CPU
    std::vector<const char*> includes;  // PATTERN operands behind the archive
    std::vector<const char*> excludes;  // the operands behind -x
};

enum class CliAction { Extract, ShowHelp, ShowVersion, UsageError };

// Reads argv into options. On UsageError a message naming the fault has been printed.
CliAction ParseArguments(int argc, char** argv, CliOptions* options);

// The synopsis line, for a command line that went wrong.
void PrintUsage(FILE* out);
// The synopsis, the options and the exit statuses.
void PrintHelp(FILE* out);
void PrintVersion(FILE* out);

#endif
