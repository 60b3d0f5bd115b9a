// End to end through ZIP_Decompress: what each kind of member writes, how it is reported, and
// which outcome becomes the result.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>


#include "harness.h"
#ifndef _WIN32
#include "platform/posix/read_fault.h"
#endif

using namespace zipex_test;

namespace {

// Table-driven cases and single tests that build small archives and extract them. Each test fills
// an ArchiveBuilder, writes it into a Workspace, runs the extraction there and compares up to
// three things: the returned result, the reports the workspace's recorder collected, and what now
// exists below its out folder. The small With helpers turn a plain stored member into a special
// one. A workspace has to be written before it is extracted, and its recorder is read only after
// the call.
struct MemberCase {
    const char* title;
    MemberSpec member;
    const char* password;
    std::vector<std::string> expectedEntries;  // what exists below out afterwards
    Reports expectedReports;
    uint16_t expectedResult;
};

// Takes the spec by value, so the caller's copy stays as it was. The whole attribute word is
// replaced, so flags that belong together, such as volume label and folder, must be passed in one
// value.
MemberSpec WithAttributes(MemberSpec m, uint32_t attributes) {
    m.externalAttributes = attributes;
    return m;
}

// The plain bytes are passed off as the compressed data of the given method, so the member's data
// match no real encoding. An empty crc sets no value here, and the row titled "stored CRC not 0"
// counts on the builder then writing a checksum other than 0.
MemberSpec WithMethod(MemberSpec m, uint16_t method, std::optional<uint32_t> crc) {
    m.method = method;
    m.rawCompressed = m.data;
    m.crc = crc;
    return m;
}

// Only the checksum changes. The content and its sizes still agree, so the member can fail on
// nothing but the CRC comparison.
MemberSpec WithCrc(MemberSpec m, uint32_t crc) {
    m.crc = crc;
    return m;
}

// Each row needs a title of its own, because the titles become the test names. expectedEntries is
// compared as a whole list, so a row must name parent folders too, with a trailing slash, in the
// order listEntries returns them.
std::vector<MemberCase> MemberCases() {
    const std::string text = "The quick brown fox jumps over the lazy dog.\n";
    const uint32_t n = static_cast<uint32_t>(text.size());
    // The text is 45 bytes long with its newline, so the raw data below are 44 bytes while data
    // stays at 45. The row that uses this spec still expects 45 in its report.
    MemberSpec shortStored = Stored("docs/a.txt", text);
    // Data one byte shorter than the content, in both headers.
    shortStored.rawCompressed = bytesOf(text.substr(0, n - 1));
    // Pairs of rows pin down the order of the checks. An encrypted volume label with the wrong
    // password reports the password, and only the right one gets as far as the label skip. A wrong
    // password also leaves no docs/ folder, whereas a member whose sizes differ fails later, when
    // docs/ has already been made. With an unsupported method the stored CRC decides: 0 gives a
    // skip that leaves m.bin behind, anything else is bad data without a file.
    return {
        {"stored file", Stored("docs/a.txt", text), nullptr, {"docs/", "docs/a.txt"}, Done(n), ZR_OK},
        {"empty file", Stored("empty.txt", ""), nullptr, {"empty.txt"}, Done(0), ZR_OK},
        {"folder member", Folder("docs/"), nullptr, {"docs/"}, FolderDone(0), ZR_OK},
        {"hidden file", WithAttributes(Stored("h.txt", text), kDosHidden), nullptr, {},
         Event(ZN_SKIPPED), ZR_SKIPPED},
        {"volume label", WithAttributes(Stored("LABEL", ""), kDosVolumeLabel), nullptr, {},
         Event(ZN_SKIPPED), ZR_SKIPPED},
        {"volume label with folder bit",
         WithAttributes(Stored("LABEL", ""), kDosVolumeLabel | kDosDirectory), nullptr, {},
         Event(ZN_SKIPPED), ZR_SKIPPED},
        {"encrypted, right password", Encrypted(Stored("docs/s.txt", text), "sesame"), "sesame",
         {"docs/", "docs/s.txt"}, Done(n), ZR_OK},
        {"encrypted, wrong password", Encrypted(Stored("docs/s.txt", text), "sesame"), "other",
         {}, Event(ZN_BAD_PASSWORD), ZR_BAD_PASSWORD},
        {"encrypted, no password", Encrypted(Stored("s.txt", text), "sesame"), nullptr, {},
         Event(ZN_BAD_PASSWORD), ZR_BAD_PASSWORD},
        {"encrypted, password of 22 characters", Encrypted(Stored("s.txt", text), "sesame"),
         "0123456789012345678901", {}, Event(ZN_SKIPPED), ZR_SKIPPED},
        {"encrypted volume label, wrong password",
         Encrypted(WithAttributes(Stored("LABEL", ""), kDosVolumeLabel), "sesame"), "other", {},
         Event(ZN_BAD_PASSWORD), ZR_BAD_PASSWORD},
        {"encrypted volume label, right password",
         Encrypted(WithAttributes(Stored("LABEL", ""), kDosVolumeLabel), "sesame"), "sesame", {},
         Event(ZN_SKIPPED), ZR_SKIPPED},
        {"encrypted folder, right password", Encrypted(Folder("f/"), "sesame"), "sesame", {"f/"},
         FolderDone(0), ZR_OK},
        {"unsupported method, stored CRC 0", WithMethod(Stored("m.bin", text), 7, 0u), nullptr,
         {"m.bin"}, Event(ZN_SKIPPED), ZR_SKIPPED},
        {"unsupported method, stored CRC not 0", WithMethod(Stored("m.bin", text), 7, {}),
         nullptr, {}, Event(ZN_BAD_DATA), ZR_BAD_DATA},
        {"method 99", WithMethod(Stored("m.bin", text), 99, {}), nullptr, {}, Event(ZN_BAD_DATA),
         ZR_BAD_DATA},
        {"CRC-32 mismatch", WithCrc(Stored("c.txt", text), 0x12345678), nullptr, {}, BadData(n),
         ZR_BAD_DATA},
        {"stored sizes differ", shortStored, nullptr, {"docs/"}, BadData(n), ZR_BAD_DATA},
        {"trailing backslash without folder bit", Stored("docs\\", ""), nullptr, {"docs/"},
         FolderDone(0), ZR_OK},
        {"trailing slash without folder bit", Stored("docs/sub/", ""), nullptr,
         {"docs/", "docs/sub/"}, FolderDone(0), ZR_OK},
    };
}

class MemberKinds : public ::testing::TestWithParam<MemberCase> {};

TEST_P(MemberKinds, WritesReportsAndResults) {
    const MemberCase& c = GetParam();
    Workspace ws;
    ArchiveBuilder b;
    b.add(c.member);
    ws.write(b);

    // Folders are kept, since the expected lists contain entries such as docs/ that a flat
    // extraction would not create.
    EXPECT_EQ(ws.extract(ZIPEX_KEEP_FOLDERS, c.password), c.expectedResult);
    EXPECT_EQ(ws.recorder.reports, c.expectedReports);
    // An exact comparison, so a partial file left behind by a failed member breaks the test as
    // surely as a missing one.
    EXPECT_EQ(listEntries(ws.out), c.expectedEntries);
}

// GoogleTest accepts only letters, digits and underscores in these names and rejects duplicates,
// so the free-text titles go through CaseName first.
INSTANTIATE_TEST_SUITE_P(Extract, MemberKinds, ::testing::ValuesIn(MemberCases()),
                         [](const ::testing::TestParamInfo<MemberCase>& info) { return CaseName(info.param.title); });

// DOS times count in steps of two seconds, so the even 10 survives the round trip exactly. The
// second member uses 1 January 1980 at midnight, the earliest moment the format can hold.
TEST(Extract, FileContentAndTimeStamp) {
    Workspace ws;
    MemberSpec m = Stored("docs/sub/a.txt", "content of a\n");
    m.dosDate = dosDate(2010, 5, 6);
    m.dosTime = dosTime(7, 8, 10);
    MemberSpec epoch = Stored("epoch.txt", "1980");
    epoch.dosDate = dosDate(1980, 1, 1);
    epoch.dosTime = 0;
    ArchiveBuilder b;
    b.add(m).add(epoch);
    ws.write(b);

    ASSERT_EQ(ws.extract(), ZR_OK);
    EXPECT_EQ(readTextFile(ws.out + pathSeparator() + "docs" + pathSeparator() + "sub" +
                           pathSeparator() + "a.txt"),
              "content of a\n");
    // DOS stamps carry no time zone, so both sides are compared as local time.
    EXPECT_EQ(fileModifiedLocal(joinPath(ws.out, "docs/sub/a.txt")),
              localTimeFromDos(m.dosDate, m.dosTime));
    EXPECT_EQ(fileModifiedLocal(joinPath(ws.out, "epoch.txt")), localTimeFromDos(epoch.dosDate, 0));
}

// Only the lowest bit of the option word counts: 0xFFFFFFFE sets every other bit and still
// extracts flat, while 1 and 0xFFFFFFFF give the same tree.
TEST(Extract, OptionWordSelectsFoldersOrFlat) {
    struct Row {
        uint32_t options;
        std::vector<std::string> entries;
    };
    const Row rows[] = {
        {0, {"a.txt", "b.txt"}},
        {1, {"a.txt", "docs/", "docs/b.txt", "docs/sub/", "docs/sub/a.txt"}},
        {0xFFFFFFFE, {"a.txt", "b.txt"}},
        {0xFFFFFFFF, {"a.txt", "docs/", "docs/b.txt", "docs/sub/", "docs/sub/a.txt"}},
    };
    for (const Row& row : rows) {
        // A fresh workspace for each row, otherwise files of the previous row would show up in the
        // entry list.
        Workspace ws;
        ArchiveBuilder b;
        b.add(Folder("docs/")).add(Folder("docs/sub/")).add(Stored("docs/sub/a.txt", "first"))
            .add(Stored("docs/b.txt", "b")).add(Stored("a.txt", "second"));
        ws.write(b);
        EXPECT_EQ(ws.extract(row.options), ZR_OK) << row.options;
        EXPECT_EQ(listEntries(ws.out), row.entries) << row.options;
        // Flat: two members of one name write the same file, and the later one wins.
        EXPECT_EQ(readTextFile(joinPath(ws.out, "a.txt")), "second");
        // The reports are the same in both modes: flat extraction still reports the two folder
        // members as done, although it creates nothing for them. The sizes 5, 1 and 6 are the
        // lengths of "first", "b" and "second".
        EXPECT_EQ(ws.recorder.reports,
                  Concat({FolderDone(0), FolderDone(0), Done(5), Done(1), Done(6)}));
    }
}

// Each name appears twice because a one-byte member makes two reports. The callback sees a
// backslash as separator even though the archive stores dir/a.txt with a slash.
TEST(Extract, MembersComeInCentralDirectoryOrderWithTheirNames) {
    Workspace ws;
    ArchiveBuilder b;
    b.add(Stored("z.txt", "z")).add(Stored("dir/a.txt", "a")).add(Stored("m.txt", "m"));
    ws.write(b);
    ASSERT_EQ(ws.extract(), ZR_OK);
    EXPECT_EQ(ws.recorder.memberNames,
              (std::vector<std::string>{"z.txt", "z.txt", "dir\\a.txt", "dir\\a.txt", "m.txt",
                                        "m.txt"}));
}

// A later problem replaces an earlier one, but a success does not clear it: locked then good still
// ends as ZR_BAD_PASSWORD, while bad then skipped ends as ZR_SKIPPED.
TEST(Extract, LastOutcomeBecomesTheResult) {
    struct Row {
        const char* title;
        std::vector<MemberSpec> members;
        uint16_t result;
    };
    MemberSpec bad = WithCrc(Stored("bad.txt", "bad"), 1);
    MemberSpec skipped = WithAttributes(Stored("hidden.txt", "h"), kDosHidden);
    MemberSpec locked = Encrypted(Stored("locked.txt", "l"), "pw");
    MemberSpec good = Stored("good.txt", "good");
    const Row rows[] = {
        {"bad then skipped", {bad, skipped, good}, ZR_SKIPPED},
        {"skipped then bad", {skipped, bad, good}, ZR_BAD_DATA},
        {"bad password then good", {locked, good}, ZR_BAD_PASSWORD},
        {"all good", {good}, ZR_OK},
    };
    for (const Row& row : rows) {
        Workspace ws;
        ArchiveBuilder b;
        for (const MemberSpec& m : row.members) b.add(m);
        ws.write(b);
        // The password "wrong" goes to every row, yet only the locked member is encrypted, so the
        // others are unaffected by it.
        EXPECT_EQ(ws.extract(ZIPEX_KEEP_FOLDERS, "wrong"), row.result) << row.title;
        // Files of members without a problem are written whatever came before.
        EXPECT_EQ(readTextFile(joinPath(ws.out, "good.txt")), "good") << row.title;
        EXPECT_FALSE(fileExists(joinPath(ws.out, "bad.txt"))) << row.title;
    }
}

// The password is the very one the member was encrypted with, so its 22 characters are the sole
// reason for the skip. The plain member after it extracts normally, but the result stays
// ZR_SKIPPED.
TEST(Extract, LongPasswordSkipsOnlyEncryptedMembers) {
    Workspace ws;
    ArchiveBuilder b;
    b.add(Encrypted(Stored("e.txt", "secret"), "0123456789012345678901"))
        .add(Stored("p.txt", "plain"));
    ws.write(b);
    EXPECT_EQ(ws.extract(ZIPEX_KEEP_FOLDERS, "0123456789012345678901"), ZR_SKIPPED);
    EXPECT_EQ(listEntries(ws.out), std::vector<std::string>{"p.txt"});
    EXPECT_EQ(ws.recorder.reports, Concat({Event(ZN_SKIPPED), Done(5)}));
}

// The other side of the length limit: 21 characters are the longest password accepted, one fewer
// than in the test before.
TEST(Extract, PasswordOfTwentyOneCharactersWorks) {
    Workspace ws;
    ArchiveBuilder b;
    b.add(Encrypted(Stored("e.txt", "secret"), "012345678901234567890"));
    ws.write(b);
    EXPECT_EQ(ws.extract(ZIPEX_KEEP_FOLDERS, "012345678901234567890"), ZR_OK);
    EXPECT_EQ(readTextFile(joinPath(ws.out, "e.txt")), "secret");
}

// Both members share one password, so the second decrypts correctly only if the keys are set up
// from it again, not carried on from where the first member left them.
TEST(Extract, TwoEncryptedMembersReseedTheKeys) {
    Workspace ws;
    ArchiveBuilder b;
    MemberSpec second = Encrypted(Stored("two.txt", std::string(5000, 'x') + "end"), "pw");
    second.encryptionSeed = 7;
    b.add(Encrypted(Stored("one.txt", "first member"), "pw")).add(second);
    ws.write(b);
    ASSERT_EQ(ws.extract(ZIPEX_KEEP_FOLDERS, "pw"), ZR_OK);
    EXPECT_EQ(readTextFile(joinPath(ws.out, "one.txt")), "first member");
    EXPECT_EQ(readTextFile(joinPath(ws.out, "two.txt")), std::string(5000, 'x') + "end");
}

TEST(Extract, CallbackGetsTheHostsOwnPasswordPointer) {
    Workspace ws;
    ArchiveBuilder b;
    b.add(Stored("a.txt", "a"));
    ws.write(b);
    const char password[] = "pw";
    ASSERT_EQ(ws.extract(ZIPEX_KEEP_FOLDERS, password), ZR_OK);
    ASSERT_FALSE(ws.recorder.passwords.empty());
    // Comparing const char pointers with EXPECT_EQ compares addresses, not text, so a copy of the
    // password with equal content would fail here.
    for (const char* p : ws.recorder.passwords) EXPECT_EQ(p, password);

    ASSERT_EQ(ws.extract(ZIPEX_KEEP_FOLDERS, nullptr), ZR_OK);
    // Holds only when the recorder no longer has the pointers of the first run, so each extraction
    // has to start with an empty list.
    for (const char* p : ws.recorder.passwords) EXPECT_EQ(p, nullptr);
}

TEST(Extract, NullCallbackExtractsEverything) {
    Workspace ws;
    ArchiveBuilder b;
    b.add(Stored("a.txt", "a")).add(Stored("b/c.txt", "c"));
    ws.write(b);
    EXPECT_EQ(ZIP_Decompress(ws.archive.c_str(), ws.out.c_str(), nullptr, nullptr, 1), ZR_OK);
    EXPECT_EQ(listFiles(ws.out), (std::vector<std::string>{"a.txt", "b/c.txt"}));
}

TEST(Extract, ExistingFilesAreReplacedUnlessReadOnlyOrTheMemberIsHidden) {
    Workspace ws;
    // The old content is longer than "new", so a write that did not truncate the file would leave
    // a visible tail.
    writeFile(joinPath(ws.out, "plain.txt"), std::string("old content that is longer"));
    writeFile(joinPath(ws.out, "locked.txt"), std::string("keep me"));
    setReadOnly(joinPath(ws.out, "locked.txt"), true);
    writeFile(joinPath(ws.out, "hidden.txt"), std::string("leave me"));
    ArchiveBuilder b;
    b.add(Stored("plain.txt", "new"))
        .add(Stored("locked.txt", "overwritten"))
        .add(WithAttributes(Stored("hidden.txt", "replaced"), kDosHidden));
    ws.write(b);
    // The first member succeeds and the other two are skipped for different reasons: one because
    // the file on disk is read-only, the other because the member itself is hidden. Neither
    // touches the existing file.
    EXPECT_EQ(ws.extract(), ZR_SKIPPED);
    EXPECT_EQ(readTextFile(joinPath(ws.out, "plain.txt")), "new");
    EXPECT_EQ(readTextFile(joinPath(ws.out, "locked.txt")), "keep me");
    EXPECT_EQ(readTextFile(joinPath(ws.out, "hidden.txt")), "leave me");
    EXPECT_EQ(ws.recorder.reports, Concat({Done(3), Event(ZN_SKIPPED), Event(ZN_SKIPPED)}));
    // Windows refuses to delete a read-only file, so the attribute is cleared to let the folder be
    // removed afterwards.
    setReadOnly(joinPath(ws.out, "locked.txt"), false);
}

TEST(Extract, ReadOnlyMemberIsWrittenAndReadOnly) {
    Workspace ws;
    ArchiveBuilder b;
    b.add(WithAttributes(Stored("ro.txt", "read only"), kDosReadOnly));
    ws.write(b);
    ASSERT_EQ(ws.extract(), ZR_OK);
    EXPECT_EQ(readTextFile(joinPath(ws.out, "ro.txt")), "read only");
    EXPECT_TRUE(isReadOnly(joinPath(ws.out, "ro.txt")));
    setReadOnly(joinPath(ws.out, "ro.txt"), false);
}

// The added separator is a backslash on every platform. Were it taken as an ordinary character of
// the name, the file would land outside ws.out and the listing would be empty.
TEST(Extract, DestinationWithTrailingSeparatorGetsNoSecond) {
    Workspace ws;
    ArchiveBuilder b;
    b.add(Stored("a.txt", "a"));
    ws.write(b);
    std::string withSeparator = ws.out + "\\";
    EXPECT_EQ(ZIP_Decompress(ws.archive.c_str(), withSeparator.c_str(), nullptr, nullptr, 1), ZR_OK);
    EXPECT_EQ(listEntries(ws.out), std::vector<std::string>{"a.txt"});
}

TEST(Extract, LargeMemberReportsRemainingBytes) {
    Workspace ws;
    std::string big(200000, '\0');
    // The varying pattern makes a lost, repeated or misplaced block show up in the content
    // comparison.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 3);
    ArchiveBuilder b;
    b.add(Stored("big.bin", big));
    ws.write(b);
    ASSERT_EQ(ws.extract(), ZR_OK);
    EXPECT_EQ(readTextFile(joinPath(ws.out, "big.bin")), big);

    const Reports& r = ws.recorder.reports;
    // At least 8 reports, which also makes the step back of two from the end further down valid.
    ASSERT_GE(r.size(), 3u + 200000u / 40000u);
    int64_t previous = 200000;
    // Leaves out the last two reports, which are the closing pair checked after the loop. Writing
    // i + 2 on the left avoids the unsigned wrap that r.size() - 2 could give.
    for (size_t i = 0; i + 2 < r.size(); ++i) {
        // Each progress value is the count still to come, and no countdown exceeds 32767, so
        // two reports are never more than 32767 bytes plus one transfer apart.
        EXPECT_EQ(r[i].value2, 200000);
        EXPECT_LT(r[i].value1, previous);
        EXPECT_GT(r[i].value1, 0);
        // The limit is 36863 bytes, so the first report, for example, may not be lower than
        // 163137.
        EXPECT_LE(previous - r[i].value1, 32767 + 4096);
        previous = r[i].value1;
    }
    EXPECT_EQ(Reports(r.end() - 2, r.end()), Done(200000));
}

// Anything the engine kept from the first call, such as its member list or destination, would
// appear as an extra entry or report in the second workspace.
TEST(Extract, TwoCallsInARowSeeOnlyTheirOwnArchive) {
    Workspace first, second;
    ArchiveBuilder b1, b2;
    b1.add(Stored("one.txt", "1"));
    b2.add(Stored("two.txt", "2"));
    first.write(b1);
    second.write(b2);
    ASSERT_EQ(first.extract(), ZR_OK);
    ASSERT_EQ(second.extract(), ZR_OK);
    EXPECT_EQ(listEntries(second.out), std::vector<std::string>{"two.txt"});
    EXPECT_EQ(second.recorder.reports, Done(1));
}

TEST(Extract, ArchiveIsReleasedAfterEveryCall) {
    Workspace ws;
    ArchiveBuilder b;
    b.add(Stored("a.txt", "a"));
    ws.write(b);
    ASSERT_EQ(ws.extract(), ZR_OK);
    EXPECT_TRUE(WritableNow(ws.archive));

    // The same path now holds data that are no archive, so the early failure has to release the
    // file just as the successful run did.
    ws.write(bytesOf("MZ this is no archive"));
    ASSERT_EQ(ws.extract(), ZR_BAD_ARCHIVE);
    EXPECT_TRUE(WritableNow(ws.archive));
}

// An empty builder yields an archive without members, which counts as success, not as a bad
// archive, and never reaches the callback.
TEST(Extract, ArchiveWithOnlyAnEndRecordHasNothingToDo) {
    Workspace ws;
    ArchiveBuilder b;
    ws.write(b);
    EXPECT_EQ(ws.extract(), ZR_OK);
    EXPECT_TRUE(ws.recorder.reports.empty());
    EXPECT_TRUE(listEntries(ws.out).empty());
}

TEST(Extract, BytesAfterTheEndRecordMakeNoDifference) {
    Workspace ws;
    ArchiveBuilder b;
    b.add(Stored("a.txt", "a")).appendTrailing(bytesOf("PK\x01\x02 garbage \xff\xff"));
    ws.write(b);
    EXPECT_EQ(ws.extract(), ZR_OK);
    EXPECT_EQ(readTextFile(joinPath(ws.out, "a.txt")), "a");
}

#ifndef _WIN32
// Bytes that cannot be read (a damaged sector, as the Linux platform's test selector makes them) where the run never asks for
// them, behind the end record or inside a hidden member's data, which is passed over, change
// nothing a host sees: the same reports, result and files as with every byte readable.
TEST(Extract, UnreadableBytesTheRunNeverAsksForChangeNothing) {
    const std::string filler(30000, 'z');
    struct Row {
        const char* title;
        std::function<std::pair<size_t, size_t>(const ArchiveLayout&)> fault;
    };
    const Row rows[] = {
        {"behind the end record",
         [](const ArchiveLayout& l) {
             return std::make_pair(l.endRecord + kEndRecordSize + 100, l.size);
         }},
        {"inside a hidden member's data",
         [](const ArchiveLayout& l) {
             return std::make_pair(l.members[1].data + 1000, l.members[1].data + 2000);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        ArchiveBuilder b;
        MemberSpec hidden = Stored("hidden.bin", filler);
        hidden.externalAttributes = kDosArchive | kDosHidden;
        b.add(Stored("first.txt", "first")).add(hidden).add(Stored("last.txt", "last"));
        b.appendTrailing(bytesOf(filler));
        ArchiveLayout layout;
        b.build(&layout);

        Workspace clean;
        clean.write(b);
        const uint16_t cleanResult = clean.extract();
        ASSERT_EQ(cleanResult, ZR_SKIPPED);  // the hidden member

        Workspace faulty;
        faulty.write(b);
        const std::pair<size_t, size_t> fault = row.fault(layout);
        PosixSelectReadFault(static_cast<int64_t>(fault.first), static_cast<int64_t>(fault.second));
        const uint16_t faultyResult = faulty.extract();
        PosixSelectReadFault(0, 0);
        EXPECT_EQ(faultyResult, cleanResult);
        EXPECT_EQ(faulty.recorder.reports, clean.recorder.reports);
        const auto files = listEntries(faulty.out);
        EXPECT_EQ(files, listEntries(clean.out));
        if (files != listEntries(clean.out)) continue;
        EXPECT_EQ(readTextFile(joinPath(faulty.out, "first.txt")), "first");
        EXPECT_EQ(readTextFile(joinPath(faulty.out, "last.txt")), "last");
    }
}

// A fault in bytes the run asks for fails the call as a read failure.
TEST(Extract, UnreadableBytesOfAMemberFailTheRun) {
    ArchiveBuilder b;
    b.add(Stored("first.txt", "first")).add(Stored("big.bin", std::string(30000, 'z')));
    ArchiveLayout layout;
    b.build(&layout);
    Workspace ws;
    ws.write(b);
    const int64_t at = static_cast<int64_t>(layout.members[1].data) + 1000;
    PosixSelectReadFault(at, at + 1000);
    const uint16_t result = ws.extract();
    PosixSelectReadFault(0, 0);
    EXPECT_EQ(result, ZR_READ_FAILED);
    EXPECT_EQ(readTextFile(joinPath(ws.out, "first.txt")), "first");
}
#endif

TEST(Extract, NullDestinationWritesIntoTheCurrentFolder) {
    Workspace ws;
    ArchiveBuilder b;
    b.add(Stored("cwd.txt", "here"));
    ws.write(b);
    uint16_t result;
    {
        // The guard lives only for this block, so the checks below run after it is gone.
        // ws.archive and ws.out must not depend on the current folder, since both are used on
        // either side of the change.
        CurrentFolder inside(ws.out);
        // Stops the test before the extraction, which would otherwise write cwd.txt into whatever
        // folder happens to be current.
        ASSERT_TRUE(inside.entered());
        result = ZIP_Decompress(ws.archive.c_str(), nullptr, nullptr, nullptr, 1);
    }
    EXPECT_EQ(result, ZR_OK);
    EXPECT_EQ(readTextFile(joinPath(ws.out, "cwd.txt")), "here");
}

}  // namespace
