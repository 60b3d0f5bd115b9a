/*
 * Releases what a call left in the shared zipContext, its archive handle and linked entries, and
 * empties the list for the next scan.
 */
#include "engine/context.h"

#include "base/alloc.h"
#include "platform/file.h"
#include "platform/path.h"

void ContextReset() {
    if (zipContext.archiveFile != FileNoHandle()) {
        FileClose(zipContext.archiveFile);
        zipContext.archiveFile = FileNoHandle();
    }
    ZipEntry* entry = zipContext.entryList;
    while (entry != nullptr) {
        // The link lies inside the entry, so it is read before the free.
        ZipEntry* next = entry->next;
        MemFree(entry);
        entry = next;
    }
    zipContext.entryList = nullptr;
    zipContext.entryTail = nullptr;
    zipContext.currentEntry = nullptr;
    zipContext.currentHeader = nullptr;
}

ZipStatus ContextInit(uint32_t longestName) {
    // The path buffers are fixed at MaxPathLength + 1; a longer limit cannot be honoured.
    if (longestName > MaxPathLength) return ZS_NO_MEMORY;
    // Only forgets the list: entries still held must go through ContextReset first.
    zipContext.entryList = nullptr;
    zipContext.entryTail = nullptr;
    return ZS_OK;
}
