// The test mode: every selected member decoded by the tool's test run, which keeps nothing,
// with a verdict line per member and a closing line as unzip -t prints them.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "api/zipex.h"
#include "cli/display_escape.h"
#include "cli/interrupt.h"
#include "cli/messages.h"
#include "cli/modes.h"
#include "cli/notification.h"
#include "cli/progress_line.h"
#include "cli/reasons.h"
#include "cli/report.h"
#include "cli/scan_report.h"
#include "cli/workers.h"
#include "tool/query.h"
#include "tool/result.h"

namespace {

struct TestState {
    std::string archive;  // as printed
    bool quiet = false;
    bool headerShown = false;
    bool chosen = false;  // members were chosen by pattern
    unsigned problems = 0;
    unsigned tested = 0;
};

TestState test;

void ShowHeader() {
    if (test.headerShown || test.quiet) return;
    test.headerShown = true;
    fputs(ArchiveLine(test.archive).c_str(), stdout);
}

// A CRC mismatch with both values as unzip prints them; any other bad data with the reason
// extraction gives (the rule the decoder found broken, the method without a decoder).
std::string BadDataVerdict(const MemberOutcome& outcome) {
    if (outcome.reason == MemberReason::CrcMismatch) {
        return BadCrcVerdict(outcome.actualCrc, outcome.storedCrc);
    }
    if (outcome.reason == MemberReason::None) return VerdictDecoderFailed;
    return FaultVerdict(ReasonText(outcome));
}

// The verdict on the member just reported, with extraction's reason; problem is set for
// anything but OK and a volume label, which extraction skips as no problem either.
std::string Verdict(const ToolNotice& notice, bool* problem) {
    *problem = true;
    const MemberOutcome& outcome = notice.member.outcome;
    const std::string reason = ReasonText(outcome);
    switch (notice.event) {
    case ZN_MEMBER_DONE:
        if (notice.member.failed) return VerdictWithReason(VerdictFailed, reason);
        *problem = false;
        return VerdictOk;
    case ZN_BAD_DATA: return BadDataVerdict(outcome);
    case ZN_BAD_PASSWORD: return VerdictWithReason(VerdictWrongPassword, reason);
    default:
        *problem = outcome.reason != MemberReason::VolumeLabel;
        return VerdictWithReason(VerdictSkipped, reason);
    }
}

// The verdict on the member just reported, as its line needs it: the verdict in reason, and
// failed for a problem.
MemberReport VerdictOf(const ToolNotice& notice) {
    MemberReport member;
    member.event = notice.event;
    member.name = ShownMemberName(notice.member.name);
    member.reason = Verdict(notice, &member.failed);
    return member;
}

// A quiet test shows only the problems, on standard error.
void PrintVerdictLine(const MemberReport& member) {
    test.tested++;
    if (member.failed) test.problems++;
    FILE* out = test.quiet ? (member.failed ? stderr : nullptr) : stdout;
    if (out == nullptr) return;
    ProgressLineHide();
    ShowHeader();
    fputs(TestingLine(member.name, member.reason).c_str(), out);
    ProgressLineShow();
}

void PrintVerdict(const ToolNotice& notice) { PrintVerdictLine(VerdictOf(notice)); }

uint16_t TestNotify(void* /*self*/, const ToolNotice& notice) {
    if (IsEvent(notice)) {
        ProgressLineMemberEnded(notice.member.name);
        PrintVerdict(notice);
    } else {
        ProgressLineAdvance(notice.remaining, notice.size, notice.member.name);
    }
    fflush(stdout);
    return InterruptRequested() ? StopRun : 0;
}

void PrintFailure(const ToolSession& session, uint16_t result) {
    fputs(ResultFailureLine(test.archive, result, ArchiveOpenDetail(session, result)).c_str(),
          stderr);
}

// The closing line: no errors (naming how many members were tested when they were chosen by
// pattern), or at least one.
void PrintClosingLine(uint16_t result) {
    std::string line;
    if (test.problems == 0 && result == ZR_OK && test.chosen) {
        line = NoErrorsInChosenLine(test.archive, test.tested);
    } else if (test.problems == 0 && result == ZR_OK) {
        line = NoErrorsLine(test.archive);
    } else {
        line = ErrorsDetectedLine(test.archive);
    }
    fputs(line.c_str(), stdout);
    fflush(stdout);
}

// A member's own outcome is in its verdict; anything else stopped the test.
bool StoppedTheTest(uint16_t result) {
    return result != ZR_OK && result != ZR_BAD_DATA && result != ZR_BAD_PASSWORD &&
           result != ZR_SKIPPED;
}

uint16_t TestMembers(ToolSession& session, const char* archive, const char* password) {
    uint16_t result = ToolResult(ToolTest(session, archive, password, TestNotify, nullptr));
    ProgressLineFinish();
    // An archive that could not be read has no members to speak of.
    if (!ToolDirectoryWasRead(session)) {
        PrintFailure(session, result);
        return result;
    }
    ShowHeader();
    PrintClosingLine(result);
    if (StoppedTheTest(result)) PrintFailure(session, result);
    return result;
}

// The test shared out among workers.
const char* sharedArchive = nullptr;

void BeginShared(ToolSession& session) {
    ProgressLineBegin(session, !test.quiet && isatty(STDOUT_FILENO) != 0, sharedArchive);
}

void FinishShared(const ToolSession& session, uint16_t result, const std::string& /*stopReason*/) {
    ProgressLineFinish();
    ShowHeader();
    PrintClosingLine(result);
    if (StoppedTheTest(result)) PrintFailure(session, result);
}

bool TestWithWorkers(ToolSession& session, const CliOptions& options, uint16_t* result) {
    const WorkerMode mode = {nullptr,   true,          false,           BeginShared,
                             VerdictOf, PrintVerdictLine, FinishShared};
    sharedArchive = options.archive;
    return WorkersRun(session, options, mode, result);
}

}  // namespace

int RunTest(ToolSession& session, const CliOptions& options) {
    test = TestState();
    test.chosen = !options.includes.empty() || !options.excludes.empty();
    test.archive = EscapeControls(options.archive);
    test.quiet = options.quiet;
    uint16_t shared = 0;
    if (TestWithWorkers(session, options, &shared)) {
        ReportScanProblem(session, options.archive, options.sequential);
        return shared;
    }
    ProgressLineBegin(session, !options.quiet && isatty(STDOUT_FILENO) != 0, options.archive);
    const uint16_t result = TestMembers(session, options.archive, options.password);
    ReportScanProblem(session, options.archive, options.sequential);
    return result;
}
