// What the tool may ask about the member being reported, read from the context and the
// engine's outcome record.
#include "base/context.h"
#include "base/records.h"
#include "engine/outcome.h"
#include "tool/query.h"

MemberOutcome ToolCurrentMemberReason() { return EngineMemberOutcome(); }

const uint8_t* ToolCurrentMemberExtra(uint16_t* length) {
    const ZipEntry* entry = zipContext.currentEntry;
    const bool kept = zipContext.currentHeader != nullptr && entry != nullptr &&
                      entry->extraKept != 0;
    *length = kept ? entry->extraKept : 0;
    return kept ? EntryExtra(entry) : nullptr;
}
