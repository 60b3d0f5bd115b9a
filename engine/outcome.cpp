/*
 * Holds the outcome in one file-wide record that the noting functions change in place, so a
 * reference from EngineMemberOutcome shows later notes too.
 */
#include "engine/outcome.h"

namespace {

MemberOutcome memberOutcome = {};

}  // namespace

const MemberOutcome& EngineMemberOutcome() { return memberOutcome; }

void ReasonReset() { memberOutcome = {}; }

void ReasonNote(MemberReason reason) {
    // Clears details left by an earlier reason; the variants below must therefore set their own
    // fields after this call.
    memberOutcome = {};
    memberOutcome.reason = reason;
}

void ReasonNoteSystem(MemberReason reason, const SystemFailure& failure) {
    ReasonNote(reason);
    memberOutcome.system = failure;
}

void ReasonNoteCrc(uint32_t stored, uint32_t actual) {
    ReasonNote(MemberReason::CrcMismatch);
    memberOutcome.storedCrc = stored;
    memberOutcome.actualCrc = actual;
}

void ReasonNoteDecoderFault(DecoderFault fault) {
    ReasonNote(MemberReason::DecoderFailed);
    memberOutcome.decoderFault = fault;
}

MemberReason ReasonNoted() { return memberOutcome.reason; }

// Changes the flag alone, so the reason already noted stays; a later ReasonNote clears the flag.
void NoteRunStopped(bool stopped) { memberOutcome.stoppedRun = stopped; }

void ReasonNoteOutcome(const MemberOutcome& outcome) { memberOutcome = outcome; }
