/*
 * Turns member descriptions into the bytes of ZIP archives for tests, well-formed or deliberately
 * inconsistent. In memory, the builder queues members and raw bytes in one list, and build() walks
 * that list twice: first for local headers and data, then for the central directory, which needs
 * the offsets found in the first walk. A value set as an override replaces the computed one in the
 * record it belongs to, so records can be made to disagree. The second half makes repetitive
 * deflate streams cheaply and writes ZIP64 archives directly to a file, seeking over long runs of
 * zeros. There, add() calls come first and a single finish() writes the directory from what they
 * remembered.
 */
#include "archive_builder.h"

#include <stdexcept>

#include <zlib.h>

#include "bit_writer.h"
#include "test_files.h"
#include "zip_crypto.h"

namespace zipex_test {

namespace {

// Everything the builder computes for one member before writing its records.
struct MemberRecords {
    std::vector<uint8_t> data;  // as written: encryption header and encrypted data, or plain
    // Shared by the local and the central header unless one of them overrides the whole field.
    uint16_t flags = 0;
    uint16_t versionNeeded = 0;
    uint32_t crc = 0;
    // Counts the bytes in data, so for an encrypted member it includes the encryption header.
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
};

// Callers pass the result to value_or, whose argument is evaluated even when an override is
// present. A name of 70000 bytes therefore throws although nameLength is overridden; an override
// can misstate a length but not let a longer text through.
uint16_t lengthField(size_t length, const char* what) {
    if (length > 0xFFFF) {
        throw std::invalid_argument(std::string(what) + " longer than 65535 bytes");
    }
    return static_cast<uint16_t>(length);
}

// Serves offsets as well as sizes: build() passes it the local header and directory offsets, so an
// archive that outgrows 32 bits throws instead of wrapping round.
uint32_t sizeField(size_t size) {
    if (size > 0xFFFFFFFFu) {
        throw std::invalid_argument("member larger than 4 GB");
    }
    return static_cast<uint32_t>(size);
}

void putBytes(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void putText(std::vector<uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

uint16_t defaultVersionNeeded(const MemberSpec& m) {
    // 2.0 brought deflate and encryption; everything older needs 1.0.
    return (m.method == 8 || !m.password.empty()) ? 20 : 10;
}

// Compresses first and encrypts second, then derives sizes from the results. Overrides in the spec
// change only what the records state, never the data: a false compressedSize leaves r.data at its
// real length, and build() still writes all of it.
MemberRecords prepareMember(const MemberSpec& m) {
    MemberRecords r;
    const std::vector<uint8_t> payload = compressedPayload(m);
    r.crc = m.crc.value_or(crc32Of(m.data));
    r.flags = m.flags;
    if (!m.password.empty()) {
        // The check byte ends the encryption header and is the CRC's top byte, e.g. 0xAB for
        // 0xABCDEF01. It follows the central CRC override when there is one, so a password check
        // against the central header still passes. checkByte overrides both.
        const uint32_t checkedCrc = m.central.crc.value_or(r.crc);
        const uint8_t check = m.checkByte.value_or(static_cast<uint8_t>(checkedCrc >> 24));
        r.data = encryptMember(payload, m.password, check, m.encryptionSeed);
        // Added to the caller's flags, so other bits set in the spec survive.
        r.flags |= kFlagEncrypted;
    } else {
        r.data = payload;
    }
    if (m.dataDescriptor) {
        r.flags |= kFlagDataDescriptor;
    }
    r.versionNeeded = m.versionNeeded.value_or(defaultVersionNeeded(m));
    r.compressedSize = m.compressedSize.value_or(sizeField(r.data.size()));
    r.uncompressedSize = m.uncompressedSize.value_or(sizeField(m.data.size()));
    return r;
}

// The fixed part is 30 bytes in the order the ZIP format prescribes, followed by name and extra
// field. An overridden length changes only the number stated, not the bytes that follow.
void writeLocalHeader(std::vector<uint8_t>& out, const MemberSpec& m, const MemberRecords& r) {
    const LocalHeaderOverrides& o = m.local;
    // With a data descriptor the CRC and sizes may be left zero here, because they follow the
    // data. Clearing localSizesZero gives a member that states them in both places, and an
    // explicit override wins over the zero.
    const bool zeroSizes = m.dataDescriptor && m.localSizesZero;
    const std::string& name = o.name ? *o.name : m.name;
    putLE32(out, o.signature.value_or(kLocalHeaderSignature));
    putLE16(out, o.versionNeeded.value_or(r.versionNeeded));
    putLE16(out, o.flags.value_or(r.flags));
    putLE16(out, o.method.value_or(m.method));
    putLE16(out, o.dosTime.value_or(m.dosTime));
    putLE16(out, o.dosDate.value_or(m.dosDate));
    putLE32(out, o.crc.value_or(zeroSizes ? 0 : r.crc));
    putLE32(out, o.compressedSize.value_or(zeroSizes ? 0 : r.compressedSize));
    putLE32(out, o.uncompressedSize.value_or(zeroSizes ? 0 : r.uncompressedSize));
    putLE16(out, o.nameLength.value_or(lengthField(name.size(), "name")));
    putLE16(out, o.extraLength.value_or(lengthField(m.localExtra.size(), "extra field")));
    putText(out, name);
    putBytes(out, m.localExtra);
}

void writeDataDescriptor(std::vector<uint8_t>& out, const MemberSpec& m, const MemberRecords& r) {
    const DataDescriptorOverrides& o = m.descriptor;
    // The format allows a descriptor with or without its signature, so it takes 16 or 12 bytes and
    // a reader has to cope with both.
    if (m.descriptorSignature) {
        putLE32(out, kDataDescriptorSignature);
    }
    putLE32(out, o.crc.value_or(r.crc));
    putLE32(out, o.compressedSize.value_or(r.compressedSize));
    putLE32(out, o.uncompressedSize.value_or(r.uncompressedSize));
}

// Takes the offset from build(), since only the first walk knows where the local header went. Name
// and overrides come from the central set, which lets the two headers of one member contradict
// each other.
void writeCentralHeader(std::vector<uint8_t>& out, const MemberSpec& m, const MemberRecords& r,
                        uint32_t localOffset) {
    const CentralHeaderOverrides& o = m.central;
    const std::string& name = o.name ? *o.name : m.name;
    putLE32(out, o.signature.value_or(kCentralHeaderSignature));
    putLE16(out, o.versionMadeBy.value_or(m.versionMadeBy));
    putLE16(out, o.versionNeeded.value_or(r.versionNeeded));
    putLE16(out, o.flags.value_or(r.flags));
    putLE16(out, o.method.value_or(m.method));
    putLE16(out, o.dosTime.value_or(m.dosTime));
    putLE16(out, o.dosDate.value_or(m.dosDate));
    putLE32(out, o.crc.value_or(r.crc));
    putLE32(out, o.compressedSize.value_or(r.compressedSize));
    putLE32(out, o.uncompressedSize.value_or(r.uncompressedSize));
    putLE16(out, o.nameLength.value_or(lengthField(name.size(), "name")));
    putLE16(out, o.extraLength.value_or(lengthField(m.centralExtra.size(), "extra field")));
    putLE16(out, o.commentLength.value_or(lengthField(m.comment.size(), "comment")));
    putLE16(out, o.diskNumberStart.value_or(0));
    putLE16(out, o.internalAttributes.value_or(m.internalAttributes));
    putLE32(out, o.externalAttributes.value_or(m.externalAttributes));
    putLE32(out, o.localHeaderOffset.value_or(localOffset));
    putText(out, name);
    putBytes(out, m.centralExtra);
    putText(out, m.comment);
}

// The entry count, size and offset passed in describe what was really written. Each can be
// replaced separately through the spec.
void writeEndRecord(std::vector<uint8_t>& out, const EndRecordSpec& e, uint16_t entries,
                    uint32_t directorySize, uint32_t directoryOffset) {
    putLE32(out, e.signature.value_or(kEndRecordSignature));
    putLE16(out, e.diskNumber.value_or(0));
    putLE16(out, e.centralDirectoryDisk.value_or(0));
    putLE16(out, e.entriesOnDisk.value_or(entries));
    putLE16(out, e.totalEntries.value_or(entries));
    putLE32(out, e.centralDirectorySize.value_or(directorySize));
    putLE32(out, e.centralDirectoryOffset.value_or(directoryOffset));
    putLE16(out, e.commentLength.value_or(lengthField(e.comment.size(), "archive comment")));
    putText(out, e.comment);
}

}  // namespace

// Ready-made bytes take precedence for any method, including 0 and 8, so a member can carry a
// broken stream or a method that cannot be compressed here. Without them a method other than 0 or
// 8 throws.
std::vector<uint8_t> compressedPayload(const MemberSpec& member) {
    if (member.rawCompressed) {
        return *member.rawCompressed;
    }
    if (member.method == 0) {
        return member.data;
    }
    if (member.method == 8) {
        return deflateRaw(member.data, member.deflateLevel);
    }
    throw std::invalid_argument("method " + std::to_string(member.method) +
                                " needs MemberSpec::rawCompressed");
}

// Only queues a copy; compression and length checks happen in build(), so a bad spec throws there
// and not here.
ArchiveBuilder& ArchiveBuilder::add(const MemberSpec& member) {
    items_.push_back(Item{ItemKind::Member, member, {}});
    return *this;
}

// The bytes land between the local records of the members added before and after this call. Later
// offsets move with them, as build() takes offsets from the output size.
ArchiveBuilder& ArchiveBuilder::addRawBytes(const std::vector<uint8_t>& bytes) {
    items_.push_back(Item{ItemKind::LocalBytes, MemberSpec{}, bytes});
    return *this;
}

// Placed among the central headers by call order. They count towards the directory size but not
// towards the number of entries.
ArchiveBuilder& ArchiveBuilder::addCentralRawBytes(const std::vector<uint8_t>& bytes) {
    items_.push_back(Item{ItemKind::CentralBytes, MemberSpec{}, bytes});
    return *this;
}

ArchiveBuilder& ArchiveBuilder::setEndRecord(const EndRecordSpec& end) {
    end_ = end;
    return *this;
}

ArchiveBuilder& ArchiveBuilder::omitEndRecord() {
    writeEnd_ = false;
    return *this;
}

// Repeated calls accumulate, unlike setEndRecord(), where the last one wins. The bytes come after
// the end record and are not covered by its comment length.
ArchiveBuilder& ArchiveBuilder::appendTrailing(const std::vector<uint8_t>& bytes) {
    putBytes(trailing_, bytes);
    return *this;
}

ArchiveBuilder& ArchiveBuilder::truncateAt(size_t size) {
    truncateAt_ = size;
    return *this;
}

// Leaves the builder unchanged, so it can be called again after further additions. The layout is
// filled in as the bytes are written, and layoutOut may be null when the caller does not need it.
std::vector<uint8_t> ArchiveBuilder::build(ArchiveLayout* layoutOut) const {
    std::vector<uint8_t> out;
    ArchiveLayout layout;
    std::vector<MemberRecords> records;

    // The local part: headers and data in order, with the raw bytes in between.
    for (const Item& item : items_) {
        if (item.kind == ItemKind::LocalBytes) {
            putBytes(out, item.bytes);
        }
        if (item.kind != ItemKind::Member) {
            continue;
        }
        const MemberSpec& m = item.member;
        // Pushed for each member, even one without a local header, so that records and
        // layout.members keep the same index for the second walk.
        records.push_back(prepareMember(m));
        const MemberRecords& r = records.back();
        MemberLayout place;
        // A member without a local header still gets the offset where it would have been.
        place.localHeader = out.size();
        if (m.writeLocal) {
            writeLocalHeader(out, m, r);
            place.data = out.size();
            place.dataSize = r.data.size();
            putBytes(out, r.data);
            if (m.dataDescriptor) {
                place.descriptor = out.size();
                writeDataDescriptor(out, m, r);
            }
        }
        layout.members.push_back(place);
    }

    // The central directory: one header per listed member, raw bytes where they were added.
    layout.centralDirectory = out.size();
    size_t memberIndex = 0;
    uint16_t entries = 0;
    for (const Item& item : items_) {
        if (item.kind == ItemKind::CentralBytes) {
            putBytes(out, item.bytes);
        }
        if (item.kind != ItemKind::Member) {
            continue;
        }
        MemberLayout& place = layout.members[memberIndex];
        // A member left out of the directory keeps its local record but is not counted in entries,
        // while memberIndex below still moves on.
        if (item.member.writeCentral) {
            place.centralHeader = out.size();
            writeCentralHeader(out, item.member, records[memberIndex],
                               sizeField(place.localHeader));
            ++entries;
        }
        // This has to come after the central header is written: that header uses the offset where
        // the local one would have been, and only then does the layout report the header as
        // absent.
        if (!item.member.writeLocal) {
            place.localHeader = kAbsent;
        }
        ++memberIndex;
    }
    layout.centralDirectorySize = out.size() - layout.centralDirectory;

    if (writeEnd_) {
        layout.endRecord = out.size();
        writeEndRecord(out, end_, entries, sizeField(layout.centralDirectorySize),
                       sizeField(layout.centralDirectory));
    }
    putBytes(out, trailing_);
    // Cuts last, after the trailing bytes, and never lengthens. Offsets in the layout are those of
    // the uncut archive, so some may lie beyond layout.size.
    if (truncateAt_ && *truncateAt_ < out.size()) {
        out.resize(*truncateAt_);
    }
    layout.size = out.size();
    if (layoutOut != nullptr) {
        *layoutOut = layout;
    }
    return out;
}

// Shifts instead of copying memory, so the order does not depend on the host: 0x1234 becomes 34
// 12.
void putLE16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void putLE32(std::vector<uint8_t>& out, uint32_t value) {
    putLE16(out, static_cast<uint16_t>(value));
    putLE16(out, static_cast<uint16_t>(value >> 16));
}

void putLE64(std::vector<uint8_t>& out, uint64_t value) {
    putLE32(out, static_cast<uint32_t>(value));
    putLE32(out, static_cast<uint32_t>(value >> 32));
}

// The higher offset goes first: if the value does not fit, at() throws before any byte has
// changed. storeLE32 writes its upper half first for the same reason.
void storeLE16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
    bytes.at(offset + 1) = static_cast<uint8_t>(value >> 8);
    bytes.at(offset) = static_cast<uint8_t>(value);
}

void storeLE32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    storeLE16(bytes, offset + 2, static_cast<uint16_t>(value >> 16));
    storeLE16(bytes, offset, static_cast<uint16_t>(value));
}

uint16_t readLE16(const std::vector<uint8_t>& bytes, size_t offset) {
    return static_cast<uint16_t>(bytes.at(offset) | (bytes.at(offset + 1) << 8));
}

// The upper half is widened before the shift, since a uint16_t would be promoted to int and could
// overflow it. Bytes 50 4B 03 04 give 0x04034B50.
uint32_t readLE32(const std::vector<uint8_t>& bytes, size_t offset) {
    return readLE16(bytes, offset) | (static_cast<uint32_t>(readLE16(bytes, offset + 2)) << 16);
}

// Builds two members that share one deflate stream. The second is first built alone to obtain its
// local header and compressed data. The first member's stream then holds that header as the
// content of a stored block and goes on with the same compressed data. Decoded from its start, it
// yields the header and then content; the second member begins inside it and yields content alone.
std::vector<uint8_t> sharedStreamArchive(const std::string& first, const std::string& second,
                                         const std::vector<uint8_t>& content) {
    MemberSpec last;
    last.name = second;
    last.data = content;
    last.method = 8;
    ArchiveLayout alone;
    const std::vector<uint8_t> lastBytes = ArchiveBuilder().add(last).build(&alone);
    const size_t headerStart = alone.members[0].localHeader;
    const size_t dataStart = alone.members[0].data;
    const std::vector<uint8_t> quoted(lastBytes.begin() + headerStart,
                                      lastBytes.begin() + dataStart);
    last.rawCompressed = std::vector<uint8_t>(lastBytes.begin() + dataStart,
                                              lastBytes.begin() + alone.centralDirectory);

    // A stored block that is not the last: BFINAL 0 and type 00 in one byte, LEN and NLEN.
    const uint16_t length = static_cast<uint16_t>(quoted.size());
    std::vector<uint8_t> stream = {0x00};
    // A stored block gives its length followed by the one's complement, and a decoder compares
    // them: 35 is written as 23 00 DC FF.
    putLE16(stream, length);
    putLE16(stream, static_cast<uint16_t>(~length));
    // The block header is 5 bytes long: the type byte, LEN and NLEN. The quoted header starts
    // right behind it.
    const size_t blockHeader = stream.size();
    stream.insert(stream.end(), quoted.begin(), quoted.end());
    stream.insert(stream.end(), last.rawCompressed->begin(), last.rawCompressed->end());

    MemberSpec head;
    head.name = first;
    head.method = 8;
    // What the stream decodes to, so that the CRC and uncompressed size computed from data match
    // it.
    head.data = quoted;
    head.data.insert(head.data.end(), content.begin(), content.end());
    head.rawCompressed = stream;
    // Locally the first member claims just these 5 bytes, so a reader that walks local headers
    // finds the second one directly after them. The central header keeps the full stream size, and
    // there the two members overlap.
    head.local.compressedSize = static_cast<uint32_t>(blockHeader);
    // The quoted local header is the second member's: its central header names it there.
    last.writeLocal = false;
    // Local header, name and stored block header come before the quoted header. With a first name
    // of one character that is 30 + 1 + 5 = 36.
    last.central.localHeaderOffset =
        static_cast<uint32_t>(kLocalHeaderSize + first.size() + blockHeader);
    return ArchiveBuilder().add(head).add(last).build();
}

std::vector<uint8_t> bytesOf(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::string textOf(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

void writeArchive(const std::string& path, const std::vector<uint8_t>& bytes) {
    writeFile(path, bytes);
}

// ---- ZIP64 archives written straight to a file -------------------------------------------

namespace {

constexpr uint32_t kMarker32 = 0xFFFFFFFFu;
constexpr uint16_t kMarker16 = 0xFFFF;
constexpr uint16_t kZip64VersionNeeded = 45;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;

// 0xFFFFFFFF itself also needs ZIP64, because in a 32-bit field that value means the real one is
// in the ZIP64 field.
bool needs64(uint64_t value) { return value >= kMarker32; }

uint32_t field32(uint64_t value, bool marked) {
    return marked ? kMarker32 : static_cast<uint32_t>(value);
}

// The values carry no labels, so the caller must pass them in the format's order: uncompressed
// size, compressed size, offset. Two values give a stated length of 16 and a field of 20 bytes.
std::vector<uint8_t> zip64Field(const std::vector<uint64_t>& values) {
    std::vector<uint8_t> field;
    putLE16(field, 0x0001);
    putLE16(field, static_cast<uint16_t>(8 * values.size()));
    for (uint64_t value : values) putLE64(field, value);
    return field;
}

// Plain fseek takes a long, which has 32 bits on Windows and cannot reach the offsets past 4 GB
// used here.
int seekFile(std::FILE* file, uint64_t offset) {
#ifdef _WIN32
    return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET);
#else
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET);
#endif
}

}  // namespace

// Compresses the piece once and repeats the result, so a huge output costs one compression. This
// works because a full flush ends on a byte boundary and resets the dictionary, leaving each copy
// independent of what precedes it. A count of 0 gives a valid empty stream.
std::vector<uint8_t> repeatedDeflate(const std::vector<uint8_t>& piece, size_t count) {
    z_stream stream = {};
    if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("repeatedDeflate: deflateInit2 failed");
    }
    // The extra 16 bytes leave room for the marker of the flush, so that one call to deflate can
    // finish the piece.
    std::vector<uint8_t> block(deflateBound(&stream, piece.size()) + 16);
    stream.next_in = const_cast<Bytef*>(piece.data());
    stream.avail_in = static_cast<uInt>(piece.size());
    stream.next_out = block.data();
    stream.avail_out = static_cast<uInt>(block.size());
    const int flushed = deflate(&stream, Z_FULL_FLUSH);
    // Evaluated before deflateEnd, and the throw comes after it, so zlib's state is released on
    // failure too.
    const bool whole = flushed == Z_OK && stream.avail_in == 0;
    block.resize(block.size() - stream.avail_out);
    deflateEnd(&stream);
    if (!whole) throw std::runtime_error("repeatedDeflate: the piece did not deflate whole");
    std::vector<uint8_t> out;
    out.reserve(block.size() * count + 5);
    for (size_t i = 0; i < count; ++i) out.insert(out.end(), block.begin(), block.end());
    // An empty stored block with the final bit set: length 0 and its complement 0xFFFF. The
    // flushed copies are not marked final, so the stream would not end without it.
    for (uint8_t byte : {0x01, 0x00, 0x00, 0xFF, 0xFF}) out.push_back(byte);
    return out;
}

