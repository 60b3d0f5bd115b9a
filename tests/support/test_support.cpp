// Checks the test support itself: archives from the builder must be read by real ZIP tools,
// every override must land in its field, and the helpers must do what tests rely on.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "test_files.h"
#include "tools.h"
#include "zip_crypto.h"
#include "zlib_codec.h"

using namespace zipex_test;

namespace {

// Builds repeatable, compressible data by cycling through a 44-character phrase and shifting the
// letters by 0, 1 or 2 as the index passes each multiple of 997. Byte 0 is 't'; byte 997 takes
// phrase index 997 % 44 = 29, 'r', and adds 1, giving 's'. The same size gives the same bytes, so
// tests can compare contents without a stored copy. Size 0 gives an empty vector.
std::vector<uint8_t> sampleText(size_t size) {
    std::vector<uint8_t> out;
    const std::string words = "the quick brown fox jumps over the lazy dog ";
    while (out.size() < size) {
        out.push_back(static_cast<uint8_t>(words[out.size() % words.size()] +
                                           (out.size() / 997) % 3));
    }
    return out;
}

// Fills in name, data and method and leaves the remaining fields at their MemberSpec defaults,
// which tests then change one at a time. Method 0 stores the data and 8 deflates it.
MemberSpec member(const std::string& name, const std::vector<uint8_t>& data,
                  uint16_t method = 0) {
    MemberSpec m;
    m.name = name;
    m.data = data;
    m.method = method;
    return m;
}

// Extracts archive into folder with Python's zipfile, which checks every CRC-32 as it reads.
int pythonExtract(const std::string& archive, const std::string& folder,
                  const std::string& password) {
    // With python3 -c, sys.argv[0] is "-c", so the archive, the folder and the password arrive as
    // arguments 1 to 3. The script reads all three without a check, so a password must be passed
    // even for an archive that has no encrypted member.
    const std::string script =
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1]) as z:\n"
        "    z.extractall(sys.argv[2], pwd=sys.argv[3].encode())\n";
    // An exception in the script, such as a wrong CRC-32, becomes a non-zero exit code. The
    // traceback is dropped because some callers expect the failure.
    return runCommand("python3 -c " + shellQuote(script) + " " + shellQuote(archive) + " " +
                      shellQuote(folder) + " " + shellQuote(password) + " 2>/dev/null");
}

// The name is a relative path with '/' between components, the form listFiles returns, so the two
// can be compared as text.
struct ExpectedFile {
    std::string name;
    std::vector<uint8_t> data;
};

// Compares the whole set of regular files first and their contents second, so a file too many
// fails as surely as a missing one. Folders are not checked, since listFiles leaves them out. The
// order of the expected files does not matter.
void expectFolderHolds(const std::string& folder, const std::vector<ExpectedFile>& files) {
    std::vector<std::string> names;
    for (const ExpectedFile& f : files) {
        names.push_back(f.name);
    }
    std::sort(names.begin(), names.end());
    // Fatal, because readFile below would throw on a missing file. An ASSERT in a helper returns
    // from the helper alone: the calling test is marked as failed but goes on.
    ASSERT_EQ(listFiles(folder), names);
    for (const ExpectedFile& f : files) {
        EXPECT_EQ(readFile(joinPath(folder, f.name)), f.data) << f.name;
    }
}

// One archive with every kind of member the builder makes, honest headers throughout.
class ToolsReadBuilderArchives : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so every test gets its own folder and a freshly built
    // archive. A skip here also keeps the test body from running, which matters because archive_
    // would still be empty.
    void SetUp() override {
        if (!haveTool("unzip") || !haveTool("python3")) {
            GTEST_SKIP() << "unzip or python3 not installed";
        }
        const std::vector<uint8_t> text = sampleText(70000);
        // The members below take their data from this list by index (1, 3, 4 and 5), so a new
        // entry in the middle would shift them to the wrong contents. The archive's folder entry
        // "docs/" has no place here, because the list is compared with regular files.
        files_ = {{"deflated.txt", text},
                  {"docs/stored.txt", bytesOf("stored content\n")},
                  {"empty.txt", {}},
                  {"secret/deflated.bin", sampleText(5000)},
                  {"secret/stored.txt", bytesOf("stored and encrypted\n")},
                  {"secret/streamed.bin", sampleText(3000)}};
        ArchiveBuilder b;
        b.add(member("docs/stored.txt", files_[1].data));
        b.add(member("deflated.txt", text, 8));
        b.add(member("empty.txt", {}));
        // A folder is a member without data whose name ends in '/'; the DOS directory attribute
        // says the same in the central directory.
        MemberSpec folder = member("docs/", {});
        folder.externalAttributes = kDosDirectory;
        b.add(folder);
        // No check byte is set here, so the builder derives it from the CRC-32, which is what
        // readers expect when bit 3 is clear.
        MemberSpec secretStored = member("secret/stored.txt", files_[4].data);
        secretStored.password = "pw";
        b.add(secretStored);
        MemberSpec secretDeflated = member("secret/deflated.bin", files_[3].data, 8);
        secretDeflated.password = "pw";
        secretDeflated.deflateLevel = 9;
        b.add(secretDeflated);
        // With bit 3 set, Info-ZIP unzip and Python check the high byte of the DOS time.
        MemberSpec streamed = member("secret/streamed.bin", files_[5].data, 8);
        streamed.password = "pw";
        streamed.dataDescriptor = true;
        // Replaces the check byte that would come from the CRC-32. The default stamp 12:34:56 is
        // 12 << 11 | 34 << 5 | 28 = 0x645C, so the byte is 0x64. It is computed once: a later
        // change of dosTime would leave it stale.
        streamed.checkByte = static_cast<uint8_t>(streamed.dosTime >> 8);
        b.add(streamed);
        archive_ = dir_.file("all.zip");
        writeArchive(archive_, b.build());
    }

    // Holds the archive and the folders the tools extract into; all of it goes when the fixture is
    // destroyed.
    TempDir dir_;
    std::string archive_;
    std::vector<ExpectedFile> files_;
};

