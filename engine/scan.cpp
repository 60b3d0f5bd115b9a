// The directory scan walks the archive from its first byte, one record after the other, as
// the archive's writer laid them down: local headers and their data are passed over by
// seeking, central-directory headers are collected, and the first end-of-central-directory
// signature ends the walk. Any other signature (a data descriptor, ZIP64 records, bytes in
// front of the first header) means an archive this walk cannot follow.
#include "engine/scan.h"

#include <cstring>

#include "base/alloc.h"
#include "base/records.h"
#include "engine/context.h"
#include "engine/local_offsets.h"
#include "platform/file.h"
#include "platform/path.h"

namespace {

// One working record per scan: room for a central header, a kept name and its NUL, and for
// the fixed part of a local header.
struct ScanRecord {
    uint8_t central[CENTRAL_HEADER_SIZE + MaxPathLength + 1];
    uint8_t local[LOCAL_HEADER_SIZE];
    // For the account of a refusal: the latest signature read, and whether local holds a
    // local header passed over.
    uint32_t signature;
    bool passedLocal;
    // Where the next record begins, and where the local headers were met.
    int64_t position;
    LocalOffsets locals;
};

char* RecordName(ScanRecord* record) {
    return reinterpret_cast<char*>(record->central + CENTRAL_HEADER_SIZE);
}

// Local header: the 26 bytes behind the signature, then a skip over name, extra field and
// the compressed data as the local header states them.
ZipStatus PassLocalHeader(ScanRecord* record) {
    ZipStatus status = FileRead(zipContext.archiveFile, record->local + 4, LOCAL_HEADER_SIZE - 4,
                                nullptr);
    if (status != ZS_OK) return status;
    const uint32_t compressedSize = ReadLE32(record->local + LH_COMPRESSED_SIZE);
    status = LocalOffsetsAdd(&record->locals, record->position - 4, compressedSize);
    if (status != ZS_OK) return status;
    int64_t skip = static_cast<int64_t>(ReadLE16(record->local + LH_NAME_LENGTH)) +
                   ReadLE16(record->local + LH_EXTRA_LENGTH) + compressedSize;
    return FileSeek(zipContext.archiveFile, skip, FILE_ORIGIN_CURRENT, &record->position);
}

// Central header: the 42 bytes behind the signature, the name cut to MaxPathLength bytes, a
// skip over the rest of the name, the extra field and the comment; then the entry.
ZipStatus CollectCentralHeader(const EngineNames& names, ScanRecord* record) {
    uint8_t* header = record->central;
    ZipStatus status = FileRead(zipContext.archiveFile, header + 4, CENTRAL_HEADER_SIZE - 4,
                                nullptr);
    if (status != ZS_OK) return status;
    uint16_t nameLength = ReadLE16(header + CD_NAME_LENGTH);
    uint16_t kept = nameLength < MaxPathLength ? nameLength : MaxPathLength;
    status = FileRead(zipContext.archiveFile, RecordName(record), kept, nullptr);
    if (status != ZS_OK) return status;
    int64_t skip = static_cast<int64_t>(nameLength - kept) + ReadLE16(header + CD_EXTRA_LENGTH) +
                   ReadLE16(header + CD_COMMENT_LENGTH);
    status = FileSeek(zipContext.archiveFile, skip, FILE_ORIGIN_CURRENT, &record->position);
    if (status != ZS_OK) return status;
    return KeepEntry(names, header, nullptr, 0);
}

// Reads records until the end record's signature or the first failure.
ZipStatus WalkRecords(const EngineNames& names, ScanRecord* record) {
    for (;;) {
        uint8_t signature[4];
        ZipStatus status = FileRead(zipContext.archiveFile, signature, 4, nullptr);
        if (status != ZS_OK) return status;
        record->position += 4;
        record->signature = ReadLE32(signature);
        switch (record->signature) {
            case SIG_LOCAL_HEADER:
                record->passedLocal = true;
                status = PassLocalHeader(record);
                break;
            case SIG_CENTRAL_HEADER: status = CollectCentralHeader(names, record); break;
            case SIG_END_RECORD: return ZS_OK;
            default: return ZS_BAD_ARCHIVE;
        }
        if (status != ZS_OK) return status;
    }
}

// The walk from the first byte, then the check of the entries against the local headers met.
ZipStatus WalkArchive(const EngineNames& names, ScanRecord* record) {
    record->locals = LocalOffsets{};
    ZipStatus status = WalkRecords(names, record);
    if (status == ZS_OK) LocalOffsetsMarkMisplaced(&record->locals);
    LocalOffsetsFree(&record->locals);
    return status;
}

// The directory of the open archive: the session's scanner, or the walk.
ZipStatus ReadArchiveDirectory(const EngineSession& session, ScanRecord* record) {
    record->signature = 0;
    record->passedLocal = false;
    record->position = 0;
    const EngineScanner& scanner = session.scanner;
    if (scanner.readDirectory != nullptr) return scanner.readDirectory(scanner.self);
    return WalkArchive(session.names, record);
}

// What the scan saw where it ended; record is null when the walk never started.
void NoteScanEnd(const ScanRecord* record, const SystemFailure& openFailure, ScanEnd* end) {
    if (end == nullptr) return;
    *end = ScanEnd{};
    end->openFailure = openFailure;
    if (record == nullptr) return;
    end->signature = record->signature;
    end->passedLocal = record->passedLocal;
    if (record->passedLocal) std::memcpy(end->lastLocal, record->local, sizeof end->lastLocal);
}

// The archive path is copied into a buffer of MaxPathLength + 1 bytes; a longer path, or none
// at all, cannot be the archive.
bool ArchivePathFits(const char* archivePath) {
    return archivePath != nullptr && std::strlen(archivePath) <= MaxPathLength;
}

}  // namespace

