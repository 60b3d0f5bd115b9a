// The ZIP records the engine reads, as byte offsets into their fixed parts. All fields are
// little-endian.
#ifndef ZIPEX_BASE_RECORDS_H
#define ZIPEX_BASE_RECORDS_H

#include <cstdint>

constexpr uint32_t SIG_LOCAL_HEADER = 0x04034b50;
constexpr uint32_t SIG_CENTRAL_HEADER = 0x02014b50;
constexpr uint32_t SIG_END_RECORD = 0x06054b50;
constexpr uint32_t SIG_DATA_DESCRIPTOR = 0x08074b50;
constexpr uint32_t SIG_ZIP64_END = 0x06064b50;
constexpr uint32_t SIG_ZIP64_LOCATOR = 0x07064b50;

// Local file header: 30 bytes, then name, extra field and the member's data.
constexpr uint32_t LOCAL_HEADER_SIZE = 30;
constexpr uint32_t LH_FLAGS = 6;
constexpr uint32_t LH_TIME = 10;
constexpr uint32_t LH_COMPRESSED_SIZE = 18;
constexpr uint32_t LH_UNCOMPRESSED_SIZE = 22;
constexpr uint32_t LH_NAME_LENGTH = 26;
constexpr uint32_t LH_EXTRA_LENGTH = 28;

// Central-directory file header: 46 bytes, then name, extra field and comment.
constexpr uint32_t CENTRAL_HEADER_SIZE = 46;
constexpr uint32_t CD_FLAGS = 8;
constexpr uint32_t CD_METHOD = 10;
constexpr uint32_t CD_TIME = 12;
constexpr uint32_t CD_DATE = 14;
constexpr uint32_t CD_CRC = 16;
constexpr uint32_t CD_COMPRESSED_SIZE = 20;
constexpr uint32_t CD_UNCOMPRESSED_SIZE = 24;
constexpr uint32_t CD_NAME_LENGTH = 28;
constexpr uint32_t CD_EXTRA_LENGTH = 30;
constexpr uint32_t CD_COMMENT_LENGTH = 32;
constexpr uint32_t CD_DISK_START = 34;
constexpr uint32_t CD_EXTERNAL_ATTRIBUTES = 38;
constexpr uint32_t CD_LOCAL_OFFSET = 42;

// A field of all ones says that its value is in a ZIP64 record or extra field.
constexpr uint16_t ZIP64_MARKER16 = 0xFFFF;
constexpr uint32_t ZIP64_MARKER32 = 0xFFFFFFFF;

// General-purpose flag bits.
constexpr uint16_t FLAG_ENCRYPTED = 0x0001;
// CRC-32 and sizes follow the data, in a data descriptor; the central directory has them too.
constexpr uint16_t FLAG_DATA_DESCRIPTOR = 0x0008;

// DOS attribute bits, the low byte of the external attributes.
constexpr uint8_t DOS_HIDDEN = 0x02;
constexpr uint8_t DOS_VOLUME_LABEL = 0x08;
constexpr uint8_t DOS_FOLDER = 0x10;

inline uint16_t ReadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t ReadLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void WriteLE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline uint64_t ReadLE64(const uint8_t* p) {
    return static_cast<uint64_t>(ReadLE32(p)) | (static_cast<uint64_t>(ReadLE32(p + 4)) << 32);
}
inline void WriteLE32(uint8_t* p, uint32_t v) {
    WriteLE16(p, static_cast<uint16_t>(v));
    WriteLE16(p + 2, static_cast<uint16_t>(v >> 16));
}

#endif
