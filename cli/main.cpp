// zipex: extracts, lists, tests or prints the members of a ZIP archive with the zipex library
// and exits with its result code.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "api/zipex.h"
#include "cli/destination.h"
#include "cli/display_escape.h"
#include "cli/interrupt.h"
#include "cli/listing.h"
#include "cli/member_patterns.h"
#include "cli/modes.h"
#include "cli/options.h"
#include "cli/prompt.h"
#include "cli/replace.h"
#include "cli/report.h"
#include "cli/scan_report.h"
#include "cli/unix_details.h"
#include "engine/query.h"

namespace {

const char* archiveName = "";
const char* destination = nullptr;

// The library asks for an encrypted member whose password is missing or wrong, naming it;
// the screen is tidied first so that the prompt starts on a line of its own.
bool AskOnTerminal(const char* member, int attempt, char* buffer, size_t size) {
    ReportBeforePrompt();
    if (InterruptRequested()) return false;
    std::string question = attempt == 1 ? "[" + EscapeControls(archiveName) + "] " +
                                              ShownMemberName(member) + " password: "
                                        : "password incorrect--reenter: ";
    return PromptSecret(question.c_str(), buffer, size);
}

ReplaceMode ReplaceModeOf(const CliOptions& options) {
    if (options.overwrite) return ReplaceMode::Always;
    if (options.neverOverwrite) return ReplaceMode::Never;
    return ReplaceMode::Ask;
}

// The destination is made only once a member is about to be written into it.
bool MakeDestination() { return DestinationPrepare(destination); }

int Extract(const CliOptions& options) {
    if (options.directory != nullptr) {
        destination = options.directory;
        ZipSetBeforeFirstWrite(MakeDestination);
    }
    ReplaceInstall(ReplaceModeOf(options), isatty(STDIN_FILENO) != 0);
    UnixDetailsInstall();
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

int RunMode(const CliOptions& options) {
    switch (options.mode) {
    case CliMode::List: return ListMembers(options.archive, false);
    case CliMode::ListVerbose: return ListMembers(options.archive, true);
    case CliMode::Test: {
        const bool chosen = !options.includes.empty() || !options.excludes.empty();
        return TestMembers(options.archive, options.password, options.quiet, chosen);
    }
    case CliMode::Pipe: return PipeMembers(options.archive, options.password);
    case CliMode::Extract: break;
    }
    return Extract(options);
}

// A pattern that selected nothing is worth a word, as the user may have mistyped it.
void ReportUnmatched() {
    if (!ZipDirectoryWasRead()) return;
    for (const char* pattern : SelectionUnmatched()) {
        fprintf(stderr, "zipex: caution: no member matches %s\n", EscapeControls(pattern).c_str());
    }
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
    InterruptInstall();
    archiveName = options.archive;
    if (options.password == nullptr && isatty(STDIN_FILENO)) {
        ZipSetPasswordRetryPrompt(AskOnTerminal);
    }
    ZipSetArchiveScan(options.sequential ? ZipArchiveScan::Sequential
                                         : ZipArchiveScan::CentralDirectory);
    SelectionInstall(&options.includes, &options.excludes);
    int status = RunMode(options);
    if (options.mode != CliMode::Extract) ReportScanProblem(options.archive, options.sequential);
    ReportUnmatched();
    return status;
}
