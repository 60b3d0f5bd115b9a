// Members whose output the tool makes instead of a file (tool/query.h, ToolSetSpecialOutput):
// the same checks, notifications and outcomes as a file, the first SpecialDataKept bytes of
// the data handed over only when they turned out good, and nothing at the member's name
// touched by the engine, whatever the outcome.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tool/query.h"
#include "tool_run.h"
#include "harness.h"

using namespace zipex_test;

namespace {

// A Unix symbolic link's mode in the high 16 bits of the external attributes, as Info-ZIP
// zip -y stores it, and "made by" Unix.
constexpr uint32_t kLinkAttributes = 0120777u << 16;
constexpr uint16_t kMadeOnUnix = (3 << 8) | 20;

struct MakerCall {
    std::string path;
    std::vector<uint8_t> data;
    bool whole;
};

std::vector<MakerCall> makerCalls;
MemberOutcome makerAnswer = {};

bool IsLink(void* /*self*/, uint8_t madeBy, uint32_t externalAttributes) {
    return madeBy == 3 && (externalAttributes >> 16 & 0170000) == 0120000;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

MemberOutcome Make(void* /*self*/, const char* path, const uint8_t* data, uint32_t length,
                   bool whole) {
    makerCalls.push_back({path, std::vector<uint8_t>(data, data + length), whole});
    return makerAnswer;
}

class SpecialOutput : public ::testing::Test {
protected:
    void SetUp() override {
        makerCalls.clear();
        makerAnswer = {};
        ToolSetSpecialOutput(TestSession(), IsLink, Make, nullptr);
    }
    void TearDown() override { ToolSetSpecialOutput(TestSession(), nullptr, nullptr, nullptr); }
};

MemberSpec Link(const std::string& name, const std::string& target) {
    MemberSpec m = Stored(name, target);
    m.versionMadeBy = kMadeOnUnix;
    m.externalAttributes = kLinkAttributes;
    return m;
}

MemberOutcome Refusal(MemberReason reason, int errnoValue) {
    MemberOutcome outcome = {};
    outcome.reason = reason;
    outcome.system = {SystemFailureKind::Other, static_cast<uint32_t>(errnoValue)};
    return outcome;
}

const std::string kTarget = "docs/target.txt";
const uint32_t kTargetSize = static_cast<uint32_t>(kTarget.size());
const std::string kPrecious = "the user's own file";

struct SpecialCase {
    const char* title;
    MemberSpec member;
    MemberOutcome answer;  // the maker's
    uint16_t result;
    Reports reports;
    MemberReason reason;   // at the last report
    bool made;             // the maker was called, with the member's data
};

void PrintTo(const SpecialCase& c, std::ostream* out) { *out << c.title; }

std::vector<SpecialCase> SpecialCases() {
    MemberSpec badCrc = Link("link", kTarget);
    badCrc.crc = 0x12345678;
    MemberSpec damaged = Link("link", kTarget);
    damaged.method = 8;
    damaged.rawCompressed = std::vector<uint8_t>{0x07, 0x00};  // a block of reserved type 3
    MemberSpec noDecoder = Link("link", kTarget);
    noDecoder.method = 7;
    noDecoder.rawCompressed = noDecoder.data;
    MemberSpec noDecoderCrc0 = noDecoder;
    noDecoderCrc0.crc = 0;
    const Reports refused = Concat({{{0, static_cast<int32_t>(kTargetSize)}}, Event(ZN_SKIPPED)});
    return {
        {"good data", Link("link", kTarget), {}, ZR_OK, Done(kTargetSize), MemberReason::None,
         true},
        {"maker refuses", Link("link", kTarget), Refusal(MemberReason::LinkFailed, 36),
         ZR_SKIPPED, refused, MemberReason::LinkFailed, true},
        {"CRC-32 mismatch", badCrc, {}, ZR_BAD_DATA, BadData(kTargetSize),
         MemberReason::CrcMismatch, false},
        {"damaged deflate data", damaged, {}, ZR_BAD_DATA, BadData(kTargetSize),
         MemberReason::DecoderFailed, false},
        {"method without a decoder", noDecoder, {}, ZR_BAD_DATA, Event(ZN_BAD_DATA),
         MemberReason::NoDecoder, false},
        {"method without a decoder, stored CRC 0", noDecoderCrc0, {}, ZR_SKIPPED,
         Event(ZN_SKIPPED), MemberReason::NoDecoder, false},
    };
}

class SpecialOutcomes : public SpecialOutput, public ::testing::WithParamInterface<SpecialCase> {};

// With nothing at the name and over an existing file: the same result and reports, the
// file as it was and nothing beside it, the reason of the member's last report.
TEST_P(SpecialOutcomes, AsForAFileAndNothingTouched) {
    const SpecialCase& c = GetParam();
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "over a file" : "nothing there");
        makerCalls.clear();
        makerAnswer = c.answer;
        Workspace ws;
        const std::string at = joinPath(ws.out, "link");
        if (existing) writeFile(at, kPrecious);
        const std::vector<std::string> before = listEntries(ws.out);
        ArchiveBuilder b;
        b.add(c.member);
        ws.write(b);
        std::vector<MemberOutcome> reasons;
        ws.recorder.during = [&] { reasons.push_back(ToolCurrentMemberReason(TestSession())); };

        EXPECT_EQ(ws.extract(0), c.result);
        EXPECT_EQ(ws.recorder.reports, c.reports);
        ASSERT_FALSE(reasons.empty());
        EXPECT_EQ(reasons.back().reason, c.reason);
        EXPECT_EQ(reasons.back().system.code, c.answer.system.code);
        EXPECT_EQ(listEntries(ws.out), before);
        if (existing) {
            EXPECT_EQ(readTextFile(at), kPrecious);
        }
        ASSERT_EQ(makerCalls.size(), c.made ? 1u : 0u);
        if (c.made) {
            EXPECT_EQ(makerCalls[0].path.substr(0, ws.out.size()), ws.out);
            EXPECT_TRUE(EndsWith(makerCalls[0].path, "\\link")) << makerCalls[0].path;
            EXPECT_EQ(makerCalls[0].data, bytesOf(kTarget));
            EXPECT_TRUE(makerCalls[0].whole);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Extract, SpecialOutcomes, ::testing::ValuesIn(SpecialCases()),
                         [](const ::testing::TestParamInfo<SpecialCase>& info) {
                             return CaseName(info.param.title);
                         });

// The maker gets the first SpecialDataKept bytes and whether that was all, after the same
// progress reports as a file of that size; stored and deflated alike.
TEST_F(SpecialOutput, FirstBytesAndWhetherThatWasAll) {
    struct Size {
        uint32_t size;
        uint16_t method;
    };
    for (const Size s : {Size{0, 0}, Size{SpecialDataKept, 0}, Size{SpecialDataKept + 1, 0},
                         Size{70000, 0}, Size{70000, 8}}) {
        SCOPED_TRACE(std::to_string(s.size) + " bytes, method " + std::to_string(s.method));
        std::string data(s.size, '\0');
        for (uint32_t i = 0; i < s.size; ++i) data[i] = static_cast<char>('a' + i * 7 % 26);
        MemberSpec file = Stored("link", data);
        file.method = s.method;
        MemberSpec link = file;
        link.versionMadeBy = kMadeOnUnix;
        link.externalAttributes = kLinkAttributes;

        Workspace asFile;
        ArchiveBuilder fileArchive;
        fileArchive.add(file);
        asFile.write(fileArchive);
        ASSERT_EQ(asFile.extract(0), ZR_OK);

        makerCalls.clear();
        Workspace ws;
        ArchiveBuilder b;
        b.add(link);
        ws.write(b);
        ASSERT_EQ(ws.extract(0), ZR_OK);
        EXPECT_EQ(ws.recorder.reports, asFile.recorder.reports);
        ASSERT_EQ(makerCalls.size(), 1u);
        const uint32_t kept = s.size < SpecialDataKept ? s.size : SpecialDataKept;
        EXPECT_EQ(makerCalls[0].data, bytesOf(data.substr(0, kept)));
        EXPECT_EQ(makerCalls[0].whole, s.size <= SpecialDataKept);
        EXPECT_TRUE(listEntries(ws.out).empty());
    }
}

// The query decides member by member from "made by" and the external attributes: a regular
// file made on Unix and one made on DOS are files; a folder is never asked about.
TEST_F(SpecialOutput, OnlyTheMembersTheQueryNames) {
    MemberSpec unixFile = Stored("unix.txt", "unix");
    unixFile.versionMadeBy = kMadeOnUnix;
    unixFile.externalAttributes = 0100644u << 16;
    ArchiveBuilder b;
    b.add(Folder("docs/")).add(unixFile).add(Link("docs/link", kTarget)).add(
        Stored("dos.txt", "dos"));
    Workspace ws;
    ws.write(b);
    ASSERT_EQ(ws.extract(), ZR_OK);
    EXPECT_EQ(ws.recorder.reports,
              Concat({FolderDone(0), Done(4), Done(kTargetSize), Done(3)}));
    ASSERT_EQ(makerCalls.size(), 1u);
    EXPECT_TRUE(EndsWith(makerCalls[0].path, "\\docs\\link")) << makerCalls[0].path;
    EXPECT_EQ(readTextFile(joinPath(ws.out, "unix.txt")), "unix");
    EXPECT_EQ(readTextFile(joinPath(ws.out, "dos.txt")), "dos");
    EXPECT_FALSE(fileExists(joinPath(ws.out, "docs/link")));
}

// What a file's output could not replace is refused before any data are decoded, with the
// reason a file member gets: a read-only file, a folder of the name.
TEST_F(SpecialOutput, WhatAFileCouldNotReplaceIsRefusedFirst) {
    struct InTheWay {
        const char* title;
        bool folder;
        MemberReason reason;
    };
    for (const InTheWay w : {InTheWay{"read-only file", false, MemberReason::ReadOnly},
                             InTheWay{"folder", true, MemberReason::NotAFile}}) {
        SCOPED_TRACE(w.title);
        makerCalls.clear();
        Workspace ws;
        const std::string at = joinPath(ws.out, "link");
        if (w.folder) {
            makeFolders(at);
        } else {
            writeFile(at, kPrecious);
            setReadOnly(at, true);
        }
        ArchiveBuilder b;
        b.add(Link("link", kTarget));
        ws.write(b);
        std::vector<MemberOutcome> reasons;
        ws.recorder.during = [&] { reasons.push_back(ToolCurrentMemberReason(TestSession())); };
        EXPECT_EQ(ws.extract(0), ZR_SKIPPED);
        EXPECT_EQ(ws.recorder.reports, Event(ZN_SKIPPED));
        ASSERT_EQ(reasons.size(), 1u);
        EXPECT_EQ(reasons[0].reason, w.reason);
        EXPECT_TRUE(makerCalls.empty());
        EXPECT_EQ(listEntries(ws.out), std::vector<std::string>{w.folder ? "link/" : "link"});
        if (!w.folder) {
            EXPECT_EQ(readTextFile(at), kPrecious);
            setReadOnly(at, false);
        }
    }
}

#ifndef _WIN32
// A maker that makes the symbolic link the member's data name, as the tool does (its target
// with '/' between components).
MemberOutcome MakeRealLink(void* /*self*/, const char* path, const uint8_t* data,
                           uint32_t length, bool) {
    std::string system = path;
    for (char& c : system) {
        if (c == '\\') c = '/';
    }
    const std::string target(reinterpret_cast<const char*>(data), length);
    if (!makeSymlink(target, system)) return Refusal(MemberReason::LinkFailed, 0);
    return {};
}

// A link member and then members below its name (links of Unix archives, made as the tool
// makes them, which the Windows build does not): the later members are never written through
// the link the run itself made, also when the host's callbacks keep the folders as they are
// (the tool's case), so that what the run found out about folders holds across members. Names
// that begin with another's are told apart.
struct LaterMembersCase {
    const char* title;
    std::vector<MemberSpec> members;
    Reports reports;
    std::vector<std::string> files;  // below the destination afterwards, links left out
};

std::vector<LaterMembersCase> LaterMembersCases(const std::string& outside) {
    const std::string text = "through the link";
    const uint32_t size = static_cast<uint32_t>(text.size());
    const std::string up = "..";
    const Reports link = Done(static_cast<uint32_t>(outside.size()));
    return {
        {"a link to an absolute folder, then a member below it",
         {Link("a", outside), Stored("a/evil.txt", text)}, Concat({link, Event(ZN_SKIPPED)}), {}},
        {"a link to the folder above, then a member below it",
         {Link("a", up), Stored("a/evil.txt", text)},
         Concat({Done(2), Event(ZN_SKIPPED)}), {}},
        {"a link, then a folder member and a member below it",
         {Link("a", up), Folder("a/"), Stored("a/evil.txt", text)},
         Concat({Done(2), Event(ZN_SKIPPED), Event(ZN_SKIPPED)}), {}},
        {"a known folder whose name begins with the link's",
         {Link("a", outside), Stored("ab/x.txt", text), Stored("a/evil.txt", text),
          Stored("ab/y.txt", text)},
         Concat({link, Done(size), Event(ZN_SKIPPED), Done(size)}), {"ab/x.txt", "ab/y.txt"}},
        {"a link inside a known folder, then a member below it",
         {Stored("d/x.txt", text), Link("d/a", outside), Stored("d/a/evil.txt", text),
          Stored("d/y.txt", text)},
         Concat({Done(size), link, Event(ZN_SKIPPED), Done(size)}), {"d/x.txt", "d/y.txt"}},
        {"a link of a known folder's name is refused, the folder stays one",
         {Stored("a/x.txt", text), Link("a", outside), Stored("a/y.txt", text)},
         Concat({Done(size), Event(ZN_SKIPPED), Done(size)}), {"a/x.txt", "a/y.txt"}},
    };
}

TEST_F(SpecialOutput, LaterMembersAreNotWrittenThroughTheRunsOwnLinks) {
    ToolSetSpecialOutput(TestSession(), IsLink, MakeRealLink, nullptr);
    for (const bool keep : {false, true}) {
        ChangeTestOptions([&](ToolOptions& o) { o.notificationsKeepFolders = keep; });
        TempDir root;
        const std::string outsideName = root.file("outside");
        makeFolders(outsideName);
        // The archive's links use '/', as Unix archives do.
        std::string outside = outsideName;
        for (char& c : outside) {
            if (c == '\\') c = '/';
        }
        for (const LaterMembersCase& c : LaterMembersCases(outside)) {
            SCOPED_TRACE(std::string(c.title) + (keep ? ", folders kept" : ""));
            Workspace ws;
            if (!makeSymlink("x", joinPath(ws.out, "probe"))) {
                ChangeTestOptions([&](ToolOptions& o) { o.notificationsKeepFolders = false; });
                GTEST_SKIP() << "this platform cannot make links";
            }
            std::filesystem::remove(joinPath(ws.out, "probe"));
            ArchiveBuilder b;
            for (const MemberSpec& m : c.members) b.add(m);
            ws.write(b);
            // Beside the destination: the archive and what the link to the folder above
            // would let a member write there.
            auto besideOut = [&] {
                std::vector<std::string> entries;
                for (const std::string& entry : listEntries(ws.root().path())) {
                    if (entry.rfind("out/", 0) != 0) entries.push_back(entry);
                }
                return entries;
            };
            const std::vector<std::string> besideBefore = besideOut();
            EXPECT_EQ(ws.extract(), ZR_SKIPPED);  // each case has a member skipped
            EXPECT_EQ(ws.recorder.reports, c.reports);
            EXPECT_TRUE(listEntries(outsideName).empty());
            EXPECT_EQ(besideOut(), besideBefore);
            std::vector<std::string> files;
            for (const std::string& entry : listFiles(ws.out)) {
                if (!linkTarget(joinPath(ws.out, entry))) files.push_back(entry);
            }
            EXPECT_EQ(files, c.files);
        }
    }
    ChangeTestOptions([&](ToolOptions& o) { o.notificationsKeepFolders = false; });
}
#endif

}  // namespace