uint32_t repeatedCrc(const std::vector<uint8_t>& piece, size_t count) {
    uLong crc = crc32(0L, Z_NULL, 0);
    for (size_t i = 0; i < count; ++i) {
        crc = crc32(crc, piece.data(), static_cast<uInt>(piece.size()));
    }
    return static_cast<uint32_t>(crc);
}

MemberSpec repeatedMember(const std::string& name, const std::vector<uint8_t>& piece,
                          size_t count) {
    MemberSpec member;
    member.name = name;
    member.method = 8;
    // The spec's data is not filled in, so the CRC and uncompressed size must be given too;
    // prepareMember would otherwise derive them from data.
    member.rawCompressed = repeatedDeflate(piece, count);
    member.crc = repeatedCrc(piece, count);
    member.uncompressedSize = static_cast<uint32_t>(piece.size() * count);
    return member;
}

// Writes one literal zero and then matches at distance 1, each repeating the byte before it, up to
// 258 zeros at a time. Hence count must be at least 1. For 600 zeros: one literal, two matches of
// 258 and one of 83.
std::vector<uint8_t> deflatedZeros(uint64_t count) {
    constexpr unsigned kLongestMatch = 258;
    constexpr unsigned kShortestMatch = 3;
    constexpr unsigned kEndOfBlock = 256;
    BitWriter bits;
    bits.blockHeader(true, 1);
    bits.fixedLiteral(0);
    uint64_t left = count - 1;
    for (; left >= kLongestMatch; left -= kLongestMatch) {
        bits.fixedLength(kLongestMatch);
        bits.fixedDistance(1);
    }
    if (left >= kShortestMatch) {
        bits.fixedLength(static_cast<unsigned>(left));
        bits.fixedDistance(1);
        left = 0;
    }
    // One or two zeros may remain, too few for a match. For 261 zeros, the literal and one match
    // cover 259 and two literals finish.
    for (; left > 0; --left) bits.fixedLiteral(0);
    bits.fixedLiteral(kEndOfBlock);
    return bits.bytes();
}