// unzip -t decompresses the members in memory and compares their CRC-32 without writing files. The
// password is used for the encrypted members and has no effect on the others, so one command
// covers both kinds.
TEST_F(ToolsReadBuilderArchives, UnzipTestsEveryMember) {
    EXPECT_EQ(runCommand("unzip -tqq -P pw " + shellQuote(archive_)), 0);
}

// Covers what the -t run cannot: names, folders and time stamps on disk. DOS time counts in steps
// of two seconds, so the exact comparison below works because 56 is even.
TEST_F(ToolsReadBuilderArchives, UnzipExtractsContentsAndTimes) {
    const std::string out = dir_.file("unzip");
    ASSERT_EQ(runCommand("unzip -qq -P pw " + shellQuote(archive_) + " -d " + shellQuote(out)),
              0);
    expectFolderHolds(out, files_);
    // unzip sets the DOS time stamp as local time, which is how fileModifiedLocal reads it.
    EXPECT_EQ(fileModifiedLocal(joinPath(out, "deflated.txt")),
              (LocalTime{2021, 6, 15, 12, 34, 56}));
}

// A second reader, independent of unzip, so that a mistake in the builder which one tool tolerates
// can still be caught by the other.
TEST_F(ToolsReadBuilderArchives, PythonZipfileExtractsEveryMember) {
    const std::string out = dir_.file("python");
    ASSERT_EQ(pythonExtract(archive_, out, "pw"), 0);
    expectFolderHolds(out, files_);
}

// The counterpart of the tests above: their zero exit codes mean something only if the same
// commands fail on a bad archive.
TEST_F(ToolsReadBuilderArchives, ToolsRejectWrongCrcAndWrongPassword) {
    ArchiveBuilder b;
    MemberSpec m = member("a.txt", bytesOf("abc"), 8);
    // Flips the lowest bit of the right value. The deflate stream stays intact, so the CRC-32
    // comparison is the one thing that can fail.
    m.crc = crc32Of(m.data) ^ 1;
    b.add(m);
    const std::string bad = dir_.file("bad.zip");
    writeArchive(bad, b.build());
    EXPECT_NE(runCommand("unzip -tqq " + shellQuote(bad) + " >/dev/null 2>&1"), 0);
    EXPECT_NE(pythonExtract(bad, dir_.file("bad"), ""), 0);
    EXPECT_NE(runCommand("unzip -tqq -P wrong " + shellQuote(archive_) + " >/dev/null 2>&1"), 0);
}

// The computed fields of an encrypted deflated member, checked by undoing each layer.
TEST(ArchiveBuilder, EncryptedMemberDecryptsToCheckByteAndDeflateStream) {
    const std::vector<uint8_t> data = sampleText(20000);
    MemberSpec m = member("x.bin", data, 8);
    m.password = "secret";
    ArchiveLayout layout;
    // The member "first" comes ahead so that the one under test has a local header offset other
    // than 0, which a field left at zero could not match. build fills layout with the positions,
    // in the order the members were added.
    const std::vector<uint8_t> zip = ArchiveBuilder().add(member("first", {1, 2})).add(m).build(
        &layout);
    const MemberLayout& at = layout.members[1];
    const size_t central = at.centralHeader;
    const uint32_t crc = crc32Of(data);
    EXPECT_EQ(readLE32(zip, central + central_field::kCrc), crc);
    EXPECT_EQ(readLE16(zip, central + central_field::kFlags), kFlagEncrypted);
    EXPECT_EQ(readLE32(zip, central + central_field::kLocalHeaderOffset), at.localHeader);
    // The compressed size in both headers counts the encryption header as well as the deflate
    // stream, as the last check of this test confirms.
    EXPECT_EQ(readLE32(zip, central + central_field::kCompressedSize), at.dataSize);
    EXPECT_EQ(readLE32(zip, at.localHeader + local_field::kCompressedSize), at.dataSize);

    // The encryption header has to be decrypted together with the data: the cipher's keys depend
    // on the bytes already processed, so starting at the deflate stream would give garbage.
    const std::vector<uint8_t> plain =
        decryptMember({zip.begin() + at.data, zip.begin() + at.data + at.dataSize}, "secret");
    // The last byte of the encryption header is the check byte, here the top byte of the CRC-32: a
    // CRC of 0xCBF43926 would give 0xCB.
    EXPECT_EQ(plain[kEncryptionHeaderSize - 1], crc >> 24);
    size_t used = 0;
    const auto inflated = inflateRaw({plain.begin() + kEncryptionHeaderSize, plain.end()}, &used);
    // Fatal, since the optional is dereferenced next.
    ASSERT_TRUE(inflated.has_value());
    EXPECT_EQ(*inflated, data);
    // inflateRaw reports how much input the stream took. Together with the encryption header it
    // must fill the member exactly, which rules out stray bytes after the stream.
    EXPECT_EQ(used + kEncryptionHeaderSize, at.dataSize);
}

