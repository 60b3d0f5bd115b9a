// The extraction's report: member lines (a member's own line held until its outcome is sure),
// the progress line around them, the summary and the result.
#include "cli/report.h"

#include <cstdio>
#include <string>
#include <system_error>

#include "cli/display_escape.h"
#include "cli/interrupt.h"
#include "cli/messages.h"
#include "cli/notification.h"
#include "cli/progress_line.h"
#include "cli/reasons.h"
#include "tool/query.h"

namespace {

struct ReportState {
    ReportSettings settings{};
    SummaryCounts counts;
    // A member whose ZN_MEMBER_DONE has arrived. The library sends the same event for a
    // member whose decoder failed in a way that stops the run (its output then deleted); the
    // engine says which it was, and the line waits for the summary of the counts.
    bool pending = false;
    bool pendingFolder = false;
    bool pendingFailed = false;
    std::string pendingName;
    std::string pendingReason;
};

ReportState state;

// The library keeps names with backslashes; the tool shows them with slashes, escaped.
std::string DisplayName(const char* name) { return ShownMemberName(name); }

// Quiet runs show only problems, and those on standard error.
// A reason follows the name in parentheses.
void PrintMemberLine(const char* outcome, const std::string& name, bool problem,
                     const std::string& reason = "") {
    FILE* out = state.settings.quiet ? (problem ? stderr : nullptr) : stdout;
    if (out == nullptr) return;
    ProgressLineHide();
    fputs(MemberLine(outcome, name, reason).c_str(), out);
    ProgressLineShow();
}

std::string CurrentReason(const ToolSession& session) {
    return ReasonText(ToolCurrentMemberReason(session));
}

// Prints the waiting member. A file of its name may exist even when it failed: an existing
// file is kept when the member that would replace it fails.
void FlushPending() {
    if (!state.pending) return;
    state.pending = false;
    if (state.pendingFolder) {
        // Without folder names no folder is made, and none is shown.
        if (!state.settings.keepFolders) return;
        state.counts.folders++;
        PrintMemberLine(OutcomeFolder, state.pendingName, false);
    } else if (state.pendingFailed) {
        state.counts.failed++;
        PrintMemberLine(OutcomeFailed, state.pendingName, true, state.pendingReason);
    } else {
        state.counts.extracted++;
        PrintMemberLine(OutcomeExtracted, state.pendingName, false);
    }
}

void TakeEvent(const MemberReport& member) {
    switch (member.event) {
    case ZN_MEMBER_DONE:
        state.pending = true;
        state.pendingFolder = member.folder;
        state.pendingFailed = member.failed;
        state.pendingName = member.name;
        state.pendingReason = member.failed ? member.reason : "";
        return;
    case ZN_BAD_DATA:
        state.counts.badData++;
        PrintMemberLine(OutcomeBadData, member.name, true, member.reason);
        return;
    case ZN_BAD_PASSWORD:
        state.counts.wrongPassword++;
        PrintMemberLine(OutcomeWrongPassword, member.name, true, member.reason);
        return;
    default:
        if (member.keptByChoice) {
            state.counts.kept++;
            PrintMemberLine(OutcomeKept, member.name, false, member.reason);
            return;
        }
        state.counts.skipped++;
        PrintMemberLine(OutcomeSkipped, member.name, true, member.reason);
        return;
    }
}

// The system's reason for a result that ended the run: the archive's open, or the last
// member's folder, write or read.
std::string FailureDetail(const ToolSession& session, uint16_t result, const std::string& reason) {
    if (result == ZR_OPEN_FAILED) return ArchiveOpenDetail(session, result);
    if (result != ZR_DIR_FAILED && result != ZR_WRITE_FAILED && result != ZR_READ_FAILED) return "";
    return reason.empty() ? "" : MemberReasonDetail(reason);
}

}  // namespace

MemberReport ReportOfMember(const ToolNotice& notice) {
    const ToolNoticeMember& told = notice.member;
    MemberReport member;
    member.event = notice.event;
    member.name = DisplayName(told.name);
    member.folder = notice.event == ZN_MEMBER_DONE && told.folder;
    member.failed = notice.event == ZN_MEMBER_DONE && told.failed;
    member.keptByChoice = told.outcome.reason == MemberReason::KeptByChoice;
    member.reason = ReasonText(told.outcome);
    return member;
}

void ReportMember(const MemberReport& member) {
    FlushPending();
    TakeEvent(member);
}

void ReportBegin(ToolSession& session, const ReportSettings& settings) {
    state = ReportState();
    state.settings = settings;
    ProgressLineBegin(session, settings.progressLine && !settings.quiet, settings.archive);
}

uint16_t ReportNotify(void* /*self*/, const ToolNotice& notice) {
    FlushPending();  // any notification after ZN_MEMBER_DONE belongs to a later member
    if (IsEvent(notice)) {
        ProgressLineMemberEnded(notice.member.name);
        TakeEvent(ReportOfMember(notice));
    } else {
        ProgressLineAdvance(notice.remaining, notice.size, notice.member.name);
    }
    return InterruptRequested() ? StopRun : 0;
}

void ReportBeforePrompt() {
    FlushPending();
    ProgressLineHide();
    fflush(stdout);
}

void ReportRunEnded() { ProgressLineFinish(); }

void ReportFinish(const ToolSession& session, uint16_t result) {
    ReportFinishWithReason(session, result, CurrentReason(session));
}

void ReportFinishWithReason(const ToolSession& session, uint16_t result,
                            const std::string& stopReason) {
    ProgressLineFinish();
    FlushPending();
    // An archive that could not be read has no members to count.
    if (!state.settings.quiet && ToolDirectoryWasRead(session)) {
        fputs(SummaryLine(state.counts).c_str(), stdout);
    }
    fflush(stdout);
    if (result == ZR_OK) {
        if (!state.settings.quiet) fputs(ResultOkLine(result).c_str(), stdout);
        return;
    }
    const std::string archive = EscapeControls(state.settings.archive);
    fputs(ResultFailureLine(archive, result, FailureDetail(session, result, stopReason)).c_str(),
          stderr);
}
