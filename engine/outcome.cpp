// Reasons of members' outcomes and the tool's hooks on replacing, passwords and Unix details.
#include "engine/outcome_hooks.h"

namespace {

MemberOutcome memberOutcome = {};
MemberOutcome archiveOpen = {};
ReplaceQuery replaceQuery = nullptr;
PasswordRetryPrompt retryPrompt = nullptr;
MemberWrittenHook writtenHook = nullptr;

}  // namespace

MemberOutcome ZipCurrentMemberReason() { return memberOutcome; }
MemberOutcome ZipArchiveOpenReason() { return archiveOpen; }
void ZipSetReplaceQuery(ReplaceQuery query) { replaceQuery = query; }
void ZipSetPasswordRetryPrompt(PasswordRetryPrompt prompt) { retryPrompt = prompt; }
void ZipSetMemberWrittenHook(MemberWrittenHook hook) { writtenHook = hook; }

void ReasonReset() { memberOutcome = {}; }

void ReasonNote(MemberReason reason) {
    memberOutcome = {};
    memberOutcome.reason = reason;
}

void ReasonNoteSystem(MemberReason reason, const SystemFailure& failure) {
    ReasonNote(reason);
    memberOutcome.systemError = failure.error;
    memberOutcome.errnoValue = failure.errnoValue;
}

void ReasonNoteCrc(uint32_t stored, uint32_t actual) {
    ReasonNote(MemberReason::CrcMismatch);
    memberOutcome.storedCrc = stored;
    memberOutcome.actualCrc = actual;
}

MemberReason ReasonNoted() { return memberOutcome.reason; }

void NoteArchiveOpenFailed(const SystemFailure& failure) {
    archiveOpen = {};
    archiveOpen.systemError = failure.error;
    archiveOpen.errnoValue = failure.errnoValue;
}

bool ReplaceQueryInstalled() { return replaceQuery != nullptr; }

ReplaceAnswer AskReplace(const char* path, char* newName, size_t size) {
    if (replaceQuery == nullptr || size == 0) return ReplaceAnswer::Replace;
    newName[0] = '\0';
    ReplaceAnswer answer = replaceQuery(path, newName, size);
    newName[size - 1] = '\0';
    if (answer == ReplaceAnswer::Rename && newName[0] == '\0') return ReplaceAnswer::Keep;
    return answer;
}

bool RetryPromptInstalled() { return retryPrompt != nullptr; }

bool AskPasswordAgain(const char* member, int attempt, char* buffer, size_t size) {
    if (retryPrompt == nullptr || size == 0) return false;
    buffer[0] = '\0';
    bool answered = retryPrompt(member, attempt, buffer, size);
    buffer[size - 1] = '\0';
    return answered;
}

bool WrittenHookInstalled() { return writtenHook != nullptr; }

void ReportWritten(const MemberWritten& member) {
    if (writtenHook != nullptr) writtenHook(member);
}
