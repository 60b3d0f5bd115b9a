/*
 * Holds the tool's callbacks and the flags of the current run in statics, and works on the entry
 * list and the decoding state in the shared context. A listing scans, marks the entries through
 * the filter, hands the selected ones to the callback and then resets the context. Decoding into
 * the sink leaves two CRC-32 values behind for a later query about a mismatch.
 */
#include "engine/tool_modes.h"

#include "base/context.h"
#include "base/records.h"
#include "decoders/dispatch.h"
#include "engine/context.h"
#include "engine/extract.h"
#include "engine/query.h"
#include "engine/scan.h"
#include "stream/output.h"

namespace {

ZipMemberFilter memberFilter = nullptr;
ZipBeforeFirstWrite beforeFirstWrite = nullptr;
bool firstWriteAgreed = false;
bool directoryRead = false;
bool crcMismatch = false;
uint32_t computedCrc = 0;
uint32_t expectedCrc = 0;

ZipListedMember ListedMember(ZipEntry* entry) {
    const uint8_t* header = EntryHeader(entry);
    ZipListedMember member;
    member.name = EntryName(entry);
    member.size = ReadLE32(header + CD_UNCOMPRESSED_SIZE);
    member.compressedSize = ReadLE32(header + CD_COMPRESSED_SIZE);
    member.crc = ReadLE32(header + CD_CRC);
    member.method = ReadLE16(header + CD_METHOD);
    member.flags = ReadLE16(header + CD_FLAGS);
    member.dosDate = ReadLE16(header + CD_DATE);
    member.dosTime = ReadLE16(header + CD_TIME);
    member.folder = MemberIsFolder(header[CD_EXTERNAL_ATTRIBUTES], member.name);
    member.extraLength = entry->extraKept;
    member.extra = entry->extraKept != 0 ? EntryExtra(entry) : nullptr;
    return member;
}

}  // namespace

void SelectMembers() {
    directoryRead = true;
    firstWriteAgreed = false;
    // Without a filter the entries keep the selected value they already have.
    if (memberFilter == nullptr) return;
    for (ZipEntry* entry = zipContext.entryList; entry != nullptr; entry = entry->next) {
        entry->selected = memberFilter(EntryName(entry)) ? 1 : 0;
    }
}

void NoteDirectoryUnread() { directoryRead = false; }

bool PrepareFirstWrite() {
    if (beforeFirstWrite == nullptr || firstWriteAgreed) return true;
    // A refusal is not remembered: the flag stays false, so the next call asks the hook again.
    firstWriteAgreed = beforeFirstWrite();
    return firstWriteAgreed;
}

bool SinkInstalled() { return OutputSinkInstalled(); }

// As for a file: a method without a decoder leaves no data, whose CRC-32 is 0, so the member
// counts as skipped only when its stored CRC-32 says it is empty too.
ZipStatus DecodeIntoSink(uint16_t method, uint32_t storedCrc, ZipStatus* runStatus) {
    crcMismatch = false;
    zipContext.crc = 0xFFFFFFFF;
    for (TreeNode*& tree : zipContext.trees) tree = nullptr;
    const bool decoded = DecodeMember(method, runStatus);
    if (*runStatus == ZS_OK && ~zipContext.crc != storedCrc) {
        // When DecodeMember returned false the member is still bad data, but the mismatch query
        // answers false for it.
        crcMismatch = decoded;
        computedCrc = ~zipContext.crc;
        expectedCrc = storedCrc;
        return ZS_BAD_DATA;
    }
    // Bad data concerns this member alone, so it moves from runStatus to the return value and the
    // run can go on. Other failures stay in runStatus, where the return value may still be ZS_OK,
    // so a caller has to look at both.
    if (*runStatus == ZS_BAD_DATA) {
        *runStatus = ZS_OK;
        return ZS_BAD_DATA;
    }
    return decoded ? ZS_OK : ZS_SKIPPED;
}

ZipStatus ZipListArchive(const char* archivePath, ZipListCallback callback, void* context) {
    ZipStatus status = ScanArchive(archivePath);
    if (status != ZS_OK) return status;
    SelectMembers();
    for (ZipEntry* entry = zipContext.entryList; entry != nullptr; entry = entry->next) {
        if (entry->selected != 0) callback(ListedMember(entry), context);
    }
    // The loop walks the context's entry list, so the reset waits until the last callback has
    // returned.
    ContextReset();
    return ZS_OK;
}

void ZipSetMemberFilter(ZipMemberFilter filter) { memberFilter = filter; }

void ZipSetOutputSink(ZipOutputSink sink) { OutputSetSink(sink); }

// Answers for the latest DecodeIntoSink call, which clears the flag at its start. On false both
// outputs are left untouched.
bool ZipCurrentMemberCrcMismatch(uint32_t* computed, uint32_t* stored) {
    if (!crcMismatch) return false;
    *computed = computedCrc;
    *stored = expectedCrc;
    return true;
}

void ZipSetBeforeFirstWrite(ZipBeforeFirstWrite hook) { beforeFirstWrite = hook; }

bool ZipDirectoryWasRead() { return directoryRead; }
