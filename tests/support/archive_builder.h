// Builds ZIP archives in memory with any header values, honest or hostile.
//
// An archive is written as a writer lays it out: for every member a local file header, its name
// and extra field, the member's data (and a data descriptor when asked for), then the central
// directory with one header per member, then the end-of-central-directory record. Every field
// the builder computes (CRC-32, sizes, lengths, offsets, flags) can be replaced by an override,
// raw bytes can be injected between records, and the result can be cut short or followed by
// garbage.
//
//   ArchiveBuilder b;
//   MemberSpec m;
//   m.name = "docs/a.txt";
//   m.data = bytesOf("hello");
//   m.method = 8;
//   m.password = "pw";
//   b.add(m);
//   std::vector<uint8_t> zip = b.build();
#ifndef ZIPEX_TESTS_SUPPORT_ARCHIVE_BUILDER_H
#define ZIPEX_TESTS_SUPPORT_ARCHIVE_BUILDER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "dos_time.h"
#include "zlib_codec.h"

namespace zipex_test {

constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr uint32_t kEndRecordSignature = 0x06054b50;
constexpr uint32_t kDataDescriptorSignature = 0x08074b50;

constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kEndRecordSize = 22;

// Field offsets inside a local file header.
namespace local_field {
constexpr size_t kSignature = 0;
constexpr size_t kVersionNeeded = 4;
constexpr size_t kFlags = 6;
constexpr size_t kMethod = 8;
constexpr size_t kTime = 10;
constexpr size_t kDate = 12;
constexpr size_t kCrc = 14;
constexpr size_t kCompressedSize = 18;
constexpr size_t kUncompressedSize = 22;
constexpr size_t kNameLength = 26;
constexpr size_t kExtraLength = 28;
}  // namespace local_field

// Field offsets inside a central-directory file header.
namespace central_field {
constexpr size_t kSignature = 0;
constexpr size_t kVersionMadeBy = 4;
constexpr size_t kVersionNeeded = 6;
constexpr size_t kFlags = 8;
constexpr size_t kMethod = 10;
constexpr size_t kTime = 12;
constexpr size_t kDate = 14;
constexpr size_t kCrc = 16;
constexpr size_t kCompressedSize = 20;
constexpr size_t kUncompressedSize = 24;
constexpr size_t kNameLength = 28;
constexpr size_t kExtraLength = 30;
constexpr size_t kCommentLength = 32;
constexpr size_t kDiskNumberStart = 34;
constexpr size_t kInternalAttributes = 36;
constexpr size_t kExternalAttributes = 38;
constexpr size_t kLocalHeaderOffset = 42;
}  // namespace central_field

// Field offsets inside the end-of-central-directory record.
namespace end_field {
constexpr size_t kSignature = 0;
constexpr size_t kDiskNumber = 4;
constexpr size_t kCentralDirectoryDisk = 6;
constexpr size_t kEntriesOnDisk = 8;
constexpr size_t kTotalEntries = 10;
constexpr size_t kCentralDirectorySize = 12;
constexpr size_t kCentralDirectoryOffset = 16;
constexpr size_t kCommentLength = 20;
}  // namespace end_field

// General-purpose flag bits.
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagDataDescriptor = 0x0008;

// DOS attribute bits in the low byte of the external attributes.
constexpr uint32_t kDosReadOnly = 0x01;
constexpr uint32_t kDosHidden = 0x02;
constexpr uint32_t kDosSystem = 0x04;
constexpr uint32_t kDosVolumeLabel = 0x08;
constexpr uint32_t kDosDirectory = 0x10;
constexpr uint32_t kDosArchive = 0x20;

// Replacements for the fields of a member's local header. Unset fields get the value the
// builder computes.
struct LocalHeaderOverrides {
    std::optional<uint32_t> signature;
    std::optional<uint16_t> versionNeeded;
    std::optional<uint16_t> flags;
    std::optional<uint16_t> method;
    std::optional<uint16_t> dosTime;
    std::optional<uint16_t> dosDate;
    std::optional<uint32_t> crc;
    std::optional<uint32_t> compressedSize;
    std::optional<uint32_t> uncompressedSize;
    std::optional<uint16_t> nameLength;
    std::optional<uint16_t> extraLength;
    std::optional<std::string> name;  // name bytes written in place of MemberSpec::name
};

// Replacements for the fields of a member's central-directory header.
struct CentralHeaderOverrides {
    std::optional<uint32_t> signature;
    std::optional<uint16_t> versionMadeBy;
    std::optional<uint16_t> versionNeeded;
    std::optional<uint16_t> flags;
    std::optional<uint16_t> method;
    std::optional<uint16_t> dosTime;
    std::optional<uint16_t> dosDate;
    std::optional<uint32_t> crc;
    std::optional<uint32_t> compressedSize;
    std::optional<uint32_t> uncompressedSize;
    std::optional<uint16_t> nameLength;
    std::optional<uint16_t> extraLength;
    std::optional<uint16_t> commentLength;
    std::optional<uint16_t> diskNumberStart;
    std::optional<uint16_t> internalAttributes;
    std::optional<uint32_t> externalAttributes;
    std::optional<uint32_t> localHeaderOffset;
    std::optional<std::string> name;
};

// Replacements for the fields of a member's data descriptor.
struct DataDescriptorOverrides {
    std::optional<uint32_t> crc;
    std::optional<uint32_t> compressedSize;
    std::optional<uint32_t> uncompressedSize;
};

struct MemberSpec {
    std::string name;
    std::vector<uint8_t> data;  // the plain content; its CRC-32 and size go into the headers

