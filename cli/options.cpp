#include "cli/options.h"

#include <getopt.h>

#include <cstdint>
#include <cstring>

#include "api/zipex.h"
#include "cli/names.h"
#include "cli/results.h"

namespace {

constexpr const char* PackageVersion = ZIPEX_PACKAGE_VERSION;

enum LongOption { HelpOption = 1000, VersionOption, SequentialOption };

const option LongOptions[] = {
    {"help", no_argument, nullptr, HelpOption},
    {"version", no_argument, nullptr, VersionOption},
    {"sequential", no_argument, nullptr, SequentialOption},
    {nullptr, 0, nullptr, 0},
};

// getopt_long leaves the offending option in optopt (short options) or in the argument it
// just passed over (long options).
void ReportBadOption(int code, char** argv) {
    const char* word = argv[optind - 1];
    if (code == ':') {
        fprintf(stderr, "zipex: option %s needs a value\n", word);
    } else if (optopt != 0) {
        fprintf(stderr, "zipex: unknown option -%c\n", optopt);
    } else {
        fprintf(stderr, "zipex: unknown option %s\n", word);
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
    default: return false;
    }
}

// Options and operands in the order given ("-" at the front of the option string), so that
// the operands behind -x are known as exclusions; everything behind "--" is an operand.
CliAction ReadWords(int argc, char** argv, CliOptions* options) {
    CliAction action = CliAction::Extract;
    OperandState operands;
    for (;;) {
        int code = getopt_long(argc, argv, "-:jqonP:d:lvtpxh", LongOptions, nullptr);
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
    if (std::strchr(path, '\\') == nullptr) return true;
    fprintf(stderr,
            "zipex: cannot use the %s %s: a backslash in a path is not supported "
            "(zipex takes it for a folder separator)\n",
            what, EscapeControls(path).c_str());
    return false;
}

}  // namespace

CliAction ParseArguments(int argc, char** argv, CliOptions* options) {
    opterr = 0;  // the messages are ours
    optind = 1;
    CliAction action = ReadWords(argc, argv, options);
    if (action != CliAction::Extract) return action;
    // An empty destination would mean the root folder to the library.
    if (options->directory != nullptr && options->directory[0] == '\0') {
        fprintf(stderr, "zipex: -d needs a folder name\n");
        return CliAction::UsageError;
    }
    if (options->archive == nullptr) {
        fprintf(stderr, "zipex: no archive given\n");
        return CliAction::UsageError;
    }
    if (!UsablePath("archive path", options->archive)) return CliAction::UsageError;
    if (options->directory != nullptr && !UsablePath("folder path", options->directory)) {
        return CliAction::UsageError;
    }
    return CliAction::Extract;
}

void PrintUsage(FILE* out) {
    fputs("Usage: zipex [-l|-v|-t|-p] [-j] [-q] [-o|-n] [-P PASSWORD] [-d DIR] ARCHIVE\n"
          "             [PATTERN...] [-x PATTERN...]\n"
          "Try 'zipex --help' for more.\n",
          out);
}

void PrintHelp(FILE* out) {
    fputs("Usage: zipex [-l|-v|-t|-p] [-j] [-q] [-o|-n] [-P PASSWORD] [-d DIR] ARCHIVE\n"
          "             [PATTERN...] [-x PATTERN...]\n"
          "Extracts the members of the ZIP archive ARCHIVE: all of them, or those whose names\n"
          "match a PATTERN and none of the PATTERNs behind -x.\n"
          "\n"
          "  -l           list the members: length, date, time and name, with totals\n"
          "  -v           list verbosely: also method, compressed size, ratio and CRC-32\n"
          "  -t           test: decode and check every member, write nothing\n"
          "  -p           pipe: write the members' bytes to standard output, nothing else\n"
          "  -d DIR       extract into DIR, created when the first member is written\n"
          "               (default: the current folder)\n"
          "  -j           junk folder names: write every file directly into DIR\n"
          "  -q           quiet: print only errors, on standard error\n"
          "  -o           replace existing files without asking\n"
          "  -n           never replace existing files\n"
          "               (without either, zipex asks on a terminal and otherwise keeps them)\n"
          "  -P PASSWORD  the password of encrypted members; without it zipex asks on a\n"
          "               terminal, up to three times for a member\n"
          "  -x PATTERN   leave out the members matching PATTERN (every operand behind -x)\n"
          "  --sequential read the archive from its first byte, record after record, as\n"
          "               the zipex library does, instead of from its central directory\n"
          "  -h, --help   print this help and exit\n"
          "  --version    print the version and exit\n"
          "\n"
          "Patterns match the whole name as stored in the archive, case-sensitively:\n"
          "  *  any characters, slashes included    ?  any one character\n"
          "  [abc], [a-z]  one of the characters    [!abc], [^abc]  one character not in it\n"
          "Quote patterns so that the shell leaves them alone.\n"
          "\n"
          "Names are printed with control characters escaped: ^[ for ESC, ^A to ^_ for the\n"
          "others below space, ^? for DEL, and \\x80 to \\x9f for the 8-bit controls.\n"
          "\n"
          "Exit status: the result code of the extraction\n",
          out);
    for (uint16_t code : ResultCodes) fprintf(out, "  %2u  %s\n", code, ResultMeaning(code));
    fprintf(out, "  %2d  usage error (bad option, missing archive, unusable path)\n", ExitUsage);
}

void PrintVersion(FILE* out) {
    uint32_t engine = ZipGetVersion();
    fprintf(out, "zipex %s (DLL version %u.%02u)\n", PackageVersion, engine >> 8, engine & 0xFFu);
}