// The single member starts at offset 0, so the local field offsets index the archive directly. Its
// CRC-32 and sizes are zero there and follow the data instead.
TEST(ArchiveBuilder, DataDescriptorFollowsDataAndLocalSizesAreZero) {
    MemberSpec m = member("d.txt", bytesOf("described"));
    m.dataDescriptor = true;
    ArchiveLayout layout;
    const std::vector<uint8_t> zip = ArchiveBuilder().add(m).build(&layout);
    const MemberLayout& at = layout.members[0];
    EXPECT_EQ(readLE16(zip, local_field::kFlags), kFlagDataDescriptor);
    EXPECT_EQ(readLE32(zip, local_field::kCrc), 0u);
    EXPECT_EQ(readLE32(zip, local_field::kCompressedSize), 0u);
    // "described" is stored, so its 9 bytes take 9 bytes in the archive. The descriptor is then
    // four 32-bit values: signature, CRC-32, compressed size and uncompressed size, at 0, 4, 8 and
    // 12. The central directory follows 16 bytes after its start.
    ASSERT_EQ(at.descriptor, at.data + 9);
    EXPECT_EQ(readLE32(zip, at.descriptor), kDataDescriptorSignature);
    EXPECT_EQ(readLE32(zip, at.descriptor + 4), crc32Of(m.data));
    EXPECT_EQ(readLE32(zip, at.descriptor + 8), 9u);
    EXPECT_EQ(readLE32(zip, at.descriptor + 12), 9u);
    EXPECT_EQ(layout.centralDirectory, at.descriptor + 16);
}

// Names the record whose start an OverrideCase's offset is counted from.
enum class Record { Local, Central, Descriptor, End };

// One row of the table below: set changes the specs, then width bytes at offset within record must
// read as expected. A width of 2 reads 16 bits and any other value reads 32. The label becomes
// part of the test's name, so it must be unique and made of letters and digits.
struct OverrideCase {
    const char* label;
    std::function<void(MemberSpec&, EndRecordSpec&)> set;
    Record record;
    size_t offset;
    int width;
    uint32_t expected;
};

class OverrideLands : public ::testing::TestWithParam<OverrideCase> {};

TEST_P(OverrideLands, AtItsOffset) {
    const OverrideCase& c = GetParam();
    MemberSpec m = member("name.txt", bytesOf("payload"));
    // A descriptor is written just for the cases that look into one; for the others at.descriptor
    // must not be used. This comes before c.set, so a case has the last word on the fields.
    m.dataDescriptor = c.record == Record::Descriptor;
    EndRecordSpec end;
    c.set(m, end);
    ArchiveLayout layout;
    // A first member moves the one under test away from offset 0.
    const std::vector<uint8_t> zip =
        ArchiveBuilder().add(member("0", {0})).add(m).setEndRecord(end).build(&layout);
    const MemberLayout& at = layout.members[1];
    size_t base = 0;
    switch (c.record) {
        case Record::Local: base = at.localHeader; break;
        case Record::Central: base = at.centralHeader; break;
        case Record::Descriptor: base = at.descriptor; break;
        case Record::End: base = layout.endRecord; break;
    }
    // The 16-bit value is widened without sign, so 0xFFFF compares as 65535.
    const uint32_t got =
        c.width == 2 ? readLE16(zip, base + c.offset) : readLE32(zip, base + c.offset);
    EXPECT_EQ(got, c.expected);
}

using M = MemberSpec;
using E = EndRecordSpec;
namespace lf = local_field;
namespace cf = central_field;
namespace ef = end_field;

