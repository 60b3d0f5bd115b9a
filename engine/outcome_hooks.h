// The loop's side of the reasons, the replace query, the retried password prompt and the
// written-member hook (see engine/query.h).
#ifndef ZIPEX_ENGINE_OUTCOME_HOOKS_H
#define ZIPEX_ENGINE_OUTCOME_HOOKS_H

#include <cstddef>
#include <cstdint>

#include "engine/query.h"
#include "platform/failure.h"

// A member's reason starts as None.
void ReasonReset();
void ReasonNote(MemberReason reason);
void ReasonNoteSystem(MemberReason reason, const SystemFailure& failure);
void ReasonNoteCrc(uint32_t stored, uint32_t actual);
MemberReason ReasonNoted();
void NoteArchiveOpenFailed(const SystemFailure& failure);

bool ReplaceQueryInstalled();
ReplaceAnswer AskReplace(const char* path, char* newName, size_t size);

bool RetryPromptInstalled();
bool AskPasswordAgain(const char* member, int attempt, char* buffer, size_t size);

bool WrittenHookInstalled();
void ReportWritten(const MemberWritten& member);

#endif
