// Reading the extended-timestamp extra field of a member.
#include "cli/extended_time.h"

#include <cstddef>

namespace {

// A flags byte, then the times it names, as signed 32-bit seconds, in the order modification,
// access, creation. The central directory's copy holds the modification time alone.
constexpr uint16_t ExtendedTimestampId = 0x5455;
constexpr uint8_t HasModificationTime = 0x01;
constexpr uint8_t HasAccessTime = 0x02;

int32_t ReadSigned32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24);
}

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

UnixTimes TimesOf(const uint8_t* data, size_t size) {
    UnixTimes times;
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

}  // namespace

UnixTimes ExtendedTimestamp(const uint8_t* extra, uint16_t length) {
    size_t at = 0;
    while (extra != nullptr && at + 4 <= length) {
        const uint16_t id = Read16(extra + at);
        const size_t size = Read16(extra + at + 2);
        if (at + 4 + size > length) break;
        if (id == ExtendedTimestampId && size >= 1) return TimesOf(extra + at + 4, size);
        at += 4 + size;
    }
    return UnixTimes();
}
