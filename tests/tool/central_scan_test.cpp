// The central-directory scan the tool can choose (tool/query.h), at the engine's level:
// the central extra field it keeps for the member being reported, the password check of
// members whose CRC-32 follows their data, and the reasons the sequential scan gives.
// Its own program: the choice of scan, set on the harness's one tool session, must not reach
// the other suites.
#include <gtest/gtest.h>

#include <vector>

#include "tool/query.h"
#include "harness.h"
#include "tool_run.h"
#include "zlib_codec.h"

namespace zipex_test {
namespace {

// An extended-timestamp field in the central header, another field in the local one: the
// query gives the central bytes, and only after the central-directory scan.
TEST(CentralScan, CurrentMemberExtraIsTheCentralOne) {
    const std::vector<uint8_t> central = {0x55, 0x54, 5, 0, 1, 0x10, 0x20, 0x30, 0x40};
    MemberSpec member = Stored("stamped.txt", "content");
    member.centralExtra = central;
    member.localExtra = {0x55, 0x54, 1, 0, 0};
    Workspace ws;
    ws.write(ArchiveBuilder().add(member));
    for (ToolArchiveScan scan : {ToolArchiveScan::CentralDirectory, ToolArchiveScan::Sequential}) {
        const bool centralScan = scan == ToolArchiveScan::CentralDirectory;
        SCOPED_TRACE(centralScan ? "central directory" : "sequential");
        ToolSetArchiveScan(TestSession(), scan);
        std::vector<std::vector<uint8_t>> seen;
        std::vector<bool> present;
        ws.recorder.during = [&] {
            uint16_t length = 99;
            const uint8_t* extra = ToolCurrentMemberExtra(TestSession(), &length);
            present.push_back(extra != nullptr);
            seen.emplace_back(extra, extra + (extra != nullptr ? length : 0));
        };
        EXPECT_EQ(ws.extract(), ZR_OK);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(present.front(), centralScan);
        EXPECT_EQ(seen.front(), centralScan ? central : std::vector<uint8_t>{});
    }
    ToolSetArchiveScan(TestSession(), ToolArchiveScan::Sequential);
}

// With a data descriptor, the encryption header's check byte is the high byte of the local
// header's time: right and wrong passwords are told apart by it, not by the CRC-32.
TEST(CentralScan, DescriptorMembersCheckPasswordAgainstTheTime) {
    struct Case {
        const char* what;
        bool timeCheckByte;
        const char* password;
        uint16_t result;
    };
    const Case cases[] = {
        {"time check byte, right password", true, "pw", ZR_OK},
        {"time check byte, wrong password", true, "wrong", ZR_BAD_PASSWORD},
        {"CRC-32 check byte, right password", false, "pw", ZR_BAD_PASSWORD},
    };
    ToolSetArchiveScan(TestSession(), ToolArchiveScan::CentralDirectory);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemberSpec member = Stored("secret.txt", "the secret content");
        member.password = "pw";
        member.dataDescriptor = true;
        member.dosTime = dosTime(17, 3, 20);
        // The CRC-32's high byte differs from the time's, so that the cases can differ.
        ASSERT_NE(static_cast<uint8_t>(member.dosTime >> 8), crc32Of(member.data) >> 24);
        if (c.timeCheckByte) member.checkByte = static_cast<uint8_t>(member.dosTime >> 8);
        Workspace ws;
        ws.write(ArchiveBuilder().add(member).add(Stored("plain.txt", "plain")));
        EXPECT_EQ(ws.extract(ZIPEX_KEEP_FOLDERS, c.password), c.result);
        EXPECT_EQ(readFile(ws.out + "/plain.txt"), bytesOf("plain"));
        if (c.result == ZR_OK) {
            EXPECT_EQ(readFile(ws.out + "/secret.txt"), bytesOf("the secret content"));
        }
    }
    ToolSetArchiveScan(TestSession(), ToolArchiveScan::Sequential);
}

// A member of 5 GB: the host's progress values stay 32-bit (the remaining count held at the
// largest value below the events), while the tool's notice gives both counts in full.
TEST(CentralScan, ProgressOfAMemberOver4GBIsFullForTheToolOnly) {
    Workspace ws;
    SparseZip64Writer writer(ws.archive);
    Zip64MemberSpec big;
    big.name = "zeros.bin";
    big.zeros = 5ull << 30;
    writer.add(big);
    writer.finish();
    ToolSetArchiveScan(TestSession(), ToolArchiveScan::CentralDirectory);
    ToolSetOutputSink(TestSession(), [](const uint8_t*, uint32_t) { return true; });
    ToolNotice full = {};
    bool stopped = false;
    ws.recorder.stopAt = [&](const Report& r, size_t) {
        if (stopped || (r.value1 >= ZN_SKIPPED && r.value1 <= ZN_MEMBER_DONE)) return false;
        full = ToolNoticeInHand();
        stopped = true;
        return true;
    };
    EXPECT_EQ(ws.extract(), ZR_ABORTED);
    ToolSetOutputSink(TestSession(), nullptr);
    ToolSetArchiveScan(TestSession(), ToolArchiveScan::Sequential);
    ASSERT_FALSE(ws.recorder.reports.empty());
    EXPECT_EQ(static_cast<uint32_t>(ws.recorder.reports.front().value1), 0xFFFFFFFBu);
    EXPECT_EQ(full.size, 5ull << 30);
    EXPECT_GT(full.remaining, 4ull << 30);
    EXPECT_LT(full.remaining, full.size);
}

// The sequential scan refuses as the library always has, and says why.
TEST(CentralScan, SequentialRefusalReasons) {
    struct Case {
        const char* what;
        ArchiveBuilder builder;
        ToolScanProblem problem;
        uint64_t value;
    };
    MemberSpec signed_ = Stored("a.txt", "descriptor with signature");
    signed_.dataDescriptor = true;
    MemberSpec bare = signed_;
    bare.descriptorSignature = false;
    MemberSpec zip64 = Stored("b.txt", "sizes in ZIP64 fields");
    zip64.local.compressedSize = 0xFFFFFFFF;
    zip64.local.uncompressedSize = 0xFFFFFFFF;
    std::vector<Case> cases;
    cases.push_back({"descriptor with signature", ArchiveBuilder().add(signed_),
                     ToolScanProblem::DataDescriptor, 0});
    cases.push_back({"descriptor without signature", ArchiveBuilder().add(bare),
                     ToolScanProblem::DataDescriptor, 0});
    cases.push_back({"ZIP64 local sizes", ArchiveBuilder().add(zip64), ToolScanProblem::Zip64, 0});
    cases.push_back({"program in front",
                     ArchiveBuilder().addRawBytes(std::vector<uint8_t>(777, 'M'))
                         .add(Stored("c.txt", "c")),
                     ToolScanProblem::BytesInFront, 777});
    cases.push_back({"garbage between members",
                     ArchiveBuilder().add(Stored("d.txt", "d")).addRawBytes({'x', 'y', 'z', 'w'})
                         .add(Stored("e.txt", "e")),
                     ToolScanProblem::UnexpectedRecord, 30 + 5 + 1});
    ToolSetArchiveScan(TestSession(), ToolArchiveScan::Sequential);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Workspace ws;
        ws.write(c.builder);
        const uint16_t result = ws.extract();
        EXPECT_TRUE(result == ZR_BAD_ARCHIVE || result == ZR_READ_FAILED) << result;
        EXPECT_EQ(ToolLastScanProblem(TestSession()), c.problem);
        EXPECT_EQ(ToolLastScanProblemValue(TestSession()), c.value);
        ToolSetArchiveScan(TestSession(), ToolArchiveScan::CentralDirectory);
        EXPECT_EQ(ws.extract(), ZR_OK) << "the central-directory scan reads it";
        ToolSetArchiveScan(TestSession(), ToolArchiveScan::Sequential);
    }
}

