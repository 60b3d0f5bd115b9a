#include "engine/context.h"

#include "engine/alloc.h"

// Both handles start as "no file", so that the first reset after load closes nothing.
ZipContext zipContext = [] {
    ZipContext c{};
    c.archiveFile = FileNoHandle();
    c.outputFile = FileNoHandle();
    return c;
}();

void ContextReset() {
    if (zipContext.archiveFile != FileNoHandle()) {
        FileClose(zipContext.archiveFile);
        zipContext.archiveFile = FileNoHandle();
    }
    ZipEntry* entry = zipContext.entryList;
    while (entry != nullptr) {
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
    zipContext.entryList = nullptr;
    zipContext.entryTail = nullptr;
    return ZS_OK;
}
