// The central-directory scan. The end-of-central-directory record is found from the end of the
// file, behind an archive comment of up to 65535 bytes; a ZIP64 locator in front of it leads to
// the ZIP64 end record, whose values count when it agrees with the end record. The directory
// ends where the end record (or the ZIP64 end record) begins, so its true place is known even
// when a self-extracting program in front of the archive has shifted every offset the archive
// states: the difference is added to each member's local-header offset. Each central header
// becomes the same entry the sequential scan makes, with its sizes and offset in full from its
// ZIP64 extra field where the 32-bit fields hold all ones.
#include "tool/central_scan.h"

#include <algorithm>

#include "base/alloc.h"
#include "base/context.h"
#include "base/records.h"
#include "engine/scan.h"
#include "platform/file.h"
#include "tool/archive_comment.h"
#include "tool/session.h"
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

// What the end records say, where the directory really is, and the session it is read for.
struct Directory {
    ToolSession* session = nullptr;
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

ZipStatus Refuse(const Directory& d, ToolScanProblem problem) {
    NoteScanProblem(d.session->scan, problem, 0);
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
    if (fileSize < END_RECORD_SIZE) return Refuse(*d, ToolScanProblem::NoZipRecords);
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
        ArchiveCommentKeep(d->session->scan, record + END_RECORD_SIZE, ReadLE16(record + ER_COMMENT_LENGTH));
        return ZS_OK;
    }
    return Refuse(*d, ToolScanProblem::NoZipRecords);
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
    if (d->disk != 0 || d->directoryDisk != 0) return Refuse(*d, ToolScanProblem::Spanned);
    if (d->size > static_cast<uint64_t>(d->end)) return Refuse(*d, ToolScanProblem::BadDirectory);
    d->start = d->end - static_cast<int64_t>(d->size);
    if (d->statedOffset > static_cast<uint64_t>(d->start))
        return Refuse(*d, ToolScanProblem::BadDirectory);
    d->bias = d->start - static_cast<int64_t>(d->statedOffset);
    return ZS_OK;
}

// A member's sizes and local-header offset in full.
struct FullValues {
    uint64_t uncompressed = 0;
    uint64_t compressed = 0;
    uint64_t offset = 0;
};

// The data of a ZIP64 extra field, from data to end.
struct Zip64Field {
    const uint8_t* data = nullptr;
    const uint8_t* end = nullptr;
};

// The ZIP64 field within an extra field; false when it has none.
bool FindZip64Field(const uint8_t* extra, uint16_t length, Zip64Field* field) {
    const uint8_t* p = extra;
    const uint8_t* end = extra + length;
    while (end - p >= 4) {
        const uint16_t id = ReadLE16(p);
        const uint16_t size = ReadLE16(p + 2);
        if (end - (p + 4) < size) return false;
        if (id == ZIP64_EXTRA_ID) {
            *field = {p + 4, p + 4 + size};
            return true;
        }
        p += 4 + size;
    }
    return false;
}

// A value whose 32-bit field holds all ones is the next 8 bytes of the ZIP64 field; false
// when the field ends before them.
bool TakeMarked(uint64_t* value, Zip64Field* field) {
    if (*value != ZIP64_MARKER32) return true;
    if (field->end - field->data < 8) return false;
    *value = ReadLE64(field->data);
    field->data += 8;
    return true;
}

// The ZIP64 field holds, in this order, only the values whose header fields are marked:
// uncompressed size, compressed size, local-header offset (central headers only), starting
// disk. false when it is too short for the values marked; the field is left at the disk.
bool TakeZip64Values(FullValues* v, bool withOffset, Zip64Field* field) {
    return TakeMarked(&v->uncompressed, field) && TakeMarked(&v->compressed, field) &&
           (!withOffset || TakeMarked(&v->offset, field));
}

// The central header's values, completed by its ZIP64 extra field; without one, a value of
// all ones is taken as the value itself. A starting disk other than the first is a spanned
// archive.
ZipStatus CentralValues(const Directory& d, const uint8_t* header, const uint8_t* extra,
                        uint16_t length, FullValues* v) {
    v->uncompressed = ReadLE32(header + CD_UNCOMPRESSED_SIZE);
    v->compressed = ReadLE32(header + CD_COMPRESSED_SIZE);
    v->offset = ReadLE32(header + CD_LOCAL_OFFSET);
    const bool diskMarked = ReadLE16(header + CD_DISK_START) == ZIP64_MARKER16;
    Zip64Field field;
    if (!FindZip64Field(extra, length, &field))
        return diskMarked ? Refuse(d, ToolScanProblem::Spanned) : ZS_OK;
    if (!TakeZip64Values(v, true, &field)) return Refuse(d, ToolScanProblem::BadDirectory);
    if (!diskMarked) return ZS_OK;
    if (field.end - field.data < 4) return Refuse(d, ToolScanProblem::BadDirectory);
    if (ReadLE32(field.data) != 0) return Refuse(d, ToolScanProblem::Spanned);
    return ZS_OK;
}

