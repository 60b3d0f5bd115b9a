// An existing file of a member's name is replaced only by a member that ends well: every way a
// member can end badly leaves the existing file as it was and no new file behind, and the host
// sees the same notifications as when no file of that name existed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/context.h"
#include "engine/extract.h"
#include "engine/scan.h"
#include "harness.h"
#ifdef _WIN32
#include "platform/win32/win32.h"
#endif
#include "zip_crypto.h"
#include "zlib_codec.h"

using namespace zipex_test;

namespace {

const std::string kContent = "The member's content, which is not the existing file's.\n";
const uint32_t kSize = static_cast<uint32_t>(kContent.size());
const std::string kPrecious = "the user's own edited report";

struct ReplaceCase {
    const char* title;
    MemberSpec member;
    const char* password;
    uint16_t expectedResult;
    Reports expectedReports;  // empty: only the last one is known (ZN_MEMBER_DONE)
    bool replaces;               // the member ends well and takes the existing file's place
    bool emptyWhenAlone = false;  // with no existing file, an empty file stays (method 7, CRC 0)
    bool stopAtFirstReport = false;
    bool shrinkAtFirstReport = false;  // the archive loses its end while the member is read
};

void PrintTo(const ReplaceCase& c, std::ostream* out) { *out << c.title; }

MemberSpec Member() { return Stored("docs/report.doc", kContent); }

MemberSpec WithCrc(uint32_t crc) {
    MemberSpec m = Member();
    m.crc = crc;
    return m;
}

MemberSpec Unsupported(std::optional<uint32_t> crc) {
    MemberSpec m = Member();
    m.method = 7;
    m.rawCompressed = m.data;
    m.crc = crc;
    return m;
}

// A deflate block of the reserved type 3.
MemberSpec DamagedDeflate() {
    MemberSpec m = Member();
    m.method = 8;
    m.rawCompressed = std::vector<uint8_t>{0x07, 0x00};
    return m;
}

#ifndef _WIN32
// A member larger than the file layer reads ahead, whose archive is cut short at the first
// progress report (see Extract): the read fails inside the member. Windows denies the resize
// while the archive is open, as it should.
MemberSpec ReadFails() {
    return Stored("docs/report.doc", std::string(300000, 'r'));
}
#endif

// A wrong password whose decrypted check byte happens to match (1 in 256): the data decrypt
// to noise.
std::string PasswordThatPassesTheCheck(const MemberSpec& m, const std::string& right) {
    const uint32_t crc = crc32Of(m.data);
    const uint8_t check = static_cast<uint8_t>(crc >> 24);
    const std::vector<uint8_t> encrypted = encryptMember(m.data, right, check, m.encryptionSeed);
    for (int i = 0;; ++i) {
        const std::string candidate = "wrong" + std::to_string(i);
        if (decryptMember(encrypted, candidate)[kEncryptionHeaderSize - 1] == check) {
            return candidate;
        }
    }
}

std::vector<ReplaceCase> ReplaceCases() {
    static const std::string lucky = PasswordThatPassesTheCheck(Member(), "sesame");
    const Reports stopped = {{0, static_cast<int32_t>(kSize)}, {ZN_MEMBER_DONE, -1}};
    return {
        {"member that ends well", Member(), nullptr, ZR_OK, Done(kSize), true},
        {"CRC-32 mismatch", WithCrc(0x12345678), nullptr, ZR_BAD_DATA, BadData(kSize), false},
        {"damaged deflate data", DamagedDeflate(), nullptr, ZR_BAD_DATA, BadData(kSize), false},
        {"method without a decoder", Unsupported(std::nullopt), nullptr, ZR_BAD_DATA,
         Event(ZN_BAD_DATA), false},
        {"method without a decoder, stored CRC 0", Unsupported(0u), nullptr, ZR_SKIPPED,
         Event(ZN_SKIPPED), false, true},
#ifndef _WIN32
        {"read fails inside the member", ReadFails(), nullptr, ZR_READ_FAILED, {}, false, false,
         false, true},
#endif
        {"wrong password that passes the check", Encrypted(Member(), "sesame"), lucky.c_str(),
         ZR_BAD_DATA, BadData(kSize), false},
        {"host stops the member", Member(), nullptr, ZR_ABORTED, stopped, false, false, true},
    };
}

struct Outcome {
    uint16_t result;
    Reports reports;
    std::vector<std::string> entries;
};

Outcome Extract(Workspace& ws, const ReplaceCase& c, uint32_t options) {
    ArchiveBuilder b;
    b.add(c.member);
    ws.write(b);
    if (c.stopAtFirstReport) {
        ws.recorder.stopAt = [](const Report&, size_t index) { return index == 0; };
    }
    if (c.shrinkAtFirstReport) {
        const std::string archive = ws.archive;
        ws.recorder.stopAt = [archive](const Report&, size_t index) {
            if (index == 0) std::filesystem::resize_file(archive, 1000);
            return false;
        };
    }
    Outcome outcome;
    outcome.result = ws.extract(options, c.password);
    outcome.reports = ws.recorder.reports;
    outcome.entries = listEntries(ws.out);
    return outcome;
}

class ReplaceExisting : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceExisting, OnlyAGoodMemberReplacesTheFile) {
    const ReplaceCase& c = GetParam();
    for (const uint32_t options : {static_cast<uint32_t>(ZIPEX_KEEP_FOLDERS), 0u}) {
        SCOPED_TRACE(options == 0 ? "flat" : "folders kept");
        const std::string relative = options == 0 ? "report.doc" : "docs/report.doc";

        Workspace alone;
        const Outcome withoutFile = Extract(alone, c, options);

        Workspace ws;
        const std::string existing = joinPath(ws.out, relative);
        writeFile(existing, kPrecious);
        const std::vector<std::string> entriesBefore = listEntries(ws.out);
        const Outcome withFile = Extract(ws, c, options);

        EXPECT_EQ(withFile.result, c.expectedResult);
        if (!c.expectedReports.empty()) {
            EXPECT_EQ(withFile.reports, c.expectedReports);
        } else {
            ASSERT_FALSE(withFile.reports.empty());
            EXPECT_EQ(withFile.reports.back(), (Report{ZN_MEMBER_DONE, -1}));
        }
        EXPECT_EQ(withoutFile.result, withFile.result);
        EXPECT_EQ(withoutFile.reports, withFile.reports);
        // No new file beside the existing one, whatever the outcome.
        EXPECT_EQ(withFile.entries, entriesBefore);
        ASSERT_TRUE(fileExists(existing));
        if (c.replaces) {
            EXPECT_EQ(readTextFile(existing), kContent);
            EXPECT_EQ(fileModifiedLocal(existing),
                      localTimeFromDos(c.member.dosDate, c.member.dosTime));
            EXPECT_EQ(withoutFile.entries, entriesBefore);
        } else {
            EXPECT_EQ(readTextFile(existing), kPrecious);
            const bool leavesFile = c.emptyWhenAlone;
            EXPECT_EQ(fileExists(joinPath(alone.out, relative)), leavesFile);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Extract, ReplaceExisting, ::testing::ValuesIn(ReplaceCases()),
                         [](const ::testing::TestParamInfo<ReplaceCase>& info) {
                             return CaseName(info.param.title);
                         });

// What the host finds at the member's name while it is called: the existing file, untouched,
// at every progress report; the member's content once ZN_MEMBER_DONE comes.
TEST(ReplaceExisting, HostSeesTheExistingFileUntilTheMemberIsDone) {
    Workspace ws;
    const std::string existing = joinPath(ws.out, "big.bin");
    writeFile(existing, kPrecious);
    const std::string content(100000, 'x');
    ArchiveBuilder b;
    b.add(Stored("big.bin", content));
    ws.write(b);
    std::vector<std::string> seen;
    ws.recorder.during = [&] { seen.push_back(readTextFile(existing)); };
    ASSERT_EQ(ws.extract(0), ZR_OK);
    ASSERT_EQ(seen.size(), ws.recorder.reports.size());
    ASSERT_GE(seen.size(), 3u);
    for (size_t i = 0; i + 1 < seen.size(); ++i) EXPECT_EQ(seen[i], kPrecious) << i;
    EXPECT_EQ(ws.recorder.reports.back(), (Report{ZN_MEMBER_DONE, -1}));
    EXPECT_EQ(seen.back(), content);
}

#ifdef _WIN32
// The host, standing in for another program, opens the existing file at the member's first
// progress report, sharing reading and writing but not deletion, and holds it until the call
// returns: the member's good data cannot take its place at the end (MoveFileExA refuses with
// access denied, a move aside with a sharing violation). The member gets its progress values,
// 0, then ZN_SKIPPED and no ZN_MEMBER_DONE; the old file keeps its content, the new file
// beside it is deleted, and the next member extracts.
void ExpectFileHeldOpenIsKept() {
    const std::string content(100000, 'x');
    const int32_t size = static_cast<int32_t>(content.size());
    const std::string next = "the next member";
    ArchiveBuilder b;
    b.add(Stored("big.bin", content)).add(Stored("next.txt", next));

    // The same archive with no file in the way: progress values, 0 and ZN_MEMBER_DONE, which
    // becomes ZN_SKIPPED.
    Workspace alone;
    alone.write(b);
    ASSERT_EQ(alone.extract(0), ZR_OK);
    Reports expected = alone.recorder.reports;
    const Reports doneNext = Done(static_cast<uint32_t>(next.size()));
    ASSERT_GE(expected.size(), 3 + doneNext.size());
    const size_t memberDone = expected.size() - doneNext.size() - 1;
    for (size_t i = 0; i + 1 < memberDone; ++i) {
        EXPECT_GT(expected[i].value1, 0) << i;
        EXPECT_EQ(expected[i].value2, size) << i;
    }
    EXPECT_EQ(expected[memberDone - 1], (Report{0, size}));
    EXPECT_EQ(expected[memberDone], (Report{ZN_MEMBER_DONE, -1}));
    EXPECT_EQ(Reports(expected.begin() + memberDone + 1, expected.end()), doneNext);
    expected[memberDone] = Report{ZN_SKIPPED, -1};

    Workspace ws;
    ws.write(b);
    const std::string existing = joinPath(ws.out, "big.bin");
    writeFile(existing, kPrecious);
    HANDLE held = INVALID_HANDLE_VALUE;
    DWORD openError = NO_ERROR;
    ws.recorder.during = [&] {
        if (ws.recorder.reports.size() != 1) return;
        held = CreateFileA(existing.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (held == INVALID_HANDLE_VALUE) openError = GetLastError();
    };
    const uint16_t result = ws.extract(0);
    ASSERT_NE(held, INVALID_HANDLE_VALUE) << "error " << openError;
    CloseHandle(held);

    EXPECT_EQ(result, ZR_SKIPPED);
    EXPECT_EQ(ws.recorder.reports, expected);
    EXPECT_EQ(readTextFile(existing), kPrecious);
    // No ~zx*.tmp beside it.
    EXPECT_EQ(listEntries(ws.out), (std::vector<std::string>{"big.bin", "next.txt"}));
    EXPECT_EQ(readTextFile(joinPath(ws.out, "next.txt")), next);
}

TEST(ReplaceExisting, FileHeldOpenMeanwhileIsKept) { ExpectFileHeldOpenIsKept(); }
#endif

// The engine's option word without ZO_REPLACE_EXISTING (which the exported function always
// sets) leaves an existing file alone: the member is skipped, a new name still extracts.
TEST(ReplaceExisting, WithoutTheReplaceOptionExistingFilesAreKept) {
    Workspace ws;
    const std::string existing = joinPath(ws.out, "a.txt");
    writeFile(existing, kPrecious);
    ArchiveBuilder b;
    b.add(Stored("a.txt", kContent)).add(Stored("b.txt", kContent));
    ws.write(b);
    static Reports reports;
    reports.clear();
    const NotifyRoutine record = [](void*, const ProgressNotice& notice) -> uint32_t {
        const bool event = notice.event != MemberEvent::None;
        reports.push_back({event ? static_cast<int32_t>(notice.event)
                                 : static_cast<int32_t>(notice.remaining),
                           event ? -1 : static_cast<int32_t>(notice.size)});
        return 0;
    };
    EngineSession session = {};
    session.host.notice = record;
    ASSERT_EQ(ScanArchive(session, ws.archive.c_str(), nullptr), ZS_OK);
    const ZipStatus status = ExtractAll(session, ws.out.c_str(), nullptr, ZO_KEEP_FOLDERS);
    ContextReset();
    EXPECT_EQ(status, ZS_SKIPPED);
    EXPECT_EQ(reports, Concat({Event(ZN_SKIPPED), Done(kSize)}));
    EXPECT_EQ(readTextFile(existing), kPrecious);
    EXPECT_EQ(readTextFile(joinPath(ws.out, "b.txt")), kContent);
    EXPECT_EQ(MakeOptions(0) & ZO_REPLACE_EXISTING, ZO_REPLACE_EXISTING);
}

// Two members of one name: the second replaces the first only when it is good.
TEST(ReplaceExisting, LaterMemberOfTheSameNameReplacesOnlyWhenGood) {
    Workspace ws;
    MemberSpec bad = Stored("a.txt", "second, damaged");
    bad.crc = 0x0BADC0DE;
    ArchiveBuilder b;
    b.add(Stored("a.txt", "first")).add(bad).add(Stored("docs/a.txt", "third"));
    ws.write(b);
    EXPECT_EQ(ws.extract(0), ZR_BAD_DATA);
    EXPECT_EQ(ws.recorder.reports, Concat({Done(5), BadData(15), Done(5)}));
    EXPECT_EQ(listEntries(ws.out), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(readTextFile(joinPath(ws.out, "a.txt")), "third");
}

#ifndef _WIN32
// The new file's name is made to fit the path limit: beside a file whose path takes all 280
// bytes, it is as long as the existing file's name.
TEST(ReplaceExisting, FileWhosePathTakesTheWholeLimit) {
    Workspace ws;
    const size_t prefix = ws.out.size() + 1;
    const std::string folder = std::string(200, 'f');
    const std::string name = folder + "/" + std::string(280 - prefix - folder.size() - 1, 'n');
    ASSERT_EQ(prefix + name.size(), 280u);
    const std::string existing = joinPath(ws.out, name);
    writeFile(existing, kPrecious);
    MemberSpec bad = Stored(name, kContent);
    bad.crc = 0x0BADC0DE;
    ArchiveBuilder b;
    b.add(bad);
    ws.write(b);
    EXPECT_EQ(ws.extract(ZIPEX_KEEP_FOLDERS), ZR_BAD_DATA);
    EXPECT_EQ(readTextFile(existing), kPrecious);
    b = ArchiveBuilder();
    b.add(Stored(name, kContent));
    ws.write(b);
    EXPECT_EQ(ws.extract(ZIPEX_KEEP_FOLDERS), ZR_OK);
    EXPECT_EQ(readTextFile(existing), kContent);
    EXPECT_EQ(listFiles(ws.out), std::vector<std::string>{name});
}
#endif

}  // namespace