// Rows named Common set a value on the member itself and look for it in one of the headers; rows
// named Default change nothing and check the computed value. DefaultLocalOffset expects 30 + 1 + 1
// = 32: the first member's header, its one-letter name and its one data byte. CentralExternal
// expects 0x10 | 0x02 = 0x12. LocalExtraBytes, CentralComment and EndComment supply real bytes and
// expect the length counted from them, while the Length rows write a number that the bytes do not
// match.
INSTANTIATE_TEST_SUITE_P(
    Fields, OverrideLands,
    ::testing::Values(
        OverrideCase{"LocalSignature", [](M& m, E&) { m.local.signature = 0x11223344; },
                     Record::Local, lf::kSignature, 4, 0x11223344},
        OverrideCase{"LocalVersion", [](M& m, E&) { m.local.versionNeeded = 0x3F; },
                     Record::Local, lf::kVersionNeeded, 2, 0x3F},
        OverrideCase{"LocalFlags", [](M& m, E&) { m.local.flags = 0x0806; }, Record::Local,
                     lf::kFlags, 2, 0x0806},
        OverrideCase{"LocalMethod", [](M& m, E&) { m.local.method = 99; }, Record::Local,
                     lf::kMethod, 2, 99},
        OverrideCase{"LocalTime", [](M& m, E&) { m.local.dosTime = 0xBEEF; }, Record::Local,
                     lf::kTime, 2, 0xBEEF},
        OverrideCase{"LocalDate", [](M& m, E&) { m.local.dosDate = 0xCAFE; }, Record::Local,
                     lf::kDate, 2, 0xCAFE},
        OverrideCase{"LocalCrc", [](M& m, E&) { m.local.crc = 0xDEADBEEF; }, Record::Local,
                     lf::kCrc, 4, 0xDEADBEEF},
        OverrideCase{"LocalCompressed", [](M& m, E&) { m.local.compressedSize = 0x8000F000; },
                     Record::Local, lf::kCompressedSize, 4, 0x8000F000},
        OverrideCase{"LocalUncompressed",
                     [](M& m, E&) { m.local.uncompressedSize = 0xFFFFFFFF; }, Record::Local,
                     lf::kUncompressedSize, 4, 0xFFFFFFFF},
        OverrideCase{"LocalNameLength", [](M& m, E&) { m.local.nameLength = 0xFFFF; },
                     Record::Local, lf::kNameLength, 2, 0xFFFF},
        OverrideCase{"LocalExtraLength", [](M& m, E&) { m.local.extraLength = 7; },
                     Record::Local, lf::kExtraLength, 2, 7},
        OverrideCase{"LocalExtraBytes", [](M& m, E&) { m.localExtra = {1, 2, 3}; },
                     Record::Local, lf::kExtraLength, 2, 3},
        OverrideCase{"CommonCrcInLocal", [](M& m, E&) { m.crc = 0x01020304; }, Record::Local,
                     lf::kCrc, 4, 0x01020304},
        OverrideCase{"CommonSizeInCentral", [](M& m, E&) { m.compressedSize = 0x7FFF; },
                     Record::Central, cf::kCompressedSize, 4, 0x7FFF},
        OverrideCase{"CentralSignature", [](M& m, E&) { m.central.signature = 0x08074b50; },
                     Record::Central, cf::kSignature, 4, 0x08074b50},
        OverrideCase{"CentralMadeBy", [](M& m, E&) { m.versionMadeBy = 0x0314; },
                     Record::Central, cf::kVersionMadeBy, 2, 0x0314},
        OverrideCase{"CentralVersion", [](M& m, E&) { m.central.versionNeeded = 45; },
                     Record::Central, cf::kVersionNeeded, 2, 45},
        OverrideCase{"CentralFlags", [](M& m, E&) { m.central.flags = 0x0007; },
                     Record::Central, cf::kFlags, 2, 0x0007},
        OverrideCase{"CentralMethod", [](M& m, E&) { m.central.method = 6; }, Record::Central,
                     cf::kMethod, 2, 6},
        OverrideCase{"CentralTime", [](M& m, E&) { m.central.dosTime = 0x1234; },
                     Record::Central, cf::kTime, 2, 0x1234},
        OverrideCase{"CentralDate", [](M& m, E&) { m.central.dosDate = 0x4321; },
                     Record::Central, cf::kDate, 2, 0x4321},
        OverrideCase{"CentralCrc", [](M& m, E&) { m.central.crc = 0xA5A5A5A5; },
                     Record::Central, cf::kCrc, 4, 0xA5A5A5A5},
        OverrideCase{"CentralCompressed", [](M& m, E&) { m.central.compressedSize = 1; },
                     Record::Central, cf::kCompressedSize, 4, 1},
        OverrideCase{"CentralUncompressed",
                     [](M& m, E&) { m.central.uncompressedSize = 0x80000000; },
                     Record::Central, cf::kUncompressedSize, 4, 0x80000000},
        OverrideCase{"CentralNameLength", [](M& m, E&) { m.central.nameLength = 300; },
                     Record::Central, cf::kNameLength, 2, 300},
        OverrideCase{"CentralExtraLength", [](M& m, E&) { m.central.extraLength = 9; },
                     Record::Central, cf::kExtraLength, 2, 9},
        OverrideCase{"CentralComment", [](M& m, E&) { m.comment = "hello"; }, Record::Central,
                     cf::kCommentLength, 2, 5},
        OverrideCase{"CentralCommentLength", [](M& m, E&) { m.central.commentLength = 40000; },
                     Record::Central, cf::kCommentLength, 2, 40000},
        OverrideCase{"CentralDisk", [](M& m, E&) { m.central.diskNumberStart = 3; },
                     Record::Central, cf::kDiskNumberStart, 2, 3},
        OverrideCase{"CentralInternal", [](M& m, E&) { m.internalAttributes = 1; },
                     Record::Central, cf::kInternalAttributes, 2, 1},
        OverrideCase{"CentralExternal",
                     [](M& m, E&) { m.externalAttributes = kDosDirectory | kDosHidden; },
                     Record::Central, cf::kExternalAttributes, 4, 0x12},
        OverrideCase{"CentralLocalOffset",
                     [](M& m, E&) { m.central.localHeaderOffset = 0xFFFFFFF0; },
                     Record::Central, cf::kLocalHeaderOffset, 4, 0xFFFFFFF0},
        OverrideCase{"DefaultLocalOffset", [](M&, E&) {}, Record::Central,
                     cf::kLocalHeaderOffset, 4, kLocalHeaderSize + 1 + 1},
        OverrideCase{"DescriptorCrc", [](M& m, E&) { m.descriptor.crc = 0x55AA55AA; },
                     Record::Descriptor, 4, 4, 0x55AA55AA},
        OverrideCase{"DescriptorSize", [](M& m, E&) { m.descriptor.compressedSize = 1234; },
                     Record::Descriptor, 8, 4, 1234},
        OverrideCase{"EndSignature", [](M&, E& e) { e.signature = 0x06064b50; }, Record::End,
                     ef::kSignature, 4, 0x06064b50},
        OverrideCase{"EndDisk", [](M&, E& e) { e.diskNumber = 2; }, Record::End,
                     ef::kDiskNumber, 2, 2},
        OverrideCase{"EndEntries", [](M&, E& e) { e.totalEntries = 0xFFFF; }, Record::End,
                     ef::kTotalEntries, 2, 0xFFFF},
        OverrideCase{"EndDefaultEntries", [](M&, E&) {}, Record::End, ef::kEntriesOnDisk, 2, 2},
        OverrideCase{"EndDirectorySize", [](M&, E& e) { e.centralDirectorySize = 0; },
                     Record::End, ef::kCentralDirectorySize, 4, 0},
        OverrideCase{"EndDirectoryOffset", [](M&, E& e) { e.centralDirectoryOffset = 77; },
                     Record::End, ef::kCentralDirectoryOffset, 4, 77},
        OverrideCase{"EndComment", [](M&, E& e) { e.comment = "archive"; }, Record::End,
                     ef::kCommentLength, 2, 7}),
    [](const ::testing::TestParamInfo<OverrideCase>& info) { return info.param.label; });