// Combines CRCs of runs instead of reading the zeros, so the table takes 30 doublings and each set
// bit of count one more step. For 6 zeros it joins the runs of 2 and 4.
uint32_t crc32OfZeros(uint64_t count) {
    // Runs of 2^k zeros for k up to 30, so that every length given to zlib fits its z_off_t.
    constexpr int kLongest = 30;
    uint32_t runs[kLongest + 1];
    const uint8_t zero = 0;
    runs[0] = static_cast<uint32_t>(crc32(0L, &zero, 1));
    for (int k = 1; k <= kLongest; ++k) {
        runs[k] = static_cast<uint32_t>(
            crc32_combine(runs[k - 1], runs[k - 1], static_cast<z_off_t>(1L << (k - 1))));
    }
    // Zero is the CRC of no bytes, so the first combination yields the run's own CRC, and a count
    // of 0 returns 0.
    uint32_t crc = 0;
    const uint64_t longest = 1ull << kLongest;
    for (int k = 0; k < kLongest; ++k) {
        if ((count >> k) & 1) {
            crc = static_cast<uint32_t>(crc32_combine(crc, runs[k], static_cast<z_off_t>(1L << k)));
        }
    }
    // What lies above bit 29 is added as whole runs of 2^30: 5 GB (5 * 2^30) takes five rounds
    // here and none in the loop above.
    for (uint64_t n = count / longest; n > 0; --n) {
        crc = static_cast<uint32_t>(
            crc32_combine(crc, runs[kLongest], static_cast<z_off_t>(longest)));
    }
    return crc;
}

