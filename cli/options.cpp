#include "cli/options.h"

#include <getopt.h>

#include <cstdint>

#include "api/zipex.h"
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

// One option letter; returns false for an option the tool does not know.
bool TakeOption(int code, CliOptions* options, CliAction* action) {
    switch (code) {
    case 'j': options->junkFolders = true; return true;
    case 'q': options->quiet = true; return true;
    case 'P': options->password = optarg; return true;
    case 'd': options->directory = optarg; return true;
    case 'o': options->overwrite = true; options->neverOverwrite = false; return true;
    case 'n': options->neverOverwrite = true; options->overwrite = false; return true;
    case HelpOption: *action = CliAction::ShowHelp; return true;
    case VersionOption: *action = CliAction::ShowVersion; return true;
    case SequentialOption: options->sequential = true; return true;
    default: return false;
    }
}

// The one operand: the archive.
CliAction TakeArchive(int argc, char** argv, CliOptions* options) {
    if (optind >= argc) {
        fprintf(stderr, "zipex: no archive given\n");
        return CliAction::UsageError;
    }
    if (argc - optind > 1) {
        fprintf(stderr, "zipex: one archive at a time (%s is extra)\n", argv[optind + 1]);
        return CliAction::UsageError;
    }
    options->archive = argv[optind];
    return CliAction::Extract;
}

}  // namespace

CliAction ParseArguments(int argc, char** argv, CliOptions* options) {
    CliAction action = CliAction::Extract;
    opterr = 0;  // the messages are ours
    optind = 1;
    for (;;) {
        int code = getopt_long(argc, argv, ":jqonP:d:", LongOptions, nullptr);
        if (code == -1) break;
        if (!TakeOption(code, options, &action)) {
            ReportBadOption(code, argv);
            return CliAction::UsageError;
        }
    }
    if (action != CliAction::Extract) return action;
    // An empty destination would mean the root folder to the library.
    if (options->directory != nullptr && options->directory[0] == '\0') {
        fprintf(stderr, "zipex: -d needs a folder name\n");
        return CliAction::UsageError;
    }
    return TakeArchive(argc, argv, options);
}

void PrintUsage(FILE* out) {
    fputs("Usage: zipex [-j] [-q] [-P PASSWORD] [-d DIR] ARCHIVE\n"
          "Try 'zipex --help' for more.\n",
          out);
}

void PrintHelp(FILE* out) {
    fputs("Usage: zipex [-j] [-q] [-P PASSWORD] [-d DIR] ARCHIVE\n"
          "Extracts every member of the ZIP archive ARCHIVE.\n"
          "\n"
          "  -d DIR       extract into DIR, created when missing (default: the current folder)\n"
          "  -j           junk folder names: write every file directly into DIR\n"
          "  -q           quiet: print only errors, on standard error\n"
          "  -o           replace existing files without asking\n"
          "  -n           never replace existing files\n"
          "               (without either, zipex asks on a terminal and otherwise keeps them)\n"
          "  -P PASSWORD  the password of encrypted members; without it zipex asks on a\n"
          "               terminal, up to three times for a member\n"
          "  --sequential read the archive from its first byte, record after record, as\n"
          "               the zipex library does, instead of from its central directory\n"
          "  --help       print this help and exit\n"
          "  --version    print the version and exit\n"
          "\n"
          "Exit status: the result code of the extraction\n",
          out);
    for (uint16_t code : ResultCodes) fprintf(out, "  %2u  %s\n", code, ResultMeaning(code));
    fprintf(out, "  %2d  usage error (bad option or missing archive)\n", ExitUsage);
}

void PrintVersion(FILE* out) {
    uint32_t engine = ZipGetVersion();
    fprintf(out, "zipex %s (DLL version %u.%02u)\n", PackageVersion, engine >> 8, engine & 0xFFu);
}
