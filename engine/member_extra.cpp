/*
 * Hands out the extra field kept with the current entry, or null and length 0 when there is none.
 */
#include "base/context.h"
#include "engine/query.h"

const uint8_t* ZipCurrentMemberExtra(uint16_t* length) {
    const ZipEntry* entry = zipContext.currentEntry;
    const bool kept = zipContext.currentHeader != nullptr && entry != nullptr &&
                      entry->extraKept != 0;
    *length = kept ? entry->extraKept : 0;
    return kept ? EntryExtra(entry) : nullptr;
}