SparseZip64Writer::SparseZip64Writer(const std::string& path) {
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) throw std::runtime_error("cannot create " + path);
}

// Closes the file only if finish() did not get that far, for example after a throw. Such a file
// has no central directory.
SparseZip64Writer::~SparseZip64Writer() {
    if (file_ != nullptr) std::fclose(file_);
}

void SparseZip64Writer::put(const std::vector<uint8_t>& bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        throw std::runtime_error("write failed");
    }
    // Offsets in the directory are taken from position_ rather than from the file, so it must
    // advance with each write and each seek.
    position_ += bytes.size();
}

// Writes one local record at once and keeps its sizes, CRC and offset for finish(). When zeros is
// set, data is ignored. A deflated stream is written as given while size and CRC still come from
// zeros or data, so the stream must decode to the same content.
void SparseZip64Writer::add(const Zip64MemberSpec& m) {
    Written w{m, 0, 0, 0, position_};
    w.size = m.zeros != 0 ? m.zeros : m.data.size();
    w.compressed = m.deflated ? m.deflated->size() : w.size;
    w.crc = m.zeros != 0 ? crc32OfZeros(m.zeros) : crc32Of(m.data);
    const bool zip64 = m.forceZip64 || needs64(w.size);
    // Affects only the local header. The descriptor and the directory state the true compressed
    // size, and with a descriptor the local header states zero instead.
    const uint64_t localCompressed = m.localCompressedSize.value_or(w.compressed);
    // A streaming writer knows no sizes before the data: zeros, in the ZIP64 field too.
    const uint64_t statedSize = m.dataDescriptor ? 0 : w.size;
    const uint64_t statedCompressed = m.dataDescriptor ? 0 : localCompressed;
    // A given extra field replaces the ZIP64 one, but the 32-bit sizes below stay marked if the
    // member is ZIP64, so the markers may then have nothing to refer to.
    std::vector<uint8_t> extra =
        m.localExtra.value_or(zip64 ? zip64Field({statedSize, statedCompressed})
                                    : std::vector<uint8_t>());
    std::vector<uint8_t> header;
    putLE32(header, kLocalHeaderSignature);
    const uint16_t method = m.deflated ? 8 : 0;
    putLE16(header, zip64 ? kZip64VersionNeeded : 10);
    putLE16(header, m.dataDescriptor ? kFlagDataDescriptor : 0);
    putLE16(header, method);
    putLE16(header, dosTime(12, 34, 56));
    putLE16(header, dosDate(2021, 6, 15));
    putLE32(header, m.dataDescriptor ? 0 : w.crc);
    putLE32(header, field32(statedCompressed, zip64));
    putLE32(header, field32(statedSize, zip64));
    putLE16(header, lengthField(m.name.size(), "name"));
    putLE16(header, lengthField(extra.size(), "extra field"));
    putText(header, m.name);
    putBytes(header, extra);
    put(header);
    if (m.deflated) {
        put(*m.deflated);
    } else if (m.zeros != 0) {
        // Skips the zeros rather than writing them; the gap reads back as zeros and takes little
        // disk space where the file system supports sparse files. The file grows only with the
        // next write, which finish() provides at the latest.
        position_ += m.zeros;
        if (seekFile(file_, position_) != 0) throw std::runtime_error("seek failed");
    } else {
        put(m.data);
    }
    if (m.dataDescriptor) {
        std::vector<uint8_t> descriptor;
        putLE32(descriptor, kDataDescriptorSignature);
        putLE32(descriptor, w.crc);
        // Descriptor sizes have 8 bytes for a ZIP64 member and 4 otherwise, so the choice must
        // match the one made for the local header.
        if (zip64) {
            putLE64(descriptor, w.compressed);
            putLE64(descriptor, w.size);
        } else {
            putLE32(descriptor, static_cast<uint32_t>(w.compressed));
            putLE32(descriptor, static_cast<uint32_t>(w.size));
        }
        put(descriptor);
    }
    members_.push_back(w);
}

