// The loop's side of the reasons, the replace query, the retried password prompt, the
// written-member hook and the outputs that are not files (see engine/query.h).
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

// False without the tool's hooks of outputs that are not files.
bool OutputIsSpecial(uint8_t madeBy, uint32_t externalAttributes);
// The sink of such a member's data: it keeps the first SpecialDataKept bytes and notes that
// there were more. Emptied by SpecialDataReset before each member's decoding.
void SpecialDataReset();
bool SpecialDataCollect(const uint8_t* bytes, uint32_t count);
// The tool's maker, given the data collected; false, with its reason noted, when it could not.
bool MakeSpecialOutput(const char* path);

#endif