// A value in a 32-bit field of the kept header where it fits; all ones where it does not.
void StoreFitting(uint8_t* field, uint64_t value) {
    WriteLE32(field, value < ZIP64_MARKER32 ? static_cast<uint32_t>(value) : ZIP64_MARKER32);
}

// The member's local-header offset as it lies in this file; an offset that no file can reach
// is kept as the largest one, which the overlap check finds past the directory.
uint64_t PlacedOffset(uint64_t stated, const Directory& d) {
    const uint64_t bias = static_cast<uint64_t>(d.bias);
    return stated > static_cast<uint64_t>(INT64_MAX) - bias ? static_cast<uint64_t>(INT64_MAX)
                                                             : stated + bias;
}

// The entry gets the full values; its header's 32-bit fields hold them where they fit.
ZipStatus KeepEntryWithValues(const Directory& d, uint8_t* header, const uint8_t* extra,
                              uint16_t length, const FullValues& v) {
    StoreFitting(header + CD_UNCOMPRESSED_SIZE, v.uncompressed);
    StoreFitting(header + CD_COMPRESSED_SIZE, v.compressed);
    StoreFitting(header + CD_LOCAL_OFFSET, v.offset);
    if (ReadLE16(header + CD_DISK_START) == ZIP64_MARKER16) WriteLE16(header + CD_DISK_START, 0);
    const ZipStatus status = KeepEntry(d.session->engine.names, header, extra, length);
    if (status != ZS_OK) return status;
    ZipEntry* entry = zipContext.entryTail;
    entry->uncompressedSize = v.uncompressed;
    entry->compressedSize = v.compressed;
    entry->localOffset = v.offset;
    return ZS_OK;
}

// One central header at the file position: fixed part, name (cut as the sequential scan cuts
// it), extra field (kept), comment (passed over); then the entry. position moves past it.
ZipStatus ReadCentralHeader(ScanBuffers* b, const Directory& d, int64_t* position) {
    uint8_t* header = b->header;
    ZipStatus status = FileRead(zipContext.archiveFile, header, CENTRAL_HEADER_SIZE, nullptr);
    if (status != ZS_OK) return status;
    if (ReadLE32(header) != SIG_CENTRAL_HEADER) return Refuse(d, ToolScanProblem::BadDirectory);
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
    if (*position > d.end) return Refuse(d, ToolScanProblem::BadDirectory);
    FullValues values;
    status = CentralValues(d, header, b->extra, extraLength, &values);
    if (status != ZS_OK) return status;
    values.offset = PlacedOffset(values.offset, d);
    return KeepEntryWithValues(d, header, b->extra, extraLength, values);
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
    uint64_t offset;
    size_t rank;
    ZipEntry* entry;
};

bool PlaceBefore(const Place& a, const Place& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.rank < b.rank;
}

// What the overlap check reads of a member's local header: the fixed part and its extra field.
struct LocalRecord {
    uint8_t fixed[LOCAL_HEADER_SIZE];
    uint8_t extra[0xFFFF];
};

bool LocalHasDescriptor(const uint8_t* local) {
    return (ReadLE16(local + LH_FLAGS) & FLAG_DATA_DESCRIPTOR) != 0;
}

bool LocalSizesMarked(const uint8_t* local) {
    return ReadLE32(local + LH_COMPRESSED_SIZE) == ZIP64_MARKER32 ||
           ReadLE32(local + LH_UNCOMPRESSED_SIZE) == ZIP64_MARKER32;
}