    // 0 stored, 8 deflated (zlib raw deflate at deflateLevel). Any other method needs
    // rawCompressed, the member's compressed bytes before encryption; rawCompressed also
    // replaces the deflate output for method 8 and the plain copy for method 0.
    uint16_t method = 0;
    std::optional<std::vector<uint8_t>> rawCompressed;
    int deflateLevel = 6;

    // Extra general-purpose flag bits (e.g. explode's bits 1 and 2). Bit 0 is added for an
    // encrypted member and bit 3 for a member with a data descriptor.
    uint16_t flags = 0;
    uint16_t dosTime = ::zipex_test::dosTime(12, 34, 56);
    uint16_t dosDate = ::zipex_test::dosDate(2021, 6, 15);
    uint16_t versionMadeBy = 20;  // host 0 (MS-DOS, FAT attributes), version 2.0
    uint16_t internalAttributes = 0;
    uint32_t externalAttributes = kDosArchive;

    // Non-empty: traditional encryption. The data are preceded by a 12-byte encryption header
    // whose last plain byte is checkByte, by default the high byte of the CRC-32 that the
    // central header carries (after overrides), as PKZIP 2 and later check it. Info-ZIP unzip
    // and Python's zipfile compare the high byte of dosTime instead when bit 3 (data
    // descriptor) is set: give checkByte = dosTime >> 8 for such members that they must read.
    std::string password;
    std::optional<uint8_t> checkByte;
    uint32_t encryptionSeed = 1;  // picks the other 11 header bytes

    // Bit 3: CRC-32 and sizes follow the data in a data descriptor. With localSizesZero the
    // local header carries zeros in their place, as a writer that streams must do.
    bool dataDescriptor = false;
    bool descriptorSignature = true;  // the optional PK\7\8 in front of the descriptor
    bool localSizesZero = true;

    std::vector<uint8_t> localExtra;
    std::vector<uint8_t> centralExtra;
    std::string comment;

    // false: the record is left out (an entry without local header, or a member the central
    // directory does not list).
    bool writeLocal = true;
    bool writeCentral = true;

    // Values for the CRC-32 and sizes that replace the computed ones in every place they appear
    // (local header, data descriptor, central header). The per-record overrides win over these.
    std::optional<uint32_t> crc;
    std::optional<uint32_t> compressedSize;
    std::optional<uint32_t> uncompressedSize;
    std::optional<uint16_t> versionNeeded;

