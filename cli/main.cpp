// zipex: extracts a ZIP archive with the zipex library and exits with its result code.
#include <unistd.h>

#include <cstdio>

#include "api/zipex.h"
#include "cli/destination.h"
#include "cli/interrupt.h"
#include "cli/options.h"
#include "cli/prompt.h"
#include "cli/report.h"
#include "cli/scan_report.h"
#include "engine/query.h"

namespace {

// The library asks just before the first encrypted member; the screen is tidied first so
// that the prompt starts on a line of its own.
bool AskOnTerminal(char* buffer, size_t size) {
    ReportBeforePrompt();
    return PromptPassword(buffer, size);
}

int Extract(const CliOptions& options) {
    if (options.directory != nullptr && !DestinationPrepare(options.directory)) {
        return ZR_DIR_FAILED;
    }
    InterruptInstall();
    if (options.password == nullptr && isatty(STDIN_FILENO)) ZipSetPasswordPrompt(AskOnTerminal);
    ZipSetArchiveScan(options.sequential ? ZipArchiveScan::Sequential
                                         : ZipArchiveScan::CentralDirectory);
    ReportBegin({options.archive, options.directory, !options.junkFolders, options.quiet,
                 isatty(STDOUT_FILENO) != 0});
    uint16_t result = ZIP_Decompress(options.archive, options.directory, ReportNotify,
                                     options.password,
                                     options.junkFolders ? 0u : ZIPEX_KEEP_FOLDERS);
    ReportScanProblem(options.archive, options.sequential);
    ReportFinish(result);
    return result;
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
    return Extract(options);
}