// The local header's sizes, completed by its ZIP64 extra field (which holds both sizes when
// either is marked); zip64 tells whether it has such a field. The extra field is read only
// when it matters: for marked sizes, or for the width of a data descriptor's sizes. false when
// it cannot be read or its ZIP64 field is too short for the marked values.
bool LocalValues(LocalRecord* r, int64_t offset, FullValues* v, bool* zip64) {
    v->uncompressed = ReadLE32(r->fixed + LH_UNCOMPRESSED_SIZE);
    v->compressed = ReadLE32(r->fixed + LH_COMPRESSED_SIZE);
    *zip64 = false;
    if (!LocalSizesMarked(r->fixed) && !LocalHasDescriptor(r->fixed)) return true;
    const uint16_t length = ReadLE16(r->fixed + LH_EXTRA_LENGTH);
    const int64_t extraAt = offset + LOCAL_HEADER_SIZE + ReadLE16(r->fixed + LH_NAME_LENGTH);
    if (ReadAt(extraAt, r->extra, length) != ZS_OK) return false;
    Zip64Field field;
    *zip64 = FindZip64Field(r->extra, length, &field);
    return !*zip64 || TakeZip64Values(v, false, &field);
}

// A local header states the member's compressed size unless it leaves it to a data descriptor
// (flag bit 3), or to a ZIP64 field (all ones) that it lacks; a size it states must be the
// central one, or the member's data would not end where the local header says they do. The
// uncompressed size of a local ZIP64 field must be the central one as well: the two headers
// would otherwise describe two members.
bool LocalSizeDisagrees(const uint8_t* local, const FullValues& v, bool zip64,
                        const ZipEntry& entry) {
    if (LocalHasDescriptor(local)) return false;
    const bool zip64Uncompressed =
        zip64 && ReadLE32(local + LH_UNCOMPRESSED_SIZE) == ZIP64_MARKER32;
    if (zip64Uncompressed && v.uncompressed != entry.uncompressedSize) return true;
    if (!zip64 && v.compressed == ZIP64_MARKER32) return false;
    return v.compressed != entry.compressedSize;
}

// The data descriptor behind a member's data: the optional signature, the CRC-32 and both
// sizes, 8 bytes each when the local header has a ZIP64 field and 4 bytes each otherwise. It
// counts as the member's when it says what the central header says; its length, else 0.
uint32_t DescriptorLength(ZipEntry* entry, int64_t at, bool zip64) {
    uint8_t bytes[24];
    if (ReadAt(at, bytes, sizeof bytes) != ZS_OK) return 0;
    const uint32_t crc = ReadLE32(EntryHeader(entry) + CD_CRC);
    for (uint32_t width : {zip64 ? 8u : 4u, zip64 ? 4u : 8u}) {
        for (uint32_t skip : {4u, 0u}) {
            if (skip != 0 && ReadLE32(bytes) != SIG_DATA_DESCRIPTOR) continue;
            const uint8_t* p = bytes + skip;
            const uint64_t compressed = width == 8 ? ReadLE64(p + 4) : ReadLE32(p + 4);
            const uint64_t uncompressed =
                width == 8 ? ReadLE64(p + 4 + width) : ReadLE32(p + 4 + width);
            if (ReadLE32(p) == crc && compressed == entry->compressedSize &&
                uncompressed == entry->uncompressedSize)
                return skip + 4 + 2 * width;
        }
    }
    return 0;
}

// The end of a member's local header, data and data descriptor, from its local header's name
// and extra lengths; -1 when no local header is there, it gives another compressed size or
// ZIP64 uncompressed size, or the data could not end before the directory.
int64_t MemberEnd(LocalRecord* r, ZipEntry* entry, int64_t offset, const Directory& d) {
    if (ReadAt(offset, r->fixed, LOCAL_HEADER_SIZE) != ZS_OK) return -1;
    if (ReadLE32(r->fixed) != SIG_LOCAL_HEADER) return -1;
    FullValues local;
    bool zip64 = false;
    if (!LocalValues(r, offset, &local, &zip64)) return -1;
    if (LocalSizeDisagrees(r->fixed, local, zip64, *entry)) return -1;
    if (entry->compressedSize > static_cast<uint64_t>(d.start)) return -1;
    const int64_t dataEnd = offset + LOCAL_HEADER_SIZE + ReadLE16(r->fixed + LH_NAME_LENGTH) +
                            ReadLE16(r->fixed + LH_EXTRA_LENGTH) +
                            static_cast<int64_t>(entry->compressedSize);
    if (!LocalHasDescriptor(r->fixed) || dataEnd > d.start) return dataEnd;
    return dataEnd + DescriptorLength(entry, dataEnd, zip64);
}