// The local override changes that header alone, and its length field follows the new name (9
// bytes), while the central entry keeps the member's own name (11 bytes).
TEST(ArchiveBuilder, OverriddenNamesReplaceTheBytesOfEachHeader) {
    MemberSpec m = member("central.txt", bytesOf("x"));
    m.local.name = "local.txt";
    ArchiveLayout layout;
    const std::vector<uint8_t> zip = ArchiveBuilder().add(m).build(&layout);
    // Both ends must lie inside zip, since the pointers are not checked. A name starts right after
    // the fixed part of its header.
    const auto text = [&](size_t at, size_t n) { return std::string(&zip[at], &zip[at] + n); };
    EXPECT_EQ(text(kLocalHeaderSize, 9), "local.txt");
    EXPECT_EQ(readLE16(zip, local_field::kNameLength), 9);
    EXPECT_EQ(text(layout.members[0].centralHeader + kCentralHeaderSize, 11), "central.txt");
}

TEST(ArchiveBuilder, RawBytesTrailingGarbageTruncationAndMissingRecords) {
    const std::vector<uint8_t> prefix = bytesOf("MZ\x90");
    const std::vector<uint8_t> unknown = bytesOf("PK\x05\x05");
    // The hidden member has a local header but no central entry, and the orphan has the reverse.
    // The layout marks the half that was not written with kAbsent, which must not be used as an
    // offset.
    MemberSpec hidden = member("unlisted", bytesOf("u"));
    hidden.writeCentral = false;
    MemberSpec orphan = member("orphan", {});
    orphan.writeLocal = false;
    ArchiveLayout layout;
    const std::vector<uint8_t> zip = ArchiveBuilder()
                                         .addRawBytes(prefix)
                                         .add(member("a", bytesOf("A")))
                                         .add(hidden)
                                         .add(orphan)
                                         .addCentralRawBytes(unknown)
                                         .appendTrailing(bytesOf("junk"))
                                         .build(&layout);
    EXPECT_EQ(std::vector<uint8_t>(zip.begin(), zip.begin() + 3), prefix);
    EXPECT_EQ(readLE32(zip, 3), kLocalHeaderSignature);
    // Offsets count from the start of the file, so the three prefix bytes move the first local
    // header from 0 to 3.
    EXPECT_EQ(readLE32(zip, layout.members[0].centralHeader + central_field::kLocalHeaderOffset),
              3u);
    EXPECT_EQ(layout.members[1].centralHeader, kAbsent);
    EXPECT_EQ(layout.members[2].localHeader, kAbsent);
    // The orphan's entry points where its local header would have been: the directory.
    EXPECT_EQ(readLE32(zip, layout.members[2].centralHeader + central_field::kLocalHeaderOffset),
              layout.centralDirectory);
    // The raw bytes come after the last central entry, 6 bytes past its fixed part because
    // "orphan" has six letters. "PK\x05\x05" read as a little-endian number is 0x05054b50.
    EXPECT_EQ(readLE32(zip, layout.members[2].centralHeader + kCentralHeaderSize + 6),
              0x05054b50u);
    // Counts the central entries of "a" and "orphan"; neither the hidden member nor the raw bytes
    // add to it.
    EXPECT_EQ(readLE16(zip, layout.endRecord + end_field::kTotalEntries), 2);
    EXPECT_EQ(textOf({zip.end() - 4, zip.end()}), "junk");
    EXPECT_EQ(zip.size(), layout.endRecord + kEndRecordSize + 4);

    ArchiveLayout cutLayout;
    // Uncut, these records would take 30 + 1 + 1 bytes for the member and 46 + 1 for its entry, 79
    // in all. The cut at 40 falls 8 bytes into the central header.
    const std::vector<uint8_t> cut =
        ArchiveBuilder().add(member("a", bytesOf("A"))).omitEndRecord().truncateAt(40).build(
            &cutLayout);
    EXPECT_EQ(cut.size(), 40u);
    EXPECT_EQ(cutLayout.endRecord, kAbsent);
    // Without data, end record or cut, the size is 30 + 1 + 46 + 1 = 78, so omitting the end
    // record leaves nothing in its place.
    EXPECT_EQ(ArchiveBuilder().add(member("a", {})).omitEndRecord().build().size(),
              kLocalHeaderSize + 1 + kCentralHeaderSize + 1);
}