    LocalHeaderOverrides local;
    CentralHeaderOverrides central;
    DataDescriptorOverrides descriptor;
};

struct EndRecordSpec {
    std::optional<uint32_t> signature;
    std::optional<uint16_t> diskNumber;
    std::optional<uint16_t> centralDirectoryDisk;
    std::optional<uint16_t> entriesOnDisk;
    std::optional<uint16_t> totalEntries;
    std::optional<uint32_t> centralDirectorySize;
    std::optional<uint32_t> centralDirectoryOffset;
    std::string comment;
    std::optional<uint16_t> commentLength;
};

constexpr size_t kAbsent = static_cast<size_t>(-1);

// Where the records of one member landed in the built archive (kAbsent: not written).
struct MemberLayout {
    size_t localHeader = kAbsent;
    size_t data = kAbsent;      // first byte after name and extra field (encryption header)
    size_t dataSize = 0;        // bytes of data written, encryption header included
    size_t descriptor = kAbsent;
    size_t centralHeader = kAbsent;
};

struct ArchiveLayout {
    std::vector<MemberLayout> members;  // in the order of add()
    size_t centralDirectory = 0;
    size_t centralDirectorySize = 0;
    size_t endRecord = kAbsent;
    size_t size = 0;  // after truncation and trailing bytes
};

class ArchiveBuilder {
public:
    // A member: its local header and data now, its central header in the directory.
    ArchiveBuilder& add(const MemberSpec& member);
    // Bytes written as they stand at this point of the local part (a program in front of the
    // archive, garbage between members, a record of a kind the reader does not know).
    ArchiveBuilder& addRawBytes(const std::vector<uint8_t>& bytes);
    // Bytes written as they stand into the central directory, behind the central headers of the
    // members added so far.
    ArchiveBuilder& addCentralRawBytes(const std::vector<uint8_t>& bytes);

    ArchiveBuilder& setEndRecord(const EndRecordSpec& end);
    ArchiveBuilder& omitEndRecord();
    // Appended after the end record (or where it would be).
    ArchiveBuilder& appendTrailing(const std::vector<uint8_t>& bytes);
    // The archive is cut to its first size bytes (after the trailing bytes were appended).
    ArchiveBuilder& truncateAt(size_t size);

    std::vector<uint8_t> build(ArchiveLayout* layout = nullptr) const;

private:
    enum class ItemKind { Member, LocalBytes, CentralBytes };
    struct Item {
        ItemKind kind;
        MemberSpec member;
        std::vector<uint8_t> bytes;
    };