// Members in local-header order: one whose header lies inside the header or data of a member
// kept before it, or in the directory, or where there is no local header, or whose local
// header gives another compressed size or ZIP64 uncompressed size, or whose data would run
// into the directory, is marked misplaced.
// The members kept then cover disjoint parts of the archive, so no compressed byte is
// extracted twice, whatever the directory claims.
void MarkMisplaced(LocalRecord* r, Place* places, size_t count, const Directory& d) {
    std::sort(places, places + count, PlaceBefore);
    int64_t covered = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint64_t offset = places[i].offset;
        int64_t end = -1;
        if (offset >= static_cast<uint64_t>(covered) && offset < static_cast<uint64_t>(d.start))
            end = MemberEnd(r, places[i].entry, static_cast<int64_t>(offset), d);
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
    auto* local = static_cast<LocalRecord*>(MemAlloc(sizeof(LocalRecord)));
    if (places == nullptr || local == nullptr) {
        MemFree(places);
        MemFree(local);
        return ZS_NO_MEMORY;
    }
    size_t rank = 0;
    for (ZipEntry* e = zipContext.entryList; e != nullptr; e = e->next, ++rank) {
        places[rank] = {e->localOffset, rank, e};
    }
    MarkMisplaced(local, places, count, d);
    MemFree(local);
    MemFree(places);
    return ZS_OK;
}

// ---- Verdicts kept for the scans that follow ----------------------------------------------
//
// The overlap check reads every member's local header. Processes forked to extract the members
// of an archive their parent has just scanned would each read them all again; with the
// parent's verdicts at hand they read only the directory. The verdicts count for a directory at
// the same place whose members lie at the same offsets with the same compressed sizes: what
// the check found depends on nothing else but the local headers, which a run reads again at
// each member's extraction in any case.

void ForgetPlaces(ToolKeptPlaces& kept) {
    MemFree(kept.places);
    kept.places = nullptr;
    kept.count = 0;
    kept.start = kept.end = -1;
}

// True with every entry's verdict set when the kept ones are for this directory.
bool TakeKeptPlaces(const Directory& d) {
    const ToolKeptPlaces& kept = d.session->kept;
    if (!kept.reuse || kept.places == nullptr || kept.start != d.start || kept.end != d.end) {
        return false;
    }
    size_t i = 0;
    for (ZipEntry* e = zipContext.entryList; e != nullptr; e = e->next, ++i) {
        if (i == kept.count || kept.places[i].offset != e->localOffset ||
            kept.places[i].compressedSize != e->compressedSize)
            return false;
    }
    if (i != kept.count) return false;
    i = 0;
    for (ZipEntry* e = zipContext.entryList; e != nullptr; e = e->next, ++i) {
        e->misplaced = kept.places[i].misplaced;
    }
    return true;
}

void KeepPlaces(const Directory& d) {
    ToolKeptPlaces& kept = d.session->kept;
    ForgetPlaces(kept);
    size_t count = 0;
    for (ZipEntry* e = zipContext.entryList; e != nullptr; e = e->next) ++count;
    kept.places =
        static_cast<ToolKeptPlace*>(MemAlloc((count == 0 ? 1 : count) * sizeof(ToolKeptPlace)));
    if (kept.places == nullptr) return;  // nothing kept: the next scan checks for itself
    kept.count = count;
    size_t i = 0;
    for (ZipEntry* e = zipContext.entryList; e != nullptr; e = e->next, ++i) {
        kept.places[i] = {e->localOffset, e->compressedSize, e->misplaced};
    }
    kept.start = d.start;
    kept.end = d.end;
}

// The overlap check, or the verdicts kept from an earlier scan of the same directory.
ZipStatus CheckOrTakePlaces(const Directory& d) {
    if (TakeKeptPlaces(d)) return ZS_OK;
    const ZipStatus status = CheckPlaces(d);
    if (status == ZS_OK && d.session->kept.reuse) KeepPlaces(d);
    return status;
}

}  // namespace

void ToolReuseMemberPlaces(ToolSession& session, bool reuse) {
    ToolKeptPlaces& kept = session.kept;
    kept.reuse = reuse;
    if (!reuse) ForgetPlaces(kept);
}

ZipStatus ScanCentralDirectory(ToolSession& session) {
    auto* buffers = static_cast<ScanBuffers*>(MemAlloc(sizeof(ScanBuffers)));
    if (buffers == nullptr) return ZS_NO_MEMORY;
    Directory directory;
    directory.session = &session;
    ZipStatus status = LocateDirectory(buffers, &directory);
    if (status == ZS_OK) status = ReadDirectory(buffers, directory);
    MemFree(buffers);
    if (status == ZS_OK) status = CheckOrTakePlaces(directory);
    return status;
}
