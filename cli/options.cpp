#include "cli/options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "api/zipex.h"
#include "cli/cpu_count.h"
#include "cli/display_escape.h"
#include "cli/messages.h"
#include "cli/name_charset.h"
#include "cli/results.h"
#include "platform/system_path.h"

namespace {

constexpr const char* PackageVersion = ZIPEX_PACKAGE_VERSION;

enum LongOption { HelpOption = 1000, VersionOption, SequentialOption, ThreadsOption };

const option LongOptions[] = {
    {"help", no_argument, nullptr, HelpOption},
    {"version", no_argument, nullptr, VersionOption},
    {"sequential", no_argument, nullptr, SequentialOption},
    {"threads", required_argument, nullptr, ThreadsOption},
    {nullptr, 0, nullptr, 0},
};

// getopt_long leaves the offending option in optopt (short options) or in the argument it
// just passed over (long options).
void ReportBadOption(int code, char** argv) {
    const char* word = argv[optind - 1];
    if (code == ':') {
        fputs(OptionNeedsValueLine(word).c_str(), stderr);
    } else if (optopt != 0) {
        fputs(UnknownShortOptionLine(optopt).c_str(), stderr);
    } else {
        fputs(UnknownOptionLine(word).c_str(), stderr);
    }
}

// An operand: the archive first, then patterns; behind -x, patterns of members left out.
struct OperandState {
    bool excluding = false;
};

void TakeOperand(const char* word, CliOptions* options, OperandState* operands) {
    if (operands->excluding) {
        options->excludes.push_back(word);
    } else if (options->archive == nullptr) {
        options->archive = word;
    } else {
        options->includes.push_back(word);
    }
}

// One option letter; returns false for an option the tool does not know.
bool TakeOption(int code, CliOptions* options, CliAction* action, OperandState* operands) {
    switch (code) {
    case 'j': options->junkFolders = true; return true;
    case 'q': options->quiet = true; return true;
    case 'P': options->password = optarg; return true;
    case 'd': options->directory = optarg; return true;
    case 'O': options->nameCharset = optarg; return true;
    case 'o': options->overwrite = true; options->neverOverwrite = false; return true;
    case 'n': options->neverOverwrite = true; options->overwrite = false; return true;
    case 'l': options->mode = CliMode::List; return true;
    case 'v': options->mode = CliMode::ListVerbose; return true;
    case 't': options->mode = CliMode::Test; return true;
    case 'p': options->mode = CliMode::Pipe; return true;
    case 'x': operands->excluding = true; return true;
    case 'h':
    case HelpOption: *action = CliAction::ShowHelp; return true;
    case VersionOption: *action = CliAction::ShowVersion; return true;
    case SequentialOption: options->sequential = true; return true;
    case ThreadsOption: options->threadsText = optarg; return true;
    default: return false;
    }
}

// Options and operands in the order given ("-" at the front of the option string), so that
// the operands behind -x are known as exclusions; everything behind "--" is an operand.
CliAction ReadWords(int argc, char** argv, CliOptions* options) {
    CliAction action = CliAction::Extract;
    OperandState operands;
    for (;;) {
        int code = getopt_long(argc, argv, "-:jqonP:d:O:lvtpxh", LongOptions, nullptr);
        if (code == -1) break;
        if (code == 1) {
            TakeOperand(optarg, options, &operands);
            continue;
        }
        if (!TakeOption(code, options, &action, &operands)) {
            ReportBadOption(code, argv);
            return CliAction::UsageError;
        }
    }
    for (int i = optind; i < argc; ++i) TakeOperand(argv[i], options, &operands);
    return action;
}

// On Linux a backslash is an ordinary character of a file name, but the library takes it for
// a folder separator, as Windows does: my\dir would become the folder my/dir, and x\y.zip
// the archive y.zip in x. Such a path is refused rather than taken to mean another place.
bool UsablePath(const char* what, const char* path) {
    // The byte that stands for a backslash of a member's name would reach the system as one.
    if (PathHoldsNameBackslash(path)) {
        fputs(StandInPathLine(what, EscapeControls(path)).c_str(), stderr);
        return false;
    }
    if (std::strchr(path, '\\') == nullptr) return true;
    fputs(BackslashPathLine(what, EscapeControls(path)).c_str(), stderr);
    return false;
}

// A count of workers: a decimal number from 1 to MaxThreads.
bool ReadThreads(const char* text, unsigned* threads) {
    if (text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < 1 || value > MaxThreads) return false;
    *threads = static_cast<unsigned>(value);
    return true;
}

}  // namespace

CliAction ParseArguments(int argc, char** argv, CliOptions* options) {
    opterr = 0;  // the messages are ours
    optind = 1;
    CliAction action = ReadWords(argc, argv, options);
    if (action != CliAction::Extract) return action;
    // An empty destination would mean the root folder to the library.
    if (options->directory != nullptr && options->directory[0] == '\0') {
        fputs(FolderNameNeededLine, stderr);
        return CliAction::UsageError;
    }
    if (options->archive == nullptr) {
        fputs(NoArchiveLine, stderr);
        return CliAction::UsageError;
    }
    if (!UsablePath("archive path", options->archive)) return CliAction::UsageError;
    if (options->directory != nullptr && !UsablePath("folder path", options->directory)) {
        return CliAction::UsageError;
    }
    if (options->threadsText == nullptr) {
        options->threads = UsableCpuCount(MaxThreads);
    } else if (!ReadThreads(options->threadsText, &options->threads)) {
        fputs(BadThreadsLine(EscapeControls(options->threadsText), MaxThreads).c_str(), stderr);
        return CliAction::UsageError;
    }
    if (options->nameCharset != nullptr && !NameCharsetSelect(options->nameCharset)) {
        fputs(UnknownCharsetLine(EscapeControls(options->nameCharset)).c_str(), stderr);
        return CliAction::UsageError;
    }
    return CliAction::Extract;
}

void PrintUsage(FILE* out) {
    fputs(Synopsis, out);
    fputs(UsageHint, out);
}

void PrintHelp(FILE* out) {
    fputs(Synopsis, out);
    fputs(HelpText, out);
    for (uint16_t code : ResultCodes) fputs(HelpResultLine(code).c_str(), out);
    fputs(HelpUsageErrorLine(ExitUsage).c_str(), out);
}

void PrintVersion(FILE* out) {
    uint32_t engine = ZipGetVersion();
    fputs(VersionLine(PackageVersion, engine >> 8, engine & 0xFFu).c_str(), out);
}
