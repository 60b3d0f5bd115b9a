// zipex: extracts, lists, tests or prints the members of a ZIP archive with the zipex library
// and exits with its result code. Here the command line is read, what every mode needs is
// installed, and the chosen mode runs.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cli/archive_name.h"
#include "cli/interrupt.h"
#include "cli/member_patterns.h"
#include "cli/modes.h"
#include "cli/name_charset.h"
#include "cli/options.h"
#include "cli/password_question.h"
#include "tool/library_methods.h"
#include "tool/winzip_aes.h"
#include "tool/query.h"

namespace {

// Ctrl-C, the password question (only without -P, on a terminal), how the archive is read,
// which members are chosen, the methods decoded through their libraries, and the names the
// members' writers meant.
void InstallForEveryMode(const CliOptions& options) {
    InterruptInstall();
    ZipUseLibraryMethods();
    ZipUseWinZipAes();
    if (options.password == nullptr && isatty(STDIN_FILENO)) {
        PasswordQuestionInstall(options.archive);
    }
    ZipSetArchiveScan(options.sequential ? ZipArchiveScan::Sequential
                                         : ZipArchiveScan::CentralDirectory);
    SelectionInstall(&options.includes, &options.excludes);
    ZipSetNameRules(options.nameCharset != nullptr ? NameCharsetConvert : nullptr);
}

int RunMode(const CliOptions& options) {
    switch (options.mode) {
    case CliMode::List:
    case CliMode::ListVerbose: return RunList(options);
    case CliMode::Test: return RunTest(options);
    case CliMode::Pipe: return RunPipe(options);
    case CliMode::Extract: break;
    }
    return RunExtract(options);
}

}  // namespace

int main(int argc, char** argv) {
    CliOptions options;
    switch (ParseArguments(argc, argv, &options)) {
    case CliAction::ShowHelp: PrintHelp(stdout); return 0;
    case CliAction::ShowVersion: PrintVersion(stdout); return 0;
    case CliAction::UsageError: PrintUsage(stderr); return ExitUsage;
    case CliAction::Extract: break;
    }
    const std::string archive = ArchiveAsUnzipFinds(options.archive);
    options.archive = archive.c_str();
    InstallForEveryMode(options);
    int status = RunMode(options);
    SelectionReportUnmatched();
    return status;
}
