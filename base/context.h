// The single process-wide extraction context. No internal operation takes a context argument:
// each reads and writes the fields it needs.
#ifndef ZIPEX_BASE_CONTEXT_H
#define ZIPEX_BASE_CONTEXT_H

#include <cstdint>

#include "base/file_handle.h"
#include "base/records.h"
#include "base/sizes.h"

// One member as read from the central directory: its 46-byte header (with the name-length
// field holding the length kept) directly followed by the kept name and its NUL.
struct ZipEntry {
    ZipEntry* next;
    uint8_t selected;
    uint8_t nameCut;   // 1 when the name was longer than MaxPathLength and only its start is kept
    // 1 when the central-directory scan found no sound place for the member's local header: it
    // lies inside another member's header or data, or another member already names it.
    uint8_t misplaced;
    // Bytes of the central extra field kept behind the name's NUL (the central-directory scan
    // keeps it; the sequential scan does not).
    uint16_t extraKept;
    // The member's sizes and local-header offset in full: the record's 32-bit fields, or the
    // values of a ZIP64 extra field where those hold all ones.
    uint64_t compressedSize;
    uint64_t uncompressedSize;
    uint64_t localOffset;
    uint8_t record[];  // CENTRAL_HEADER_SIZE + name length + 1 bytes, then extraKept bytes
};

inline uint8_t* EntryHeader(ZipEntry* entry) { return entry->record; }
inline char* EntryName(ZipEntry* entry) {
    return reinterpret_cast<char*>(entry->record + CENTRAL_HEADER_SIZE);
}
inline const uint8_t* EntryExtra(const ZipEntry* entry) {
    return entry->record + CENTRAL_HEADER_SIZE + ReadLE16(entry->record + CD_NAME_LENGTH) + 1;
}

// The member events, the last word on each member.
enum class MemberEvent : int32_t {
    None = 0,  // not an event: a progress value
    Done = -1,
    BadData = -2,
    BadPassword = -3,
    Skipped = -4,
};

// What the engine tells its host, in full: a member event, or a progress value with the
// member's bytes still to come and its uncompressed size. Fitting the values into the 32 bits
// of a host's callback is the host adapter's business.
struct ProgressNotice {
    MemberEvent event;
    uint64_t remaining;  // progress values only
    uint64_t size;       // progress values only
};

// The engine's notification routine: a notice -> the host's answer (0xFFFF: stop), with the
// self the session gave it.
using NotifyRoutine = uint32_t (*)(void* self, const ProgressNotice& notice);

struct TreeNode;

struct ZipContext {
    uint32_t crc;  // running CRC-32; the stored CRC-32 during the password check
    uint32_t key0, key1, key2;
    uint64_t compressedSize;
    uint64_t uncompressedSize;
    uint16_t flags;
    FileHandle archiveFile;
    FileHandle outputFile;
    NotifyRoutine notifyRoutine;
    void* notifySelf;
    ZipEntry* entryList;
    ZipEntry* currentEntry;
    uint8_t* currentHeader;  // the loop's copy of the member's central header and name

    // Input buffer and bit reader. Positions are offsets into inBuffer; inEnd may fall
    // below 0 once the reader has run past the data.
    uint64_t inRemaining;
    int32_t inPtr;
    int32_t inEnd;
    uint16_t bitWord;
    uint8_t bitCount;
    bool inPastEnd;

    // Output window: offsets into outBuffer.
    uint32_t outPtr;
    uint32_t outEnd;

    TreeNode* trees[4];
    // Inflate's fixed literal/length and distance trees: built at the first fixed block of a
    // call and kept until the call's loop ends, since they are the same for every member.
    TreeNode* fixedTrees[2];

    char archivePath[MaxPathLength + 1];
    char password[CryptMaxPassword + 1];
    uint8_t inBuffer[InputBufferSize];
    uint8_t outBuffer[OutputBufferSize];
    // Full windows waiting to be written together (see stream/output.cpp).
    uint8_t outPending[OutputPendingWindows * OutputBufferSize];
    uint32_t outPendingCount;

    // Private state of the entry list.
    ZipEntry* entryTail;
};

extern ZipContext zipContext;

#endif