// Kept verdicts of the members' places: a member whose local header is gone is misplaced (bad
// data) in the first scan. With reuse, the next scan of the same directory takes that verdict
// even though the header is back in the meantime, which only a verdict from memory can do;
// without reuse, or for another directory, the headers are read again and the member is good.
TEST(CentralScan, ReusedPlacesHoldForTheSameDirectoryOnly) {
    ArchiveBuilder builder;
    builder.add(Stored("first.txt", "first member")).add(Stored("second.txt", "second member"));
    ArchiveLayout layout;
    const std::vector<uint8_t> sound = builder.build(&layout);
    std::vector<uint8_t> broken = sound;
    broken[layout.members[1].localHeader] = 'X';  // no local-header signature there
    const std::vector<uint8_t> other =
        ArchiveBuilder().add(Stored("other.txt", "o")).add(Stored("second.txt", "second member")).build();
    struct Case {
        const char* what;
        bool reuse;
        const std::vector<uint8_t>* second;  // what the archive holds at the second run
        uint16_t result;
    };
    const Case cases[] = {
        {"reused, same directory", true, &sound, ZR_BAD_DATA},
        {"not reused", false, &sound, ZR_OK},
        {"reused, another directory", true, &other, ZR_OK},
    };
    ToolSetArchiveScan(TestSession(), ToolArchiveScan::CentralDirectory);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToolReuseMemberPlaces(TestSession(), c.reuse);
        Workspace ws;
        ws.write(broken);
        EXPECT_EQ(ws.extract(), ZR_BAD_DATA);
        ws.write(*c.second);
        EXPECT_EQ(ws.extract(), c.result);
        EXPECT_EQ(fileExists(ws.out + "/second.txt"), c.result == ZR_OK);
        ToolReuseMemberPlaces(TestSession(), false);
    }
    ToolSetArchiveScan(TestSession(), ToolArchiveScan::Sequential);
}

}  // namespace
}  // namespace zipex_test