ZipStatus ScanArchive(const EngineSession& session, const char* archivePath, ScanEnd* end) {
    ContextReset();
    ZipStatus status = ContextInit(MaxPathLength);
    if (status != ZS_OK) return status;

    SystemFailure openFailure = {SystemFailureKind::None, 0};
    if (!ArchivePathFits(archivePath)) {
        status = ZS_OPEN_FAILED;
    } else {
        PathCopy(zipContext.archivePath, archivePath);
        status = FileOpenRead(&zipContext.archiveFile, zipContext.archivePath);
        if (status != ZS_OK) openFailure = SystemFailureNow();
    }
    ScanRecord* record = nullptr;
    if (status == ZS_OK) {
        record = static_cast<ScanRecord*>(MemAlloc(sizeof(ScanRecord)));
        status = record != nullptr ? ReadArchiveDirectory(session, record) : ZS_NO_MEMORY;
    }
    NoteScanEnd(record, openFailure, end);
    MemFree(record);
    return status;
}

ZipStatus KeepEntry(const EngineNames& names, uint8_t* header, const uint8_t* extra,
                    uint16_t extraLength) {
    uint16_t nameLength = ReadLE16(header + CD_NAME_LENGTH);
    uint16_t kept = nameLength < MaxPathLength ? nameLength : MaxPathLength;
    char* name = reinterpret_cast<char*>(header + CENTRAL_HEADER_SIZE);
    name[kept] = '\0';
    bool cut = kept < nameLength;
    bool named = false;
    if (!cut && names.entryName != nullptr) {
        named = names.entryName(names.self, header, name, extra, extraLength);
        cut = !named;
    }
    if (named) {
        kept = static_cast<uint16_t>(std::strlen(name));
    } else {
        NameToAnsi(name, name);
        SlashesToBackslashes(name);
    }
    WriteLE16(header + CD_NAME_LENGTH, kept);
    ZipStatus status = AddEntry(header, extra, extraLength);
    if (status == ZS_OK) zipContext.entryTail->nameCut = cut ? 1 : 0;
    return status;
}

ZipStatus AddEntry(const uint8_t* record, const uint8_t* extra, uint16_t extraLength) {
    size_t kept = ReadLE16(record + CD_NAME_LENGTH);
    size_t size = CENTRAL_HEADER_SIZE + kept + 1;
    auto* entry = static_cast<ZipEntry*>(MemAlloc(sizeof(ZipEntry) + size + extraLength));
    if (entry == nullptr) return ZS_NO_MEMORY;
    std::memcpy(entry->record, record, size);
    if (extraLength != 0) std::memcpy(entry->record + size, extra, extraLength);
    entry->selected = 1;
    entry->nameCut = 0;
    entry->misplaced = 0;
    entry->extraKept = extraLength;
    entry->compressedSize = ReadLE32(record + CD_COMPRESSED_SIZE);
    entry->uncompressedSize = ReadLE32(record + CD_UNCOMPRESSED_SIZE);
    entry->localOffset = ReadLE32(record + CD_LOCAL_OFFSET);
    // Entries keep central-directory order: the loop extracts and reports in that order.
    entry->next = nullptr;
    if (zipContext.entryTail == nullptr)
        zipContext.entryList = entry;
    else
        zipContext.entryTail->next = entry;
    zipContext.entryTail = entry;
    return ZS_OK;
}

void SlashesToBackslashes(char* name) {
    for (char* p = name; *p != '\0'; p = PathNextChar(p)) {
        if (*p == '/') *p = '\\';
    }
}
