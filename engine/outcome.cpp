// Reasons of members' outcomes and the tool's hooks on replacing, passwords, Unix details and
// outputs that are not files.
#include "engine/outcome_hooks.h"

#include <cstring>

namespace {

MemberOutcome memberOutcome = {};
// Held apart from memberOutcome, so ReasonReset and the notes on members leave the account of a
// failed open intact.
MemberOutcome archiveOpen = {};
ReplaceQuery replaceQuery = nullptr;
PasswordRetryPrompt retryPrompt = nullptr;
MemberWrittenHook writtenHook = nullptr;
SpecialOutputQuery specialQuery = nullptr;
SpecialOutputMaker specialMaker = nullptr;

// The first bytes of the data of a member whose output is not a file.
uint8_t specialData[SpecialDataKept];
// The first specialLength bytes of specialData are valid; specialWhole turns false once a byte had
// to be dropped.
uint32_t specialLength = 0;
bool specialWhole = true;

}  // namespace

MemberOutcome ZipCurrentMemberReason() { return memberOutcome; }
MemberOutcome ZipArchiveOpenReason() { return archiveOpen; }
void ZipSetReplaceQuery(ReplaceQuery query) { replaceQuery = query; }
void ZipSetPasswordRetryPrompt(PasswordRetryPrompt prompt) { retryPrompt = prompt; }
void ZipSetMemberWrittenHook(MemberWrittenHook hook) { writtenHook = hook; }

void ZipSetSpecialOutput(SpecialOutputQuery query, SpecialOutputMaker maker) {
    specialQuery = query;
    specialMaker = maker;
}

void ReasonReset() { memberOutcome = {}; }

// Clearing the whole outcome first keeps CRC or system values of an earlier reason from showing up
// beside the new one.
void ReasonNote(MemberReason reason) {
    memberOutcome = {};
    memberOutcome.reason = reason;
}

// ReasonNote has to come first, because it wipes the fields filled in after it.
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

// Without a query the answer is Replace. A size of 0 gets the same answer, since size - 1 would
// wrap around and the writes would miss the buffer.
ReplaceAnswer AskReplace(const char* path, char* newName, size_t size) {
    if (replaceQuery == nullptr || size == 0) return ReplaceAnswer::Replace;
    // Emptied beforehand, so that a query answering Rename without writing a name is seen below as
    // an empty name and turned into Keep.
    newName[0] = '\0';
    ReplaceAnswer answer = replaceQuery(path, newName, size);
    newName[size - 1] = '\0';
    if (answer == ReplaceAnswer::Rename && newName[0] == '\0') return ReplaceAnswer::Keep;
    return answer;
}

bool RetryPromptInstalled() { return retryPrompt != nullptr; }

// False stands for both no prompt and a declined one. The buffer is terminated at its last byte
// whatever the prompt wrote, so a password holds at most size - 1 bytes.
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

// Both hooks are needed: with a query alone, data would be collected that no maker could turn into
// an output.
bool OutputIsSpecial(uint8_t madeBy, uint32_t externalAttributes) {
    if (specialQuery == nullptr || specialMaker == nullptr) return false;
    return specialQuery(madeBy, externalAttributes);
}

void SpecialDataReset() {
    specialLength = 0;
    specialWhole = true;
}

// Never a failed write: the bytes past the buffer only mark the data longer than kept, and
// the decoding goes on to the CRC-32 comparison.
bool SpecialDataCollect(const uint8_t* bytes, uint32_t count) {
    // With 10 bytes of room and 25 arriving, 10 are copied and specialWhole falls; later calls
    // find room 0 and copy nothing.
    const uint32_t room = SpecialDataKept - specialLength;
    if (count > room) specialWhole = false;
    const uint32_t take = count < room ? count : room;
    std::memcpy(specialData + specialLength, bytes, take);
    specialLength += take;
    return true;
}

bool MakeSpecialOutput(const char* path) {
    if (specialMaker == nullptr) return false;
    // The maker gets the length because the data carry no terminator, and specialWhole to tell cut
    // data from complete. Its outcome replaces the noted one only on failure.
    const MemberOutcome outcome = specialMaker(path, specialData, specialLength, specialWhole);
    if (outcome.reason == MemberReason::None) return true;
    memberOutcome = outcome;
    return false;
}
