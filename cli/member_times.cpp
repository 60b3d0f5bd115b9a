// Reading the times of a member's extra fields. An extra field is a run of blocks, each an ID
// (2 bytes) and a data size (2 bytes) followed by that many bytes; a block that runs past the
// end of the field ends the walk.
#include "cli/member_times.h"

#include <cstddef>

namespace {

constexpr uint16_t ExtendedTimestampId = 0x5455;
constexpr uint16_t NtfsTimesId = 0x000a;
constexpr uint16_t PkwareUnixId = 0x000d;
constexpr uint16_t InfoZipOldUnixId = 0x5855;

// The extended timestamp: a flags byte, then the times it names, as signed 32-bit seconds, in
// the order modification, access, creation. The central directory's copy holds the
// modification time alone.
constexpr uint8_t HasModificationTime = 0x01;
constexpr uint8_t HasAccessTime = 0x02;

// The NTFS times: 4 reserved bytes, then tagged attributes (tag and size, 2 bytes each). Tag 1
// holds the modification, access and creation times as FILETIMEs, 8 bytes each.
constexpr size_t NtfsReserved = 4;
constexpr uint16_t NtfsTimesTag = 0x0001;
constexpr size_t NtfsTimesSize = 24;
constexpr size_t NtfsModified = 0;
constexpr size_t NtfsAccessed = 8;

// A FILETIME counts 100-nanosecond ticks from 1 January 1601, UTC.
constexpr uint64_t FileTimeTicksPerSecond = 10000000;
constexpr int64_t SecondsFrom1601To1970 = 11644473600;

// PKWARE's Unix field: access time, modification time (4 bytes each), uid, gid (2 bytes each),
// then data of the file's kind; Info-ZIP's old Unix field: the same two times, and uid and gid
// in the local header only.
constexpr size_t PkwareUnixFixedSize = 12;
constexpr size_t OldUnixTimesSize = 8;
constexpr size_t UnixAccessed = 0;
constexpr size_t UnixModified = 4;

// A listing's time with bit 31 set: signed it would be before 1970, which no DOS time can
// confirm, so it counts as unsigned only beside a DOS time of 2038-01-18 or later (DOS date
// and time as one word, date in the high half).
constexpr uint32_t TimeSignBit = 0x80000000u;
constexpr uint32_t DosDateTimeOf2038 = (2038u - 1980u) << 25 | 1u << 21 | 18u << 16;

// The order in which the fields are asked for a member's times.
constexpr uint16_t FieldsInOrder[] = {ExtendedTimestampId, NtfsTimesId, PkwareUnixId,
                                      InfoZipOldUnixId};

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t Read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

int32_t ReadSigned32(const uint8_t* p) { return static_cast<int32_t>(Read32(p)); }

uint64_t Read64(const uint8_t* p) {
    return static_cast<uint64_t>(Read32(p)) | static_cast<uint64_t>(Read32(p + 4)) << 32;
}

// The data of the first block of the given ID, its size in *size; null when there is none
// before the walk ends.
const uint8_t* FindBlock(const uint8_t* extra, uint16_t length, uint16_t id, size_t* size) {
    size_t at = 0;
    while (extra != nullptr && at + 4 <= length) {
        const uint16_t blockId = Read16(extra + at);
        const size_t blockSize = Read16(extra + at + 2);
        if (at + 4 + blockSize > length) break;
        if (blockId == id) {
            *size = blockSize;
            return extra + at + 4;
        }
        at += 4 + blockSize;
    }
    return nullptr;
}

UnixTimes ExtendedTimesOf(const uint8_t* data, size_t size) {
    UnixTimes times;
    if (size < 1) return times;
    const uint8_t flags = data[0];
    size_t next = 1;
    if ((flags & HasModificationTime) != 0 && next + 4 <= size) {
        times.present = true;
        times.modified = ReadSigned32(data + next);
        times.accessed = times.modified;
        next += 4;
    }
    if (times.present && (flags & HasAccessTime) != 0 && next + 4 <= size) {
        times.accessed = ReadSigned32(data + next);
    }
    return times;
}

time_t UnixTimeOfFileTime(uint64_t ticks) {
    return static_cast<time_t>(static_cast<int64_t>(ticks / FileTimeTicksPerSecond) -
                               SecondsFrom1601To1970);
}

// The tag-1 attribute of exactly its size; a FILETIME of 0 is a time not given (as Windows'
// SetFileTime takes it), so a modification time of 0 gives nothing and an access time of 0 is
// the modification time.
UnixTimes NtfsTimesOf(const uint8_t* data, size_t size) {
    UnixTimes times;
    size_t at = NtfsReserved;
    while (at + 4 <= size) {
        const uint16_t tag = Read16(data + at);
        const size_t tagSize = Read16(data + at + 2);
        if (at + 4 + tagSize > size) break;
        const uint8_t* attribute = data + at + 4;
        if (tag == NtfsTimesTag && tagSize == NtfsTimesSize) {
            const uint64_t modified = Read64(attribute + NtfsModified);
            const uint64_t accessed = Read64(attribute + NtfsAccessed);
            if (modified == 0) return times;
            times.present = true;
            times.modified = UnixTimeOfFileTime(modified);
            times.accessed = accessed != 0 ? UnixTimeOfFileTime(accessed) : times.modified;
            return times;
        }
        at += 4 + tagSize;
    }
    return times;
}

// The two Unix fields: access time, then modification time, signed 32-bit seconds, in a block
// of at least minimum bytes.
UnixTimes UnixFieldTimesOf(const uint8_t* data, size_t size, size_t minimum) {
    UnixTimes times;
    if (size < minimum) return times;
    times.present = true;
    times.modified = ReadSigned32(data + UnixModified);
    times.accessed = ReadSigned32(data + UnixAccessed);
    return times;
}

UnixTimes TimesOfBlock(uint16_t id, const uint8_t* data, size_t size) {
    switch (id) {
        case ExtendedTimestampId: return ExtendedTimesOf(data, size);
        case NtfsTimesId: return NtfsTimesOf(data, size);
        case PkwareUnixId: return UnixFieldTimesOf(data, size, PkwareUnixFixedSize);
        case InfoZipOldUnixId: return UnixFieldTimesOf(data, size, OldUnixTimesSize);
        default: return UnixTimes();
    }
}

// The times of the field of this ID, local extra field first.
UnixTimes TimesOfField(const MemberExtraFields& fields, uint16_t id) {
    size_t size = 0;
    const uint8_t* data = FindBlock(fields.local, fields.localLength, id, &size);
    if (data != nullptr) {
        const UnixTimes times = TimesOfBlock(id, data, size);
        if (times.present) return times;
    }
    data = FindBlock(fields.central, fields.centralLength, id, &size);
    if (data != nullptr) return TimesOfBlock(id, data, size);
    return UnixTimes();
}

// The modification time of the field that decides a listing's time, as its 32 raw bits: the
// extended timestamp when there is one, else the last Unix field of both times.
bool ListedRawTime(const uint8_t* extra, uint16_t length, uint32_t* raw) {
    size_t size = 0;
    const uint8_t* data = FindBlock(extra, length, ExtendedTimestampId, &size);
    if (data != nullptr) {
        if (size < 5 || (data[0] & HasModificationTime) == 0) return false;
        *raw = Read32(data + 1);
        return true;
    }
    bool found = false;
    size_t at = 0;
    while (extra != nullptr && at + 4 <= length) {
        const uint16_t blockId = Read16(extra + at);
        const size_t blockSize = Read16(extra + at + 2);
        if (at + 4 + blockSize > length) break;
        const bool unixField = blockId == PkwareUnixId || blockId == InfoZipOldUnixId;
        if (unixField && blockSize >= OldUnixTimesSize) {
            *raw = Read32(extra + at + 4 + UnixModified);
            found = true;
        }
        at += 4 + blockSize;
    }
    return found;
}

}  // namespace

UnixTimes ListedTime(const uint8_t* extra, uint16_t length, uint16_t dosDate, uint16_t dosTime) {
    UnixTimes times;
    uint32_t raw = 0;
    if (!ListedRawTime(extra, length, &raw)) return times;
    const uint32_t dosDateTime = static_cast<uint32_t>(dosDate) << 16 | dosTime;
    if ((raw & TimeSignBit) != 0 && dosDateTime < DosDateTimeOf2038) return times;
    times.present = true;
    times.modified = static_cast<time_t>(raw);
    times.accessed = times.modified;
    return times;
}

UnixTimes MemberTimes(const MemberExtraFields& fields) {
    for (const uint16_t id : FieldsInOrder) {
        const UnixTimes times = TimesOfField(fields, id);
        if (times.present) return times;
    }
    return UnixTimes();
}