// Must be the last call, as it closes the file. It writes the directory, then the ZIP64 end
// record, its locator and the ordinary end record, whether or not the archive is large enough to
// need ZIP64.
void SparseZip64Writer::finish() {
    const uint64_t directoryOffset = position_;
    for (const Written& w : members_) {
        const bool force = w.spec.forceZip64;
        const bool bigSize = force || needs64(w.size);
        const bool bigOffset = force || needs64(w.offset);
        std::vector<uint64_t> values;
        // Values go in only when their 32-bit field is marked, because a reader counts on that to
        // tell them apart. A small member beyond 4 GB has only its offset here and keeps its sizes
        // in the header.
        if (bigSize) values = {w.size, w.compressed};
        if (bigOffset) values.push_back(w.offset);
        std::vector<uint8_t> extra = w.spec.centralExtra.value_or(
            values.empty() ? std::vector<uint8_t>() : zip64Field(values));
        std::vector<uint8_t> header;
        putLE32(header, kCentralHeaderSignature);
        putLE16(header, 0x0300 | kZip64VersionNeeded);  // made on Unix
        putLE16(header, values.empty() ? 10 : kZip64VersionNeeded);
        putLE16(header, w.spec.dataDescriptor ? kFlagDataDescriptor : 0);
        putLE16(header, w.spec.deflated ? 8 : 0);
        putLE16(header, dosTime(12, 34, 56));
        putLE16(header, dosDate(2021, 6, 15));
        putLE32(header, w.crc);
        putLE32(header, field32(w.compressed, bigSize));
        putLE32(header, field32(w.size, bigSize));
        putLE16(header, lengthField(w.spec.name.size(), "name"));
        putLE16(header, lengthField(extra.size(), "extra field"));
        putLE16(header, 0);  // comment
        putLE16(header, 0);  // disk
        putLE16(header, 0);  // internal attributes
        // The upper 16 bits hold the Unix mode: a regular file with permissions 644.
        putLE32(header, 0100644u << 16);
        putLE32(header, field32(w.offset, bigOffset));
        putText(header, w.spec.name);
        putBytes(header, extra);
        put(header);
    }
    const uint64_t directorySize = position_ - directoryOffset;
    const uint64_t count = members_.size();
    // Taken before the end records are written, so it is the offset of the ZIP64 end record that
    // opens the buffer below. The locator points back to it.
    const uint64_t zip64End = position_;
    std::vector<uint8_t> end;
    putLE32(end, kZip64EndSignature);
    // The record has 56 bytes, and its signature and this 8-byte field are not counted: 56 - 12 =
    // 44.
    putLE64(end, 44);  // the record's size after this field
    putLE16(end, 0x0300 | kZip64VersionNeeded);
    putLE16(end, kZip64VersionNeeded);
    putLE32(end, 0);
    putLE32(end, 0);
    putLE64(end, count);
    putLE64(end, count);
    putLE64(end, directorySize);
    putLE64(end, directoryOffset);
    putLE32(end, kZip64LocatorSignature);
    putLE32(end, 0);
    putLE64(end, zip64End);
    putLE32(end, 1);
    putLE32(end, kEndRecordSignature);
    putLE16(end, 0);
    putLE16(end, 0);
    // As with the 32-bit fields, 65535 entries already need the marker, since that number cannot
    // be told apart from it.
    const uint16_t count16 = count >= kMarker16 ? kMarker16 : static_cast<uint16_t>(count);
    putLE16(end, count16);
    putLE16(end, count16);
    putLE32(end, field32(directorySize, needs64(directorySize)));
    putLE32(end, field32(directoryOffset, needs64(directoryOffset)));
    putLE16(end, 0);
    put(end);
    if (std::fclose(file_) != 0) {
        // fclose gives up the stream even when it fails, so the pointer is cleared before the
        // throw to keep the destructor from closing it again.
        file_ = nullptr;
        throw std::runtime_error("close failed");
    }
    file_ = nullptr;
}

}  // namespace zipex_test
