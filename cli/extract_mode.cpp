// The extract mode: members written into the destination, with the replace question, the
// Unix details and the report of every member.
#include <unistd.h>

#include "api/zipex.h"
#include "cli/destination.h"
#include "cli/modes.h"
#include "cli/replace.h"
#include "cli/report.h"
#include "cli/scan_report.h"
#include "cli/unix_details.h"
#include "cli/workers.h"
#include "tool/query.h"
#include "tool/result.h"

namespace {

// Set by RunExtract before it registers MakeDestination, which gets no context of its own and
// reads the folder from here; stays null when no directory was given.
const char* destination = nullptr;

// With both options set, overwrite wins, because it is tested first; with neither, the answer is
// Ask.
ReplaceMode ReplaceModeOf(const CliOptions& options) {
    if (options.overwrite) return ReplaceMode::Always;
    if (options.neverOverwrite) return ReplaceMode::Never;
    return ReplaceMode::Ask;
}

// The destination is made only once a member is about to be written into it.
bool MakeDestination(void* /*self*/) { return DestinationPrepare(destination); }

// The run shared out among workers.
CliOptions shared;
// BeginShared and FinishShared take no settings as parameters, so they find them in these two
// copies.
ReportSettings sharedReport;

void BeginShared(ToolSession& session) { ReportBegin(session, sharedReport); }

void FinishShared(const ToolSession& session, uint16_t result, const std::string& stopReason) {
    ReportRunEnded();
    ReportScanProblem(session, shared.archive, shared.sequential);
    ReportFinishWithReason(session, result, stopReason);
}

// True means the workers took the whole run and *result is its outcome; on false RunExtract
// extracts the members itself.
bool ExtractWithWorkers(ToolSession& session, const CliOptions& options,
                        const ReportSettings& report, uint16_t* result) {
    // Both copies must be filled before WorkersRun, whose callbacks read them.
    shared = options;
    sharedReport = report;
    const WorkerMode mode = {options.directory,
                             !options.junkFolders,
                             true,
                             BeginShared,
                             ReportOfMember,
                             ReportMember,
                             FinishShared};
    return WorkersRun(session, options, mode, result);
}

}  // namespace

int RunExtract(ToolSession& session, const CliOptions& options) {
    if (options.directory != nullptr) {
        destination = options.directory;
        ToolSetBeforeFirstWrite(session, MakeDestination, nullptr);
    }
    // A question can only be answered when standard input is a terminal, so that is passed along
    // with the mode.
    ReplaceInstall(session, ReplaceModeOf(options), isatty(STDIN_FILENO) != 0);
    UnixDetailsInstall(session, options.directory);
    const ReportSettings report = {options.archive, options.directory, !options.junkFolders,
                                   options.quiet, isatty(STDOUT_FILENO) != 0};
    uint16_t result = 0;
    // A shared run has its report opened and closed by BeginShared and FinishShared; going on from
    // here would extract and report a second time.
    if (ExtractWithWorkers(session, options, report, &result)) return result;
    ReportBegin(session, report);
    result = ToolResult(
        ToolExtract(session, options.archive, options.directory, options.password,
                    !options.junkFolders, ReportNotify, nullptr));
    ReportRunEnded();
    UnixDetailsFinish();
    ReportScanProblem(session, options.archive, options.sequential);
    ReportFinish(session, result);
    return result;
}
