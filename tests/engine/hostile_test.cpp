// Archives that are broken or hostile: each gives its result code, never a crash, an overrun
// or an endless walk, and nothing is written where it must not be.
#include <gtest/gtest.h>

#include <string>
#include <vector>


#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "base/records.h"
#include "engine/extract.h"
#include "engine/outcome.h"
#include "engine/output_path.h"
#include "harness.h"

using namespace zipex_test;

namespace {

// ---------------------------------------------------------------------------------------------
// Files the directory walk cannot follow: the callback is never called and nothing is written.

struct ScanCase {
    const char* title;
    std::vector<uint8_t> bytes;
    uint16_t expected;
};

// The first bytes of a Windows program, as a self-extractor carries them in front.
std::vector<uint8_t> Program() {
    std::vector<uint8_t> bytes = {'M', 'Z', 0x90, 0x00, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00};
    bytes.resize(128, 0);
    return bytes;
}

std::vector<uint8_t> Built(ArchiveBuilder b) { return b.build(); }

std::vector<uint8_t> TruncatedCentralHeader() {
    ArchiveBuilder b;
    b.add(Stored("a.txt", "abc"));
    ArchiveLayout layout;
    std::vector<uint8_t> bytes = b.build(&layout);
    bytes.resize(layout.members[0].centralHeader + 20);
    return bytes;
}

std::vector<ScanCase> ScanCases() {
    MemberSpec descriptor = Stored("d.txt", "streamed");
    descriptor.dataDescriptor = true;
    MemberSpec hugeLocal = Stored("h.txt", "abc");
    hugeLocal.local.compressedSize = 0x8000F000u;
    // name length + extra length + compressed size add up to 2^32 - 30: taken as a signed
    // 32-bit skip it would send the walk back onto the header it has just read.
    MemberSpec wrapping = Stored("w.txt", "abc");
    wrapping.local.compressedSize = 0xFFFFFFE2u - 5u;
    ArchiveBuilder sfx;
    sfx.addRawBytes(Program()).add(Stored("a.txt", "a"));
    ArchiveBuilder noEnd;
    noEnd.add(Stored("a.txt", "a")).omitEndRecord();
    return {
        {"empty file", {}, ZR_READ_FAILED},
        {"not an archive", Program(), ZR_BAD_ARCHIVE},
        {"program in front of the archive", Built(sfx), ZR_BAD_ARCHIVE},
        {"truncated central header", TruncatedCentralHeader(), ZR_READ_FAILED},
        {"no end record", Built(noEnd), ZR_READ_FAILED},
        {"data descriptor", Built(ArchiveBuilder().add(descriptor)), ZR_BAD_ARCHIVE},
        {"local compressed size 0x8000F000", Built(ArchiveBuilder().add(hugeLocal)), ZR_READ_FAILED},
        {"skip that wraps to 2^32 - 30", Built(ArchiveBuilder().add(wrapping)), ZR_READ_FAILED},
    };
}

class BrokenArchives : public ::testing::TestWithParam<ScanCase> {};

TEST_P(BrokenArchives, GiveTheirResultAndWriteNothing) {
    const ScanCase& c = GetParam();
    Workspace ws;
    ws.write(c.bytes);
    EXPECT_EQ(ws.extract(), c.expected);
    EXPECT_TRUE(listEntries(ws.out).empty());
    EXPECT_TRUE(WritableNow(ws.archive));
}

INSTANTIATE_TEST_SUITE_P(Hostile, BrokenArchives, ::testing::ValuesIn(ScanCases()),
                         [](const ::testing::TestParamInfo<ScanCase>& info) { return CaseName(info.param.title); });

TEST(Hostile, MissingArchiveNullAndOverlongPath) {
    Workspace ws;
    std::string missing = ws.root().file("missing.zip");
    Recorder recorder;
    EXPECT_EQ(ZIP_Decompress(missing.c_str(), ws.out.c_str(), &Recorder::Callback, nullptr, 1),
              ZR_OPEN_FAILED);
    EXPECT_EQ(ZIP_Decompress(nullptr, ws.out.c_str(), &Recorder::Callback, nullptr, 1),
              ZR_OPEN_FAILED);
    // An existing archive reached through a path of more than 280 bytes is refused.
    ArchiveBuilder b;
    b.add(Stored("a.txt", "a"));
    ws.write(b);
    std::string longPath = ws.root().path();
    while (longPath.size() <= 280) longPath += std::string(1, pathSeparator()) + ".";
    longPath += std::string(1, pathSeparator()) + "archive.zip";
    EXPECT_EQ(ZIP_Decompress(longPath.c_str(), ws.out.c_str(), nullptr, nullptr, 1), ZR_OPEN_FAILED);
    EXPECT_TRUE(listEntries(ws.out).empty());
}

#ifndef _WIN32
// A named pipe is no archive: it is refused at once instead of waiting for a writer.
TEST(Hostile, NamedPipeAsArchiveIsRefused) {
    Workspace ws;
    std::string pipe = ws.root().file("pipe.zip");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(ZIP_Decompress(pipe.c_str(), ws.out.c_str(), nullptr, nullptr, 1), ZR_OPEN_FAILED);
    EXPECT_TRUE(listEntries(ws.out).empty());
}
#endif

// ---------------------------------------------------------------------------------------------
// Sizes and offsets of 2^31 and more in the central header.

TEST(Hostile, CentralCompressedSizeAbove2GB) {
    Workspace ws;
    MemberSpec m = Stored("big.txt", "only a few bytes");
    m.central.compressedSize = 0x8000F000u;
    ArchiveBuilder b;
    b.add(m).add(Stored("next.txt", "next"));
    ws.write(b);
    // A central size other than the local header's is refused before anything is read.
    EXPECT_EQ(ws.extract(), ZR_BAD_DATA);
    EXPECT_EQ(listFiles(ws.out), std::vector<std::string>{"next.txt"});
    EXPECT_EQ(ws.recorder.reports, Concat({Event(ZN_BAD_DATA), Done(4)}));
}

TEST(Hostile, DeflatedStreamShortOfItsSizeIsBadDataEvenWithAMatchingCrc) {
    // The CRC-32 is the one of the bytes the stream gives; only the size says there should be
    // more. Such a file is not what the archive describes, and is not kept.
    Workspace ws;
    MemberSpec m = Stored("short.txt", "the stream ends here");
    m.method = 8;
    m.uncompressedSize = 1000;
    ArchiveBuilder b;
    b.add(m).add(Stored("next.txt", "next"));
    ws.write(b);
    std::vector<DecoderFault> faults;
    ws.recorder.during = [&] {
        if (ws.recorder.reports.back().value1 == ZN_BAD_DATA) {
            faults.push_back(EngineMemberOutcome().decoderFault);
        }
    };
    EXPECT_EQ(ws.extract(), ZR_BAD_DATA);
    EXPECT_EQ(listFiles(ws.out), std::vector<std::string>{"next.txt"});
    EXPECT_EQ(ws.recorder.reports, Concat({BadData(1000), Done(4)}));
    EXPECT_EQ(faults, std::vector<DecoderFault>{DecoderFault::EndsShortOfSize});
}

// Central sizes that would run the reader over the central directory and into the end of the
// archive: refused before anything is read, since the local header gave other sizes.
TEST(Hostile, BothCentralSizesAbove2GBAreRefusedBeforeAnyRead) {
    Workspace ws;
    MemberSpec m = Stored("big.txt", "only a few bytes");
    m.central.compressedSize = 0x8000F000u;
    m.central.uncompressedSize = 0x8000F000u;
    ArchiveBuilder b;
    b.add(m);
    ws.write(b);
    EXPECT_EQ(ws.extract(), ZR_BAD_DATA);
    EXPECT_TRUE(listFiles(ws.out).empty());
    EXPECT_EQ(ws.recorder.reports, Event(ZN_BAD_DATA));
}

TEST(Hostile, NameOf300BytesIsCutTo280AndTheWalkGoesOn) {
    Workspace ws;
    ArchiveBuilder b;
    b.add(Stored(std::string(300, 'n'), "long")).add(Stored("after.txt", "after"));
    ws.write(b);
    // The entry keeps the name's first 280 bytes; a member whose name was cut is skipped.
    EXPECT_EQ(ws.extract(0), ZR_SKIPPED);
    ASSERT_FALSE(ws.recorder.memberNames.empty());
    EXPECT_EQ(ws.recorder.memberNames.front(), std::string(280, 'n'));
    EXPECT_EQ(ws.recorder.reports, Concat({Event(ZN_SKIPPED), Done(5)}));
    EXPECT_EQ(listFiles(ws.out), std::vector<std::string>{"after.txt"});
}

// A name cut to its first 280 bytes would be another name: d/d/.../evil.exe.txt of 284 bytes
// would come out as evil.exe. Such a member is skipped, never written under the cut name.
TEST(Hostile, MemberWhoseNameWasCutIsSkipped) {
    std::string name;
    while (name.size() < 270) name += "d/";
    name += "evil.exe.txt";
    name.insert(0, std::string(284 - name.size(), 'd'));
    ASSERT_EQ(name.size(), 284u);
    ASSERT_EQ(name.substr(272, 8), "evil.exe");
    struct Row {
        const char* title;
        uint32_t options;
        bool destination;
    };
    const Row rows[] = {
        {"flat", 0, true},
        {"folders kept", ZIPEX_KEEP_FOLDERS, true},
        {"flat, no destination", 0, false},
        {"folders kept, no destination", ZIPEX_KEEP_FOLDERS, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        Workspace ws;
        ArchiveBuilder b;
        b.add(Stored(name, "MZ"))
            .add(Folder(name.substr(0, 283) + "/"))
            .add(Stored("ok.txt", "ok"));
        ws.write(b);
        Recorder recorder;
        uint16_t result;
        if (row.destination) {
            result = ws.extract(row.options);
            recorder = ws.recorder;
        } else {
            CurrentFolder here(ws.out);
            ASSERT_TRUE(here.entered());
            result = ZIP_Decompress(ws.archive.c_str(), nullptr, &Recorder::Callback, nullptr,
                                    row.options);
        }
        EXPECT_EQ(result, ZR_SKIPPED);
        if (row.destination) {
            EXPECT_EQ(recorder.reports, Concat({Event(ZN_SKIPPED), Event(ZN_SKIPPED), Done(2)}));
        }
        EXPECT_EQ(listEntries(ws.out), std::vector<std::string>{"ok.txt"});
    }
}

TEST(Hostile, EmptyNameAndSlashesInNames) {
    Workspace ws;
    ArchiveBuilder b;
    b.add(Stored("", "nameless")).add(Stored("docs/readme.txt", "read me"));
    ws.write(b);
    EXPECT_EQ(ws.extract(), ZR_SKIPPED);
    EXPECT_EQ(ws.recorder.memberNames.front(), "");
    EXPECT_EQ(ws.recorder.memberNames.back(), "docs\\readme.txt");
    EXPECT_EQ(listFiles(ws.out), std::vector<std::string>{"docs/readme.txt"});
}

// An encrypted member whose central header names a local header planted in the archive
// comment, where its encryption header would lie past the end of the file: the walk met no
// local header there, so the member is bad data and nothing of it is read; the run goes on.
TEST(Hostile, EntryNamingAHeaderInTheCommentIsBadData) {
    std::vector<uint8_t> fake(LOCAL_HEADER_SIZE, 0);
    storeLE32(fake, 0, SIG_LOCAL_HEADER);
    EndRecordSpec end;
    end.comment = std::string(fake.begin(), fake.end());
    MemberSpec m = Encrypted(Stored("locked.txt", "locked"), "pw");
    ArchiveBuilder probe;
    probe.add(Stored("first.txt", "1")).add(m).setEndRecord(end);
    ArchiveLayout layout;
    probe.build(&layout);

    m.central.localHeaderOffset = static_cast<uint32_t>(layout.endRecord + 22);
    ArchiveBuilder b;
    b.add(Stored("first.txt", "1")).add(m).setEndRecord(end);
    Workspace ws;
    ws.write(b);
    EXPECT_EQ(ws.extract(ZIPEX_KEEP_FOLDERS, "pw"), ZR_BAD_DATA);
    EXPECT_EQ(ws.recorder.reports, Concat({Done(1), Event(ZN_BAD_DATA)}));
    EXPECT_EQ(listEntries(ws.out), std::vector<std::string>{"first.txt"});
}

// ---------------------------------------------------------------------------------------------
// Names that would leave the destination.

TEST(Hostile, UnsafeNamesAreRecognised) {
    struct Row {
        const char* name;
        bool unsafe;
    };
    const Row rows[] = {
        {"..\\evil.txt", true},       {"docs\\..\\..\\evil.txt", true}, {"\\evil.txt", true},
        {"C:\\evil.txt", true},       {"C:evil.txt", true},            {"docs\\..", true},
        {"..", true},                 {"a.txt", false},                {"docs\\a.txt", false},
        {"...\\a.txt", false},        {"..a\\b..\\c", false},          {"docs\\.\\a.txt", false},
        {"", false},                  {"docs\\", false},
    };
    for (const Row& row : rows) EXPECT_EQ(NameIsUnsafe(row.name), row.unsafe) << row.name;
}

TEST(Hostile, UnsafeNamesCreateNothingWithFoldersKept) {
    const char* names[] = {"../evil.txt", "docs/../../evil.txt", "/evil.txt", "C:/evil.txt",
                           "..\\evil.txt", "docs\\..\\..\\evil.txt", "\\evil.txt", "C:\\evil.txt",
                           "C:evil.txt"};
    for (const char* name : names) {
        Workspace ws;
        ArchiveBuilder b;
        b.add(Stored(name, "evil")).add(Folder(std::string(name) + "/"));
        ws.write(b);
        EXPECT_EQ(ws.extract(ZIPEX_KEEP_FOLDERS), ZR_SKIPPED) << name;
        EXPECT_EQ(ws.recorder.reports, Concat({Event(ZN_SKIPPED), Event(ZN_SKIPPED)})) << name;
        // Nothing in the destination, nothing beside it.
        EXPECT_TRUE(listEntries(ws.out).empty()) << name;
        EXPECT_EQ(listEntries(ws.root().path()), (std::vector<std::string>{"archive.zip", "out/"}))
            << name;
    }
}

TEST(Hostile, FlatExtractionKeepsOnlyTheNamePart) {
    Workspace ws;
    ArchiveBuilder b;
    b.add(Stored("../../up.txt", "1")).add(Stored("C:\\drive.txt", "2")).add(Stored("C:rel.txt", "3"));
    ws.write(b);
    EXPECT_EQ(ws.extract(0), ZR_OK);
    EXPECT_EQ(listEntries(ws.out), (std::vector<std::string>{"drive.txt", "rel.txt", "up.txt"}));
    EXPECT_EQ(listEntries(ws.root().path()), (std::vector<std::string>{
                                                 "archive.zip", "out/", "out/drive.txt",
                                                 "out/rel.txt", "out/up.txt"}));
}

// ---------------------------------------------------------------------------------------------
// The archive is never written over, however its path is spelled.

class ArchiveGuard : public ::testing::Test {
protected:
    // An archive inside the destination holding a member of the archive's own name.
    void SetUp() override {
        archive = joinPath(ws.out, "self.zip");
        ArchiveBuilder b;
        b.add(Stored("first.txt", "1")).add(Stored("self.zip", "this would destroy the archive"))
            .add(Stored("last.txt", "3"));
        bytes = b.build();
        writeArchive(archive, bytes);
    }

    void ExpectIntact(uint16_t result) {
        EXPECT_EQ(result, ZR_SKIPPED);
        EXPECT_EQ(readFile(archive), bytes);
        EXPECT_EQ(readTextFile(joinPath(ws.out, "first.txt")), "1");
        EXPECT_EQ(readTextFile(joinPath(ws.out, "last.txt")), "3");
    }

    uint16_t Extract(const std::string& archivePath, const std::string& destination) {
        return ZIP_Decompress(archivePath.c_str(), destination.c_str(), nullptr, nullptr, 1);
    }

    Workspace ws;
    std::string archive;
    std::vector<uint8_t> bytes;
};

TEST_F(ArchiveGuard, SameSpelling) { ExpectIntact(Extract(ws.out + "\\self.zip", ws.out)); }

TEST_F(ArchiveGuard, OtherLetterCase) {
    std::string upper = ws.out + "\\SELF.ZIP";
#ifdef _WIN32
    ExpectIntact(Extract(upper, ws.out));
#else
    // A case-sensitive file system has no SELF.ZIP; the archive as it is named still holds.
    ExpectIntact(Extract(archive, ws.out));
#endif
}

TEST_F(ArchiveGuard, SlashAgainstBackslash) {
    std::string slashed = archive;
    for (char& c : slashed)
        if (c == '\\') c = '/';
    ExpectIntact(Extract(slashed, ws.out));
}

TEST_F(ArchiveGuard, RelativeAgainstAbsolute) {
    uint16_t result;
    {
        CurrentFolder inside(ws.out);
        ASSERT_TRUE(inside.entered());
        result = Extract("self.zip", ws.out);
    }
    ExpectIntact(result);
}

// ---------------------------------------------------------------------------------------------
// Paths too long for the library's buffers.

TEST(Hostile, OverlongDestinationIsRefusedBeforeAnyMember) {
    Workspace ws;
    ArchiveBuilder b;
    b.add(Stored("a.txt", "a"));
    ws.write(b);
    std::string destination = ws.out;
    while (destination.size() < 280) destination += std::string(1, pathSeparator()) + "d";
    destination.resize(280);
    ws.recorder.reports.clear();
    EXPECT_EQ(ZIP_Decompress(ws.archive.c_str(), destination.c_str(), &Recorder::Callback, nullptr, 1),
              ZR_ERROR);
    EXPECT_TRUE(ws.recorder.reports.empty());
    EXPECT_TRUE(listEntries(ws.out).empty());
}

TEST(Hostile, OverlongOutputPathSkipsOnlyThatMember) {
    Workspace ws;
    std::string name = std::string(120, 'a') + "/" + std::string(120, 'b') + "/" +
                       std::string(40, 'c') + ".txt";
    ArchiveBuilder b;
    b.add(Stored(name, "too long")).add(Stored("short.txt", "ok"));
    ws.write(b);
    EXPECT_EQ(ws.extract(), ZR_SKIPPED);
    EXPECT_EQ(listEntries(ws.out), std::vector<std::string>{"short.txt"});
}

// ---------------------------------------------------------------------------------------------
// A nested call from inside the callback is refused; the outer call goes on.

TEST(Hostile, NestedCallIsRefused) {
    Workspace ws;
    ArchiveBuilder b;
    b.add(Stored("a.txt", "a")).add(Stored("b.txt", "b"));
    ws.write(b);
    std::vector<uint16_t> nested;
    std::string other = ws.root().file("other");
    ws.recorder.during = [&] {
        nested.push_back(ZIP_Decompress(ws.archive.c_str(), other.c_str(), nullptr, nullptr, 1));
    };
    EXPECT_EQ(ws.extract(), ZR_OK);
    ASSERT_EQ(nested.size(), 4u);
    for (uint16_t r : nested) EXPECT_EQ(r, ZR_ERROR);
    EXPECT_FALSE(folderExists(other));
    EXPECT_EQ(listFiles(ws.out), (std::vector<std::string>{"a.txt", "b.txt"}));
}

}  // namespace