    std::vector<Item> items_;
    EndRecordSpec end_;
    bool writeEnd_ = true;
    std::vector<uint8_t> trailing_;
    std::optional<size_t> truncateAt_;
};

// The compressed bytes of a member before encryption: rawCompressed, the data for method 0, or
// the raw deflate of the data for method 8. Throws std::invalid_argument for another method
// without rawCompressed.
std::vector<uint8_t> compressedPayload(const MemberSpec& member);

// Two members that end in one deflate stream. The first member's local header gives a
// compressed size of 5, the header of a stored block, so that a walk by the local headers lands
// on the second member's local header right behind it; its central header gives the true size,
// over which that stored block quotes the second member's local header, and the second
// member's deflate stream then ends both. Each entry names a local header of its own and both
// CRC-32s are right: the first member decodes to the quoted header and content, the second to
// content, so that without a check of the sizes every member decodes the last one's data again.
std::vector<uint8_t> sharedStreamArchive(const std::string& first, const std::string& second,
                                         const std::vector<uint8_t>& content);

// ---- ZIP64 archives written straight to a file -------------------------------------------

// One member of a ZIP64 archive, stored unless deflated: its content, or a run of zero bytes
// that the writer seeks over instead of writing, so that a member of gigabytes costs no disk space (the file is
// sparse where the file system allows it).
struct Zip64MemberSpec {
    std::string name;
    std::vector<uint8_t> data;  // the content, when zeros is 0
    uint64_t zeros = 0;         // the content is this many zero bytes
    // With zeros: the member is deflated (method 8) into these bytes instead of stored.
    std::optional<std::vector<uint8_t>> deflated;
    // Bit 3: the CRC-32 and sizes follow the data; 8 bytes each when the local header has a
    // ZIP64 field, 4 otherwise.
    bool dataDescriptor = false;
    // ZIP64 fields in both headers even for values that fit 32 bits (as zip -fz writes them).
    bool forceZip64 = false;
    // Raw bytes for the extra fields instead of the ZIP64 fields the writer makes (a hostile
    // header); the 32-bit fields then still hold the markers the values call for.
    std::optional<std::vector<uint8_t>> localExtra;
    std::optional<std::vector<uint8_t>> centralExtra;
    // Replaces the compressed size in the local header's ZIP64 field (or its 32-bit field).
    std::optional<uint64_t> localCompressedSize;
};

// Writes a ZIP64 archive as Info-ZIP zip lays one out: a ZIP64 extra field
// wherever a size or offset needs more than 32 bits (the local header's holds both sizes), and
// behind the central directory a ZIP64 end record, its locator, and the end record with all
// ones in every field whose value does not fit. Throws std::runtime_error on a failed write.
class SparseZip64Writer {
public:
    explicit SparseZip64Writer(const std::string& path);
    ~SparseZip64Writer();
    SparseZip64Writer(const SparseZip64Writer&) = delete;
    SparseZip64Writer& operator=(const SparseZip64Writer&) = delete;

    void add(const Zip64MemberSpec& member);
    // The central directory and the end records; the file is complete and closed after it.
    void finish();

private:
    struct Written {
        Zip64MemberSpec spec;
        uint32_t crc;
        uint64_t size;
        uint64_t compressed;
        uint64_t offset;
    };
    void put(const std::vector<uint8_t>& bytes);

    std::FILE* file_ = nullptr;
    uint64_t position_ = 0;
    std::vector<Written> members_;
};

// A raw deflate stream of count zero bytes (count at least 1): one fixed block of a literal
// and matches of 258 bytes at distance 1, about 1/160 of the size, written without deflating.
std::vector<uint8_t> deflatedZeros(uint64_t count);

// A raw deflate stream of count copies of piece, deflated once: its blocks, ended with a full
// flush, are byte-aligned and refer to nothing before them, so the copies follow each other as
// they stand, and an empty final stored block ends the stream. Throws std::runtime_error when
// zlib fails. repeatedCrc is the CRC-32 of the same count copies.
std::vector<uint8_t> repeatedDeflate(const std::vector<uint8_t>& piece, size_t count);
uint32_t repeatedCrc(const std::vector<uint8_t>& piece, size_t count);
// A deflated member named name of count copies of piece, through repeatedDeflate: a large
// member at little cost, for the tests that stop or race a run while it decodes.
MemberSpec repeatedMember(const std::string& name, const std::vector<uint8_t>& piece,
                          size_t count);

// The CRC-32 of count zero bytes, by zlib's crc32_combine over doubling runs: the CRC of 5 GB
// of zeros without reading them.
uint32_t crc32OfZeros(uint64_t count);

// Little-endian field access, for tests that inspect or patch built archives.
void putLE16(std::vector<uint8_t>& out, uint16_t value);
void putLE32(std::vector<uint8_t>& out, uint32_t value);
void putLE64(std::vector<uint8_t>& out, uint64_t value);
void storeLE16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value);
void storeLE32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);
uint16_t readLE16(const std::vector<uint8_t>& bytes, size_t offset);
uint32_t readLE32(const std::vector<uint8_t>& bytes, size_t offset);

std::vector<uint8_t> bytesOf(const std::string& text);
std::string textOf(const std::vector<uint8_t>& bytes);

// Writes an archive (or any bytes) to a file; throws std::runtime_error on failure.
void writeArchive(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace zipex_test

#endif
