// The entry-name hook, as the tool's name rules fill it (tool/query.h, ToolSetNameRules): both
// scans keep each member under the name the hook writes, the loop's checks and the callbacks
// see that name, a name the hook cannot fit is skipped as too long, and without the hook the
// names are the library's again.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness.h"
#include "platform/path.h"
#include "tool/query.h"
#include "tool_run.h"

using namespace zipex_test;

namespace {

// A Unicode path field (0x7075, version 1) naming the member whose stored name is stored.
std::vector<uint8_t> UnicodePath(const std::string& stored, const std::string& utf8) {
    std::vector<uint8_t> data = {1};
    putLE32(data, crc32Of(bytesOf(stored)));
    data.insert(data.end(), utf8.begin(), utf8.end());
    std::vector<uint8_t> field;
    putLE16(field, 0x7075);
    putLE16(field, static_cast<uint16_t>(data.size()));
    field.insert(field.end(), data.begin(), data.end());
    return field;
}

MemberSpec WithUnicodePath(MemberSpec member, const std::string& utf8) {
    member.centralExtra = UnicodePath(member.name, utf8);
    return member;
}

class EntryNameHook : public ::testing::Test {
protected:
 void SetUp() override { ToolSetNameRules(TestSession(), nullptr); }
 void TearDown() override {
     ToolKeepStoredNames(TestSession());
     ToolSetArchiveScan(TestSession(), ToolArchiveScan::Sequential);
    }
};

// Made on MS-DOS (the builder's default host): a backslash separates folders, a control
// character becomes '_', a Unicode path counts where the scan reads the central extra field,
// and one that would make the name longer than 280 bytes leaves the member skipped.
TEST_F(EntryNameHook, BothScansKeepTheHooksName) {
    ArchiveBuilder b;
    b.add(Stored("dos\\x.txt", "x"))
        .add(Stored("c\x01.txt", "c"))
        .add(WithUnicodePath(Stored("stored.txt", "u"), "dir/u.txt"))
        .add(WithUnicodePath(Stored("short.txt", "s"), std::string(300, 'a')));

    struct ScanCase {
        ToolArchiveScan scan;
        uint16_t result;
        std::vector<std::string> names;  // the engine's names, one per member
        Reports reports;
        std::vector<std::string> files;
    };
    const ScanCase cases[] = {
        // The last member keeps its stored name, as a cut one: never written.
        {ToolArchiveScan::CentralDirectory, ZR_SKIPPED,
         {"dos\\x.txt", "c_.txt", "dir\\u.txt", "short.txt"},
         Concat({Done(1), Done(1), Done(1), Event(ZN_SKIPPED)}),
         {"dos/x.txt", "c_.txt", "dir/u.txt"}},
        // The walk from the first byte does not read the central extra fields.
        {ToolArchiveScan::Sequential, ZR_OK, {"dos\\x.txt", "c_.txt", "stored.txt", "short.txt"},
         Concat({Done(1), Done(1), Done(1), Done(1)}),
         {"dos/x.txt", "c_.txt", "stored.txt", "short.txt"}},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.scan == ToolArchiveScan::Sequential ? "sequential" : "central");
        Workspace run;
        run.write(b);
        ToolSetArchiveScan(TestSession(), c.scan);
        EXPECT_EQ(run.extract(), c.result);
        EXPECT_EQ(run.recorder.reports, c.reports);
        std::vector<std::string> names;
        for (const std::string& name : run.recorder.memberNames) {
            if (names.empty() || names.back() != name) names.push_back(name);
        }
        EXPECT_EQ(names, c.names);
        std::vector<std::string> files;
        for (const std::string& file : listFiles(run.out)) files.push_back(file);
        std::vector<std::string> expected = c.files;
        std::sort(expected.begin(), expected.end());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, expected);
    }
}

#ifndef _WIN32
// A backslash of a name made on Unix is part of the name: the engine keeps it as the stand-in
// byte, the Linux layer writes it as a backslash. Without the hook it is a separator again.
TEST_F(EntryNameHook, UnixBackslashIsPartOfTheName) {
    MemberSpec unix = Stored("a\\b.txt", "ab");
    unix.versionMadeBy = 3 << 8 | 20;
    ArchiveBuilder b;
    b.add(unix);

    Workspace ws;
    ws.write(b);
    EXPECT_EQ(ws.extract(), ZR_OK);
    ASSERT_FALSE(ws.recorder.memberNames.empty());
    EXPECT_EQ(ws.recorder.memberNames.back(), std::string("a") + PathNameBackslash() + "b.txt");
    EXPECT_EQ(readTextFile(ws.out + "/a\\b.txt"), "ab");
    EXPECT_FALSE(fileExists(ws.out + "/a"));

    ToolKeepStoredNames(TestSession());
    Workspace library;
    library.write(b);
    EXPECT_EQ(library.extract(), ZR_OK);
    EXPECT_EQ(readTextFile(library.out + "/a/b.txt"), "ab");
    EXPECT_FALSE(fileExists(library.out + "/a\\b.txt"));
}
#endif

}  // namespace