// The builder has no compressor for method 1 and throws instead of writing wrong data. With
// rawCompressed given, dataSize comes from those bytes and the uncompressed size from data; both
// happen to be 3 here.
TEST(ArchiveBuilder, OtherMethodsNeedTheirCompressedBytes) {
    MemberSpec m = member("shrunk", bytesOf("abc"), 1);
    EXPECT_THROW(ArchiveBuilder().add(m).build(), std::invalid_argument);
    m.rawCompressed = std::vector<uint8_t>{0x61, 0xC4, 0x04};
    ArchiveLayout layout;
    const std::vector<uint8_t> zip = ArchiveBuilder().add(m).build(&layout);
    EXPECT_EQ(layout.members[0].dataSize, 3u);
    EXPECT_EQ(readLE32(zip, local_field::kUncompressedSize), 3u);
    EXPECT_EQ(readLE16(zip, local_field::kMethod), 1);
}

// Info-ZIP zip is an independent maker of encrypted members: our cipher must decrypt them.
// The CRC-32 of a run of zeros by combining, against zlib over the zeros themselves: lengths of
// every path through it, up to one past the longest run it combines (2^30 bytes).
TEST(SparseZip64Writer, CrcOfZerosIsTheCrcOfTheBytes) {
    // One mebibyte of zeros, fed to zlib repeatedly, so that the longest count does not need a
    // gibibyte of memory.
    const std::vector<uint8_t> block(1u << 20, 0);
    for (uint64_t count : {0ull, 1ull, 7ull, 4096ull, (1ull << 20) + 3, (1ull << 30) + 5}) {
        SCOPED_TRACE(count);
        // zlib's way to get the starting value. For count 0 the loop does not run and this value
        // is the expected result.
        uLong crc = crc32(0L, Z_NULL, 0);
        for (uint64_t left = count; left > 0;) {
            // Takes a full block or what is left: for 2^30 + 5 that is 1024 blocks and then 5
            // bytes. The minimum also keeps the value within uInt and the read within block.
            const uInt n = static_cast<uInt>(std::min<uint64_t>(left, block.size()));
            crc = crc32(crc, block.data(), n);
            left -= n;
        }
        EXPECT_EQ(crc32OfZeros(count), static_cast<uint32_t>(crc));
    }
}

// A small archive of the sparse writer, ZIP64 fields forced on every member, with and without
// a data descriptor: unzip tests every member and Python's zipfile reads them back.
TEST(SparseZip64Writer, ToolsReadItsArchives) {
    TempDir dir;
    const std::string path = dir.file("small64.zip");
    SparseZip64Writer writer(path);
    // This member is described by a count of zeros instead of data; the second one brings real
    // bytes, so both sources are covered.
    Zip64MemberSpec zeros;
    zeros.name = "zeros.bin";
    zeros.zeros = 100000;
    zeros.forceZip64 = true;
    writer.add(zeros);
    Zip64MemberSpec text;
    text.name = "text.txt";
    text.data = bytesOf("some text\n");
    text.forceZip64 = true;
    text.dataDescriptor = true;
    writer.add(text);
    // The archive has to be finished before a tool opens it.
    writer.finish();
    // The skip comes after the writing, so the writer runs even on a machine without the tools.
    if (!toolsAvailable() || !haveTool("unzip") || !haveTool("python3"))
        GTEST_SKIP() << "unzip and python3 are needed";
    EXPECT_EQ(runCommand("unzip -tqq " + shellQuote(path)), 0);
    // The script stands in double quotes for the shell, so its Python strings use single quotes,
    // and it must not contain '$' or backquotes.
    const CommandOutput python = runCommandCapture(
        "python3 -c \"import sys,zipfile\n"
        "z=zipfile.ZipFile(sys.argv[1])\n"
        "print(len(z.read('zeros.bin')), z.read('text.txt'))\" " + shellQuote(path));
    EXPECT_EQ(python.exitCode, 0);
    // Python prints bytes in their source form: the newline in the text shows as a backslash and
    // an n, and the real newline at the end is print's own.
    EXPECT_EQ(python.output, "100000 b'some text\\n'\n");
}

TEST(ZipCrypto, DecryptsInfoZipMembersAndShowsTheirDescriptors) {
    TempDir dir;
    const std::vector<uint8_t> content = sampleText(1000);
    writeFile(dir.file("in/p.txt"), content);
    // -0 stores the content, so that after decryption it can be compared directly, without
    // inflating.
    const auto archive = makeZipArchive(dir.file("in"), {"-0", "-P", "pw"});
    if (!archive) {
        GTEST_SKIP() << "zip not installed";
    }
    const std::vector<uint8_t> zip = readFile(*archive);
    // The data starts after the name and the extra field, whose lengths are read from the header
    // because zip may add an extra field of its own.
    const size_t data =
        kLocalHeaderSize + readLE16(zip, local_field::kNameLength) +
        readLE16(zip, local_field::kExtraLength);
    const size_t size = readLE32(zip, local_field::kCompressedSize);
    // 1000 bytes of content and 12 of encryption header make 1012. Fatal, because the reads and
    // iterators below rely on this size.
    ASSERT_EQ(size, content.size() + kEncryptionHeaderSize);
    // Bit 0 (encrypted) and bit 3 (data descriptor) together are 0x01 + 0x08 = 0x09; other flags
    // are ignored.
    EXPECT_EQ(readLE16(zip, local_field::kFlags) & 0x09, 0x09);
    EXPECT_EQ(readLE32(zip, data + size), kDataDescriptorSignature);
    const std::vector<uint8_t> plain =
        decryptMember({zip.begin() + data, zip.begin() + data + size}, "pw");
    // With bit 3 set, the check byte is the high byte of the DOS time and not of the CRC-32, the
    // same rule the fixture applies to its streamed member.
    EXPECT_EQ(plain[kEncryptionHeaderSize - 1], readLE16(zip, local_field::kTime) >> 8);
    EXPECT_EQ(std::vector<uint8_t>(plain.begin() + kEncryptionHeaderSize, plain.end()), content);
}

