// zipex: extracts a ZIP archive with the zipex library and exits with its result code.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "api/zipex.h"
#include "cli/destination.h"
#include "cli/interrupt.h"
#include "cli/options.h"
#include "cli/prompt.h"
#include "cli/replace.h"
#include "cli/report.h"
#include "cli/scan_report.h"
#include "cli/unix_details.h"
#include "engine/query.h"

namespace {

const char* archiveName = "";

// The library asks for an encrypted member whose password is missing or wrong, naming it;
// the screen is tidied first so that the prompt starts on a line of its own.
bool AskOnTerminal(const char* member, int attempt, char* buffer, size_t size) {
    ReportBeforePrompt();
    if (InterruptRequested()) return false;
    std::string name = member;
    for (char& c : name) {
        if (c == '\\') c = '/';
        else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    std::string question = attempt == 1 ? "[" + std::string(archiveName) + "] " + name +
                                              " password: "
                                        : "password incorrect--reenter: ";
    return PromptSecret(question.c_str(), buffer, size);
}

ReplaceMode ReplaceModeOf(const CliOptions& options) {
    if (options.overwrite) return ReplaceMode::Always;
    if (options.neverOverwrite) return ReplaceMode::Never;
    return ReplaceMode::Ask;
}

int Extract(const CliOptions& options) {
    if (options.directory != nullptr && !DestinationPrepare(options.directory)) {
        return ZR_DIR_FAILED;
    }
    InterruptInstall();
    archiveName = options.archive;
    const bool terminal = isatty(STDIN_FILENO) != 0;
    if (options.password == nullptr && terminal) ZipSetPasswordRetryPrompt(AskOnTerminal);
    ReplaceInstall(ReplaceModeOf(options), terminal);
    UnixDetailsInstall();
    ZipSetArchiveScan(options.sequential ? ZipArchiveScan::Sequential
                                         : ZipArchiveScan::CentralDirectory);
    ReportBegin({options.archive, options.directory, !options.junkFolders, options.quiet,
                 isatty(STDOUT_FILENO) != 0});
    uint16_t result = ZIP_Decompress(options.archive, options.directory, ReportNotify,
                                     options.password,
                                     options.junkFolders ? 0u : ZIPEX_KEEP_FOLDERS);
    UnixDetailsFinish();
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
