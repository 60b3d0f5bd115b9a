// The central-directory scan. The end-of-central-directory record is found from the end of the
// file, behind an archive comment of up to 65535 bytes; a ZIP64 locator in front of it leads to
// the ZIP64 end record, whose values count when it agrees with the end record. The directory
// ends where the end record (or the ZIP64 end record) begins, so its true place is known even
// when a self-extracting program in front of the archive has shifted every offset the archive
// states: the difference is added to each member's local-header offset. Each central header
// becomes the same entry the sequential scan makes, with the values of its ZIP64 extra field
// put into the 32-bit fields the extraction loop reads.
#include "tool/central_scan.h"

#include <algorithm>

#include "base/alloc.h"
#include "base/context.h"
#include "base/records.h"
#include "engine/scan.h"
#include "platform/file.h"
#include "tool/archive_comment.h"
#include "tool/scan_problem.h"

namespace {

// End record: 22 bytes, then the comment.
constexpr uint32_t END_RECORD_SIZE = 22;
constexpr uint32_t ER_DISK = 4;
constexpr uint32_t ER_DIRECTORY_DISK = 6;
constexpr uint32_t ER_ENTRIES_ON_DISK = 8;
constexpr uint32_t ER_ENTRIES = 10;
constexpr uint32_t ER_DIRECTORY_SIZE = 12;
constexpr uint32_t ER_DIRECTORY_OFFSET = 16;
constexpr uint32_t ER_COMMENT_LENGTH = 20;
constexpr uint32_t MaxCommentLength = 0xFFFF;

// ZIP64 end-of-central-directory locator, right in front of the end record.
constexpr uint32_t ZIP64_LOCATOR_SIZE = 20;
constexpr uint32_t ZL_END_OFFSET = 8;

// ZIP64 end record: 56 bytes in its first version.
constexpr uint32_t ZIP64_END_SIZE = 56;
constexpr uint32_t ZE_RECORD_SIZE = 4;      // the size of the record after this field
constexpr uint32_t ZE_RECORD_SIZE_END = 12;
constexpr uint32_t ZE_DISK = 16;
constexpr uint32_t ZE_DIRECTORY_DISK = 20;
constexpr uint32_t ZE_ENTRIES_ON_DISK = 24;
constexpr uint32_t ZE_ENTRIES = 32;
constexpr uint32_t ZE_DIRECTORY_SIZE = 40;
constexpr uint32_t ZE_DIRECTORY_OFFSET = 48;

constexpr uint16_t ZIP64_EXTRA_ID = 0x0001;

// What the end records say, and where the directory really is.
struct Directory {
    uint64_t disk = 0;
    uint64_t directoryDisk = 0;
    uint64_t entriesOnDisk = 0;
    uint64_t entries = 0;
    uint64_t statedOffset = 0;
    uint64_t size = 0;
    int64_t end = 0;    // where the end record, or the ZIP64 end record, begins
    int64_t start = 0;  // end - size
    int64_t bias = 0;   // start - statedOffset: added to every stated offset
};

struct ScanBuffers {
    uint8_t tail[END_RECORD_SIZE + MaxCommentLength];
    uint8_t header[CENTRAL_HEADER_SIZE + MaxPathLength + 1];
    uint8_t extra[0xFFFF];
};

ZipStatus Refuse(ZipScanProblem problem) {
    NoteScanProblem(problem, 0);
    return ZS_BAD_ARCHIVE;
}

// count bytes from position; the file layer reads at most 0xFFFF bytes at a time.
ZipStatus ReadAt(int64_t position, uint8_t* buffer, uint32_t count) {
    ZipStatus status = FileSeek(zipContext.archiveFile, position, FILE_ORIGIN_BEGIN, nullptr);
    while (status == ZS_OK && count > 0) {
        uint32_t part = count < 0x8000 ? count : 0x8000;
        status = FileRead(zipContext.archiveFile, buffer, part, nullptr);
        buffer += part;
        count -= part;
    }
    return status;
}

// The last end-record signature whose record and comment fit in the file's tail.
ZipStatus FindEndRecord(ScanBuffers* b, Directory* d) {
    int64_t fileSize = 0;
    ZipStatus status = FileSeek(zipContext.archiveFile, 0, FILE_ORIGIN_END, &fileSize);
    if (status != ZS_OK) return status;
    if (fileSize < END_RECORD_SIZE) return Refuse(ZipScanProblem::NoZipRecords);
    const uint32_t tailLength = static_cast<uint32_t>(
        std::min<int64_t>(fileSize, END_RECORD_SIZE + MaxCommentLength));
    const int64_t tailStart = fileSize - tailLength;
    status = ReadAt(tailStart, b->tail, tailLength);
    if (status != ZS_OK) return status;
    for (int64_t at = tailLength - END_RECORD_SIZE; at >= 0; --at) {
        const uint8_t* record = b->tail + at;
        if (ReadLE32(record) != SIG_END_RECORD) continue;
        if (at + END_RECORD_SIZE + ReadLE16(record + ER_COMMENT_LENGTH) > tailLength) continue;
        d->disk = ReadLE16(record + ER_DISK);
        d->directoryDisk = ReadLE16(record + ER_DIRECTORY_DISK);
        d->entriesOnDisk = ReadLE16(record + ER_ENTRIES_ON_DISK);
        d->entries = ReadLE16(record + ER_ENTRIES);
        d->size = ReadLE32(record + ER_DIRECTORY_SIZE);
        d->statedOffset = ReadLE32(record + ER_DIRECTORY_OFFSET);
        d->end = tailStart + at;
        ArchiveCommentKeep(record + END_RECORD_SIZE, ReadLE16(record + ER_COMMENT_LENGTH));
        return ZS_OK;
    }
    return Refuse(ZipScanProblem::NoZipRecords);
}

// A 32-bit field of the end record that holds its all-ones marker leaves the value to the
// ZIP64 end record; any other value must be the ZIP64 record's own.
bool FieldAgrees(uint64_t value32, uint64_t marker, uint64_t value64) {
    return value32 == marker || value32 == value64;
}

// A ZIP64 end record counts only when it says what the 32-bit end record says, wherever that
// one gives a value: disks, entries on this disk and in all, the directory's size and offset.
bool Zip64EndAgrees(const Directory& d, const uint8_t* record) {
    return FieldAgrees(d.disk, ZIP64_MARKER16, ReadLE32(record + ZE_DISK)) &&
           FieldAgrees(d.directoryDisk, ZIP64_MARKER16, ReadLE32(record + ZE_DIRECTORY_DISK)) &&
           FieldAgrees(d.entriesOnDisk, ZIP64_MARKER16, ReadLE64(record + ZE_ENTRIES_ON_DISK)) &&
           FieldAgrees(d.entries, ZIP64_MARKER16, ReadLE64(record + ZE_ENTRIES)) &&
           FieldAgrees(d.size, ZIP64_MARKER32, ReadLE64(record + ZE_DIRECTORY_SIZE)) &&
           FieldAgrees(d.statedOffset, ZIP64_MARKER32, ReadLE64(record + ZE_DIRECTORY_OFFSET));
}

// A ZIP64 end record at the file position: its signature, a size field that covers at least
// the fixed fields and ends the record before the locator, and values that agree.
bool IsAgreeingZip64End(uint8_t* record, const Directory& d, int64_t at, int64_t locatorAt) {
    if (at < 0 || at + ZIP64_END_SIZE > locatorAt) return false;
    if (ReadAt(at, record, ZIP64_END_SIZE) != ZS_OK) return false;
    if (ReadLE32(record) != SIG_ZIP64_END) return false;
    const uint64_t size = ReadLE64(record + ZE_RECORD_SIZE);
    if (size < ZIP64_END_SIZE - ZE_RECORD_SIZE_END) return false;
    if (size > static_cast<uint64_t>(locatorAt - at - ZE_RECORD_SIZE_END)) return false;
    return Zip64EndAgrees(d, record);
}

// The ZIP64 end record sits where its locator says, or, when a program in front has shifted
// the archive, right in front of the locator. The locator's signature alone proves nothing:
// the last bytes of the directory may spell it (a member's name, extra field or comment), so
// without a ZIP64 end record that agrees with the 32-bit one, the 32-bit record stands.
ZipStatus ReadZip64End(ScanBuffers* b, Directory* d, int64_t locatorAt) {
    uint8_t* locator = b->header;
    ZipStatus status = ReadAt(locatorAt, locator, ZIP64_LOCATOR_SIZE);
    if (status != ZS_OK) return status;
    const uint64_t stated = ReadLE64(locator + ZL_END_OFFSET);
    uint8_t* record = b->extra;
    const int64_t candidates[2] = {
        stated <= static_cast<uint64_t>(INT64_MAX) ? static_cast<int64_t>(stated) : -1,
        locatorAt - ZIP64_END_SIZE};
    for (int64_t at : candidates) {
        if (!IsAgreeingZip64End(record, *d, at, locatorAt)) continue;
        d->disk = ReadLE32(record + ZE_DISK);
        d->directoryDisk = ReadLE32(record + ZE_DIRECTORY_DISK);
        d->size = ReadLE64(record + ZE_DIRECTORY_SIZE);
        d->statedOffset = ReadLE64(record + ZE_DIRECTORY_OFFSET);
        d->end = at;
        return ZS_OK;
    }
    return ZS_OK;
}

ZipStatus LocateDirectory(ScanBuffers* b, Directory* d) {
    ZipStatus status = FindEndRecord(b, d);
    if (status != ZS_OK) return status;
    const int64_t locatorAt = d->end - ZIP64_LOCATOR_SIZE;
    if (locatorAt >= 0) {
        uint8_t signature[4];
        status = ReadAt(locatorAt, signature, 4);
        if (status != ZS_OK) return status;
        if (ReadLE32(signature) == SIG_ZIP64_LOCATOR) {
            status = ReadZip64End(b, d, locatorAt);
            if (status != ZS_OK) return status;
        }
    }
    if (d->disk != 0 || d->directoryDisk != 0) return Refuse(ZipScanProblem::Spanned);
    if (d->size > static_cast<uint64_t>(d->end)) return Refuse(ZipScanProblem::BadDirectory);
    d->start = d->end - static_cast<int64_t>(d->size);
    if (d->statedOffset > static_cast<uint64_t>(d->start))
        return Refuse(ZipScanProblem::BadDirectory);
    d->bias = d->start - static_cast<int64_t>(d->statedOffset);
    return ZS_OK;
}

// Takes the next 8-byte value of a ZIP64 extra field's data when the 32-bit field holds the
// marker, and puts it into that field; a value above 32 bits cannot be extracted here.
ZipStatus TakeZip64Value(uint8_t* field, const uint8_t** data, const uint8_t* end) {
    if (ReadLE32(field) != ZIP64_MARKER32) return ZS_OK;
    if (end - *data < 8) return Refuse(ZipScanProblem::BadDirectory);
    const uint64_t value = ReadLE64(*data);
    *data += 8;
    if (value > ZIP64_MARKER32) return Refuse(ZipScanProblem::TooLarge);
    WriteLE32(field, static_cast<uint32_t>(value));
    return ZS_OK;
}

// The ZIP64 extra field holds, in this order, only the values whose central fields are
// marked: uncompressed size, compressed size, local-header offset, starting disk.
ZipStatus ApplyZip64Extra(uint8_t* header, const uint8_t* extra, uint16_t length) {
    const uint8_t* p = extra;
    const uint8_t* end = extra + length;
    while (end - p >= 4) {
        const uint16_t id = ReadLE16(p);
        const uint16_t size = ReadLE16(p + 2);
        const uint8_t* data = p + 4;
        if (end - data < size) break;
        if (id == ZIP64_EXTRA_ID) {
            const uint8_t* dataEnd = data + size;
            ZipStatus status = TakeZip64Value(header + CD_UNCOMPRESSED_SIZE, &data, dataEnd);
            if (status == ZS_OK)
                status = TakeZip64Value(header + CD_COMPRESSED_SIZE, &data, dataEnd);
            if (status == ZS_OK) status = TakeZip64Value(header + CD_LOCAL_OFFSET, &data, dataEnd);
            if (status != ZS_OK) return status;
            if (ReadLE16(header + CD_DISK_START) == ZIP64_MARKER16) {
                if (dataEnd - data < 4) return Refuse(ZipScanProblem::BadDirectory);
                if (ReadLE32(data) != 0) return Refuse(ZipScanProblem::Spanned);
                WriteLE16(header + CD_DISK_START, 0);
            }
            return ZS_OK;
        }
        p = data + size;
    }
    // Without a ZIP64 field, a size or offset of all ones is taken as the value itself.
    if (ReadLE16(header + CD_DISK_START) == ZIP64_MARKER16) return Refuse(ZipScanProblem::Spanned);
    return ZS_OK;
}

// The member's local-header offset as it lies in this file.
ZipStatus PlaceLocalHeader(uint8_t* header, const Directory& d) {
    const int64_t place = static_cast<int64_t>(ReadLE32(header + CD_LOCAL_OFFSET)) + d.bias;
    if (place > static_cast<int64_t>(ZIP64_MARKER32)) return Refuse(ZipScanProblem::TooLarge);
    WriteLE32(header + CD_LOCAL_OFFSET, static_cast<uint32_t>(place));
    return ZS_OK;
}

// One central header at the file position: fixed part, name (cut as the sequential scan cuts
// it), extra field (kept), comment (passed over); then the entry. position moves past it.
ZipStatus ReadCentralHeader(ScanBuffers* b, const Directory& d, int64_t* position) {
    uint8_t* header = b->header;
    ZipStatus status = FileRead(zipContext.archiveFile, header, CENTRAL_HEADER_SIZE, nullptr);
    if (status != ZS_OK) return status;
    if (ReadLE32(header) != SIG_CENTRAL_HEADER) return Refuse(ZipScanProblem::BadDirectory);
    const uint16_t nameLength = ReadLE16(header + CD_NAME_LENGTH);
    const uint16_t extraLength = ReadLE16(header + CD_EXTRA_LENGTH);
    const uint16_t commentLength = ReadLE16(header + CD_COMMENT_LENGTH);
    const uint16_t kept = nameLength < MaxPathLength ? nameLength : MaxPathLength;
    status = FileRead(zipContext.archiveFile, header + CENTRAL_HEADER_SIZE, kept, nullptr);
    if (status == ZS_OK && nameLength > kept)
        status = FileSeek(zipContext.archiveFile, nameLength - kept, FILE_ORIGIN_CURRENT, nullptr);
    if (status == ZS_OK) status = FileRead(zipContext.archiveFile, b->extra, extraLength, nullptr);
    if (status == ZS_OK && commentLength != 0)
        status = FileSeek(zipContext.archiveFile, commentLength, FILE_ORIGIN_CURRENT, nullptr);
    if (status != ZS_OK) return status;
    *position += CENTRAL_HEADER_SIZE + nameLength + extraLength + commentLength;
    if (*position > d.end) return Refuse(ZipScanProblem::BadDirectory);
    status = ApplyZip64Extra(header, b->extra, extraLength);
    if (status == ZS_OK) status = PlaceLocalHeader(header, d);
    if (status != ZS_OK) return status;
    return KeepEntry(header, b->extra, extraLength);
}

ZipStatus ReadDirectory(ScanBuffers* b, const Directory& d) {
    int64_t position = d.start;
    ZipStatus status = FileSeek(zipContext.archiveFile, position, FILE_ORIGIN_BEGIN, nullptr);
    while (status == ZS_OK && position < d.end) status = ReadCentralHeader(b, d, &position);
    return status;
}

// A member's place in the archive, for the overlap check: its local-header offset, then its
// rank in the directory, so that of several members naming one local header the first keeps it.
struct Place {
    uint64_t key;
    ZipEntry* entry;
};

bool PlaceBefore(const Place& a, const Place& b) { return a.key < b.key; }

// A local header states the member's compressed size unless it leaves it to a data descriptor
// (flag bit 3) or to a ZIP64 field (all ones); a size it states must be the central one, or the
// member's data would not end where the local header says they do.
bool LocalSizeDisagrees(const uint8_t* local, uint32_t centralSize) {
    if ((ReadLE16(local + LH_FLAGS) & FLAG_DATA_DESCRIPTOR) != 0) return false;
    const uint32_t localSize = ReadLE32(local + LH_COMPRESSED_SIZE);
    return localSize != ZIP64_MARKER32 && localSize != centralSize;
}

// The end of a member's local header and data, from its local header's name and extra
// lengths; -1 when no local header is there or it gives another compressed size.
int64_t MemberEnd(ZipEntry* entry, int64_t offset) {
    uint8_t local[LOCAL_HEADER_SIZE];
    if (ReadAt(offset, local, LOCAL_HEADER_SIZE) != ZS_OK) return -1;
    if (ReadLE32(local) != SIG_LOCAL_HEADER) return -1;
    const uint32_t compressedSize = ReadLE32(EntryHeader(entry) + CD_COMPRESSED_SIZE);
    if (LocalSizeDisagrees(local, compressedSize)) return -1;
    return offset + LOCAL_HEADER_SIZE + ReadLE16(local + LH_NAME_LENGTH) +
           ReadLE16(local + LH_EXTRA_LENGTH) + compressedSize;
}

// Members in local-header order: one whose header lies inside the header or data of a member
// kept before it, or in the directory, or where there is no local header, or whose local
// header gives another compressed size, or whose data would run into the directory, is marked
// misplaced.
// The members kept then cover disjoint parts of the archive, so no compressed byte is
// extracted twice, whatever the directory claims.
void MarkMisplaced(Place* places, size_t count, const Directory& d) {
    std::sort(places, places + count, PlaceBefore);
    int64_t covered = 0;
    for (size_t i = 0; i < count; ++i) {
        const int64_t offset = static_cast<int64_t>(places[i].key >> 32);
        int64_t end = -1;
        if (offset >= covered && offset < d.start) end = MemberEnd(places[i].entry, offset);
        if (end < 0 || end > d.start) {
            places[i].entry->misplaced = 1;
            continue;
        }
        covered = end;
    }
}

ZipStatus CheckPlaces(const Directory& d) {
    size_t count = 0;
    for (ZipEntry* e = zipContext.entryList; e != nullptr; e = e->next) ++count;
    if (count == 0) return ZS_OK;
    auto* places = static_cast<Place*>(MemAlloc(count * sizeof(Place)));
    if (places == nullptr) return ZS_NO_MEMORY;
    size_t rank = 0;
    for (ZipEntry* e = zipContext.entryList; e != nullptr; e = e->next, ++rank) {
        const uint64_t offset = ReadLE32(EntryHeader(e) + CD_LOCAL_OFFSET);
        places[rank] = {(offset << 32) | (rank & 0xFFFFFFFF), e};
    }
    MarkMisplaced(places, count, d);
    MemFree(places);
    return ZS_OK;
}

}  // namespace

ZipStatus ScanCentralDirectory() {
    auto* buffers = static_cast<ScanBuffers*>(MemAlloc(sizeof(ScanBuffers)));
    if (buffers == nullptr) return ZS_NO_MEMORY;
    Directory directory;
    ZipStatus status = LocateDirectory(buffers, &directory);
    if (status == ZS_OK) status = ReadDirectory(buffers, directory);
    MemFree(buffers);
    if (status == ZS_OK) status = CheckPlaces(directory);
    return status;
}