// Both directions work in place and update the keys from the plain byte, so after the same data
// the two key states must be equal. A decryption that fed the cipher byte back would drift away
// after the first byte.
TEST(ZipCrypto, EncryptionAndDecryptionAdvanceTheKeysAlike) {
    const std::vector<uint8_t> data = sampleText(300);
    ZipCryptoKeys encrypting("key"), decrypting("key");
    std::vector<uint8_t> bytes = data;
    encrypting.encrypt(bytes);
    EXPECT_NE(bytes, data);
    decrypting.decrypt(bytes);
    EXPECT_EQ(bytes, data);
    EXPECT_EQ(encrypting.key0(), decrypting.key0());
    EXPECT_EQ(encrypting.key1(), decrypting.key1());
    EXPECT_EQ(encrypting.key2(), decrypting.key2());
    EXPECT_EQ(ZipCryptoKeys("").key0(), 0x12345678u);
}

// Every level and strategy round-trips, and the first block type shows the parameters took.
TEST(ZlibCodec, EveryLevelAndStrategyRoundTrips) {
    const std::vector<uint8_t> data = sampleText(40000);
    for (int level = 0; level <= 9; ++level) {
        for (const int strategy : kDeflateStrategies) {
            const std::vector<uint8_t> stream = deflateRaw(data, level, strategy);
            // An empty optional never equals a vector, so a stream that fails to inflate fails
            // here too.
            EXPECT_EQ(inflateRaw(stream), data) << level << "/" << strategy;
            // In a raw deflate stream, bit 0 of the first byte marks the last block and bits 1 and
            // 2 hold the type: 0 stored, 1 fixed codes, 2 dynamic codes. A first byte of 0x03
            // gives (3 >> 1) & 3 = 1.
            const int blockType = (stream[0] >> 1) & 3;
            // Tested before the strategy, because level 0 stores the data even with Z_FIXED. For
            // the remaining combinations zlib picks the type from the data, so none is expected.
            if (level == 0) {
                EXPECT_EQ(blockType, 0) << strategy;
            } else if (strategy == Z_FIXED) {
                EXPECT_EQ(blockType, 1) << level;
            }
        }
    }
    const std::vector<uint8_t> stream = deflateRaw(data);
    // A stream cut before its end must give nullopt, not the part that could be inflated.
    EXPECT_FALSE(inflateRaw({stream.begin(), stream.end() - 5}).has_value());
    // The standard check value of CRC-32 for the digits 1 to 9, independent of the code under
    // test.
    EXPECT_EQ(crc32Of(bytesOf("123456789")), 0xCBF43926u);
}

TEST(TestFiles, TempDirGoesWithReadOnlyContents) {
    // A copy of the path that outlives the TempDir, so the folder can be looked for after the
    // destructor has run.
    std::string kept;
    {
        TempDir dir;
        kept = dir.path();
        writeFile(dir.file("ro/deep/file.txt"), std::string("x"));
        writeFile(dir.file("top.txt"), std::string("y"));
        // The permissions are taken away after all the writing, the file's before its folder's. A
        // read-only folder is the harder case on Linux, where removing a file needs write
        // permission on the folder that holds it.
        setReadOnly(dir.file("ro/deep/file.txt"), true);
        setReadOnly(dir.file("ro/deep"), true);
        EXPECT_TRUE(isReadOnly(dir.file("ro/deep/file.txt")));
        EXPECT_EQ(listFiles(dir.path()), (std::vector<std::string>{"ro/deep/file.txt", "top.txt"}));
        EXPECT_EQ(listEntries(dir.path()),
                  (std::vector<std::string>{"ro/", "ro/deep/", "ro/deep/file.txt", "top.txt"}));
        EXPECT_EQ(readTextFile(dir.file("top.txt")), "y");
    }
    EXPECT_FALSE(folderExists(kept));
}

// Relative names resolve in the folder entered, and the folder before is current again after;
// a folder that cannot be entered fails the test and leaves the current folder alone.
TEST(TestFiles, CurrentFolderIsEnteredAndLeft) {
    TempDir dir;
    makeFolders(dir.file("inner"));
    const std::string before = currentFolder();
    ASSERT_FALSE(before.empty());
    {
        CurrentFolder inside(dir.file("inner"));
        ASSERT_TRUE(inside.entered());
        // Compares the folders themselves and not their spelling, which may differ when the path
        // to the temporary folder contains a link.
        EXPECT_TRUE(std::filesystem::equivalent(currentFolder(), dir.file("inner")));
        writeFile("here.txt", std::string("here"));
        {
            // ".." is resolved from inner, the folder entered just before. When up goes, inner
            // must be current again, not the folder the test started in; the bare "here.txt" below
            // checks that.
            CurrentFolder up("..");
            ASSERT_TRUE(up.entered());
            EXPECT_TRUE(fileExists(joinPath("inner", "here.txt")));
        }
        EXPECT_TRUE(fileExists("here.txt"));
    }
    EXPECT_EQ(currentFolder(), before);
    EXPECT_EQ(readTextFile(dir.file("inner/here.txt")), "here");

    // Starts as true so that the false expected below can come only from the object. The macro
    // catches the failure the constructor reports and requires exactly one, non-fatal, with the
    // given text in its message.
    bool entered = true;
    EXPECT_NONFATAL_FAILURE(
        {
            CurrentFolder missing(dir.file("missing"));
            entered = missing.entered();
        },
        "the current folder");
    EXPECT_FALSE(entered);
    EXPECT_EQ(currentFolder(), before);
}

// Everything below the folder becomes writable again, but on Linux what a link there leads to
// does not (Wine shows a Windows program a link to a file as that file).
TEST(TestFiles, MakeRemovableLeavesLinkTargetsAlone) {
    TempDir dir;
    writeFile(dir.file("tree/ro/file.txt"), std::string("x"));
    setReadOnly(dir.file("tree/ro/file.txt"), true);
    setReadOnly(dir.file("tree/ro"), true);
#ifndef _WIN32
    writeFile(dir.file("outside.txt"), std::string("y"));
    setReadOnly(dir.file("outside.txt"), true);
    // The target is relative to the link's own folder, tree, so it names outside.txt beside tree.
    // The link can still be created because only tree/ro was made read-only.
    ASSERT_TRUE(makeSymlink("../outside.txt", dir.file("tree/link")));
#endif
    makeRemovable(dir.file("tree"));
    EXPECT_FALSE(isReadOnly(dir.file("tree/ro")));
    EXPECT_FALSE(isReadOnly(dir.file("tree/ro/file.txt")));
#ifndef _WIN32
    EXPECT_TRUE(isReadOnly(dir.file("outside.txt")));
#endif
}

TEST(TestFiles, ModificationTimeIsLocalTime) {
    TempDir dir;
    // The two clock readings bracket the write, so the file's stamp can be checked without knowing
    // the exact moment.
    const std::time_t before = std::time(nullptr);
    writeFile(dir.file("now.txt"), std::string("now"));
    const std::time_t after = std::time(nullptr);
    const auto stamp = fileModifiedLocal(dir.file("now.txt"));
    ASSERT_TRUE(stamp.has_value());
    // Read back as local time, the stamp lies within the write: a time-zone slip would not.
    std::tm local{};
    // std::tm counts years from 1900 and months from 0, so June 2021 becomes 121 and 5.
    local.tm_year = stamp->year - 1900;
    local.tm_mon = stamp->month - 1;
    local.tm_mday = stamp->day;
    local.tm_hour = stamp->hour;
    local.tm_min = stamp->minute;
    local.tm_sec = stamp->second;
    // A negative value lets mktime work out whether daylight saving time applies; 0 would put
    // summer stamps an hour off.
    local.tm_isdst = -1;
    const std::time_t written = std::mktime(&local);
    // One second of slack on each side allows for rounding and for a file-system clock that lags
    // slightly behind std::time.
    EXPECT_GE(written, before - 1) << *stamp;
    EXPECT_LE(written, after + 1) << *stamp;
    // 2107 is the last year the format can hold, 1980 plus the 7-bit maximum 127. Seconds are
    // stored halved, so 59 becomes 29 and reads back as 58.
    EXPECT_EQ(localTimeFromDos(dosStamp(2107, 12, 31, 23, 59, 59)),
              (LocalTime{2107, 12, 31, 23, 59, 58}));
}

// The first check holds with or without the corpus, since both cases give nullopt; the second
// needs the corpus and is skipped without it.
TEST(TestFiles, CorpusFilesAreFoundInPlace) {
    EXPECT_FALSE(corpusFile("no-such-archive.zip").has_value());
    const auto readme = corpusFile("README.md");
    if (!readme) {
        GTEST_SKIP() << "legacy corpus absent";
    }
    EXPECT_NE(readTextFile(*readme).find("HWSHRINK.ZIP"), std::string::npos);
}

TEST(Tools, InfoZipRecursesIntoFolders) {
    TempDir dir;
    writeFile(dir.file("tree/a.txt"), std::string("a"));
    writeFile(dir.file("tree/sub/b.txt"), std::string("b"));
    const auto archive = makeZipArchive(dir.file("tree"), {"-r"});
    if (!archive || !haveTool("python3")) {
        GTEST_SKIP() << "zip or python3 not installed";
    }
    // The script stands in single quotes for the shell, so it must contain none itself. The star
    // makes print separate the names with spaces.
    const CommandOutput names = runCommandCapture(
        "python3 -c 'import sys,zipfile; print(*zipfile.ZipFile(sys.argv[1]).namelist())' " +
        shellQuote(*archive));
    EXPECT_EQ(names.exitCode, 0);
    // Names are relative to the folder that was packed, without a "tree/" in front, and the
    // subfolder has an entry of its own.
    EXPECT_EQ(names.output, "a.txt sub/ sub/b.txt\n");
    // runCommand must return the command's own exit code, not the raw wait status, which on Linux
    // would be 3 << 8 = 768.
    EXPECT_EQ(runCommand("exit 3"), 3);
}

}  // namespace
