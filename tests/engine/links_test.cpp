// Links and special files that already lie in the destination: nothing is written, created or
// entered through them, and nothing outside the destination changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/outcome.h"
#include "engine/session.h"
#include "harness.h"
#include "platform/failure.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

using namespace zipex_test;

namespace {

// Everything below a folder: each file with its content, each folder, each link with its text.
using Snapshot = std::map<std::string, std::string>;

Snapshot snapshotOf(const std::string& root) {
    Snapshot snapshot;
    for (const std::string& entry : listEntries(root)) {
        const std::string path = joinPath(root, entry);
        if (const std::optional<std::string> target = linkTarget(path)) {
            snapshot[entry] = "link to " + *target;
        } else if (fileExists(path)) {
            snapshot[entry] = readTextFile(path);
        } else {
            snapshot[entry] = "";
        }
    }
    return snapshot;
}

// A destination "out" with a sibling "outside" that the links lead to.
struct Scene {
    Workspace ws;
    std::string outside;
    Scene() : outside(ws.root().file("outside")) {
        writeFile(joinPath(outside, "target.txt"), "outside content");
        makeFolders(joinPath(outside, "dir"));
        writeFile(joinPath(ws.out, "inside.txt"), "inside content");
    }
    std::string inOut(const std::string& relative) const { return joinPath(ws.out, relative); }
};

// Whether this platform shows a link to a file as a link. Wine shows a Unix link to a folder
// as a reparse point but one to a file as the plain file it leads to, so there the member
// replaces the link (which leaves the file outside untouched) instead of being skipped.
bool FileLinksAreVisible(const std::string& link) {
    return PathKindIsSpecial(PathKindAt(link.c_str()));
}

struct LinkCase {
    const char* title;
    // Puts the links in place; false when this platform cannot make them (the row skips).
    std::function<bool(const Scene&)> prepare;
    std::vector<MemberSpec> members;
    uint32_t options;
    uint16_t expectedResult;
    Reports expectedReports;
    // Files below the destination afterwards, with their contents.
    std::map<std::string, std::string> expectedFiles;
    // The links and special files that stay below the destination, with a link's text
    // (checked where the platform can read it).
    std::map<std::string, std::string> leftAlone;
    // The link whose visibility as a link decides the row under Wine (see FileLinksAreVisible).
    const char* fileLink = nullptr;
};

void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.title; }

const std::string kMember = "member content";
const uint32_t kMemberSize = static_cast<uint32_t>(kMember.size());

std::vector<LinkCase> LinkCases() {
    auto link = [](const char* target, const char* name) {
        return [=](const Scene& s) { return makeSymlink(target, s.inOut(name)); };
    };
    return {
        {"member file is a link pointing outside", link("../outside/target.txt", "top.txt"),
         {Stored("top.txt", kMember)}, ZIPEX_KEEP_FOLDERS, ZR_SKIPPED, Event(ZN_SKIPPED),
         {{"inside.txt", "inside content"}}, {{"top.txt", "../outside/target.txt"}}, "top.txt"},
        {"member file is a link pointing outside, flat", link("../outside/target.txt", "top.txt"),
         {Stored("docs/top.txt", kMember)}, 0, ZR_SKIPPED, Event(ZN_SKIPPED),
         {{"inside.txt", "inside content"}}, {{"top.txt", "../outside/target.txt"}}, "top.txt"},
        {"member file is a link pointing inside", link("inside.txt", "top.txt"),
         {Stored("top.txt", kMember)}, ZIPEX_KEEP_FOLDERS, ZR_SKIPPED, Event(ZN_SKIPPED),
         {{"inside.txt", "inside content"}}, {{"top.txt", "inside.txt"}}, "top.txt"},
        {"dangling link", link("../outside/missing.txt", "top.txt"),
         {Stored("top.txt", kMember)}, ZIPEX_KEEP_FOLDERS, ZR_SKIPPED, Event(ZN_SKIPPED),
         {{"inside.txt", "inside content"}}, {{"top.txt", "../outside/missing.txt"}}},
        {"dangling link, flat", link("../outside/missing.txt", "top.txt"),
         {Stored("a/top.txt", kMember)}, 0, ZR_SKIPPED, Event(ZN_SKIPPED),
         {{"inside.txt", "inside content"}}, {{"top.txt", "../outside/missing.txt"}}},
        {"folder on the path is a link", link("../outside/dir", "a"),
         {Stored("a/b.txt", kMember), Stored("after.txt", kMember)}, ZIPEX_KEEP_FOLDERS,
         ZR_SKIPPED, Concat({Event(ZN_SKIPPED), Done(kMemberSize)}),
         {{"inside.txt", "inside content"}, {"after.txt", kMember}}, {{"a", "../outside/dir"}}},
        {"folder two levels down is a link",
         [](const Scene& s) {
             makeFolders(s.inOut("x"));
             return makeSymlink("../../outside/dir", s.inOut("x/a"));
         },
         {Stored("x/a/b.txt", kMember), Stored("x/a/c/d.txt", kMember)}, ZIPEX_KEEP_FOLDERS,
         ZR_SKIPPED, Concat({Event(ZN_SKIPPED), Event(ZN_SKIPPED)}),
         {{"inside.txt", "inside content"}}, {{"x/a", "../../outside/dir"}}},
        {"folder link does not matter when flat", link("../outside/dir", "a"),
         {Stored("a/b.txt", kMember)}, 0, ZR_OK, Done(kMemberSize),
         {{"inside.txt", "inside content"}, {"b.txt", kMember}}, {{"a", "../outside/dir"}}},
        {"folder member's name is a link", link("../outside/dir", "d"),
         {Folder("d/"), Folder("d/sub/"), Stored("d/sub/e.txt", kMember)}, ZIPEX_KEEP_FOLDERS,
         ZR_SKIPPED, Concat({Event(ZN_SKIPPED), Event(ZN_SKIPPED), Event(ZN_SKIPPED)}),
         {{"inside.txt", "inside content"}}, {{"d", "../outside/dir"}}},
        {"named pipe of the member's name",
         [](const Scene& s) { return makeFifo(s.inOut("top.txt")); },
         {Stored("top.txt", kMember), Stored("after.txt", kMember)}, ZIPEX_KEEP_FOLDERS,
         ZR_SKIPPED, Concat({Event(ZN_SKIPPED), Done(kMemberSize)}),
         {{"inside.txt", "inside content"}, {"after.txt", kMember}}, {{"top.txt", ""}}},
        {"named pipe of the member's name, flat",
         [](const Scene& s) { return makeFifo(s.inOut("top.txt")); },
         {Stored("docs/top.txt", kMember)}, 0, ZR_SKIPPED, Event(ZN_SKIPPED),
         {{"inside.txt", "inside content"}}, {{"top.txt", ""}}},
        {"hard link to a file outside is replaced, not written through",
         [](const Scene& s) {
             return makeHardLink(joinPath(s.outside, "target.txt"), s.inOut("top.txt"));
         },
         {Stored("top.txt", kMember)}, ZIPEX_KEEP_FOLDERS, ZR_OK, Done(kMemberSize),
         {{"inside.txt", "inside content"}, {"top.txt", kMember}}, {}},
    };
}

class Links : public ::testing::TestWithParam<LinkCase> {};

TEST_P(Links, NothingIsWrittenThroughThem) {
    const LinkCase& c = GetParam();
    Scene scene;
    if (!c.prepare(scene)) GTEST_SKIP() << "this platform cannot make the link";
    ArchiveBuilder b;
    for (const MemberSpec& m : c.members) b.add(m);
    scene.ws.write(b);
    const Snapshot outsideBefore = snapshotOf(scene.outside);

    uint16_t expectedResult = c.expectedResult;
    Reports expectedReports = c.expectedReports;
    std::map<std::string, std::string> expectedFiles = c.expectedFiles;
    if (c.fileLink != nullptr && !FileLinksAreVisible(scene.inOut(c.fileLink))) {
        expectedResult = ZR_OK;
        expectedReports = Done(kMemberSize);
        expectedFiles[c.fileLink] = kMember;
    }

    EXPECT_EQ(scene.ws.extract(c.options), expectedResult);
    EXPECT_EQ(scene.ws.recorder.reports, expectedReports);
    EXPECT_EQ(snapshotOf(scene.outside), outsideBefore);
    for (const auto& [name, content] : expectedFiles) {
        ASSERT_TRUE(fileExists(scene.inOut(name))) << name;
        EXPECT_EQ(readTextFile(scene.inOut(name)), content) << name;
    }
    for (const auto& [name, target] : c.leftAlone) {
        if (target.empty()) continue;  // a named pipe
        if (const std::optional<std::string> text = linkTarget(scene.inOut(name))) {
            EXPECT_EQ(*text, target) << name;
        }
    }
    // Nothing new below the destination but what the row expects.
    for (const std::string& entry : listFiles(scene.ws.out)) {
        const bool expected = expectedFiles.count(entry) != 0 || c.leftAlone.count(entry) != 0;
        EXPECT_TRUE(expected || (c.fileLink != nullptr && entry == c.fileLink)) << entry;
    }
}

INSTANTIATE_TEST_SUITE_P(Extract, Links, ::testing::ValuesIn(LinkCases()),
                         [](const ::testing::TestParamInfo<LinkCase>& info) {
                             return CaseName(info.param.title);
                         });

// What the host does to the destination from its callback counts for the members after it:
// each one's folders are looked at afresh, as if the host had done it before the call. Here
// the host changes "docs" (or the destination) once, at the first member's ZN_MEMBER_DONE.
struct HostChange {
    const char* title;
    std::vector<MemberSpec> members;
    std::function<bool(const Scene&)> change;  // false when this platform cannot do it
    uint16_t expectedResult;
    Reports expectedReports;
    std::map<std::string, std::string> expectedFiles;  // below the destination, with contents
    const char* link = nullptr;  // the link the host puts in place, which stays
};

void PrintTo(const HostChange& c, std::ostream* out) { *out << c.title; }

std::vector<HostChange> HostChangeCases() {
    namespace fs = std::filesystem;
    auto removeDocs = [](const Scene& s) { return fs::remove_all(s.inOut("docs")) > 0; };
    const Reports done = Done(kMemberSize);
    return {
        {"the host removes the folder",
         {Stored("docs/a.txt", kMember), Stored("docs/b.txt", kMember)}, removeDocs, ZR_OK, Concat({done, done}),
         {{"inside.txt", "inside content"}, {"docs/b.txt", kMember}}},
        {"the host removes the folder of a folder member",
         {Folder("docs/"), Folder("docs/"), Stored("docs/b.txt", kMember)}, removeDocs, ZR_OK,
         Concat({FolderDone(0), FolderDone(0), done}),
         {{"inside.txt", "inside content"}, {"docs/b.txt", kMember}}},
        {"the host puts a link to a folder outside in its place",
         {Stored("docs/a.txt", kMember), Stored("docs/b.txt", kMember)},
         [=](const Scene& s) {
             return removeDocs(s) && makeSymlink("../outside/dir", s.inOut("docs"));
         },
         ZR_SKIPPED, Concat({done, Event(ZN_SKIPPED)}), {{"inside.txt", "inside content"}},
         "docs"},
        {"the host puts a file in its place",
         {Stored("docs/a.txt", kMember), Stored("docs/b.txt", kMember)},
         [=](const Scene& s) {
             if (!removeDocs(s)) return false;
             writeFile(s.inOut("docs"), "a file");
             return true;
         },
         ZR_DIR_FAILED, done, {{"inside.txt", "inside content"}, {"docs", "a file"}}},
        {"the host removes the destination", {Stored("a.txt", kMember), Stored("b.txt", kMember)},
         [](const Scene& s) { return fs::remove_all(s.ws.out) > 0; }, ZR_OK, Concat({done, done}),
         {{"b.txt", kMember}}},
    };
}

class HostChanges : public ::testing::TestWithParam<HostChange> {};

TEST_P(HostChanges, CountForTheMembersAfter) {
    const HostChange& c = GetParam();
    Scene scene;
    ArchiveBuilder b;
    for (const MemberSpec& m : c.members) b.add(m);
    scene.ws.write(b);
    const Snapshot outsideBefore = snapshotOf(scene.outside);
    bool changed = false;
    bool possible = true;
    scene.ws.recorder.during = [&] {
        if (changed || scene.ws.recorder.reports.back().value1 != ZN_MEMBER_DONE) return;
        changed = true;
        possible = c.change(scene);
    };
    const uint16_t result = scene.ws.extract(ZIPEX_KEEP_FOLDERS);
    if (!possible) GTEST_SKIP() << "this platform cannot make the change";
    EXPECT_EQ(result, c.expectedResult);
    EXPECT_EQ(scene.ws.recorder.reports, c.expectedReports);
    EXPECT_EQ(snapshotOf(scene.outside), outsideBefore);
    std::vector<std::string> expectedNames;
    for (const auto& [name, content] : c.expectedFiles) {
        expectedNames.push_back(name);
        ASSERT_TRUE(fileExists(scene.inOut(name))) << name;
        EXPECT_EQ(readTextFile(scene.inOut(name)), content) << name;
    }
    std::vector<std::string> files = listFiles(scene.ws.out);
    if (c.link != nullptr) files.erase(std::remove(files.begin(), files.end(), c.link), files.end());
    EXPECT_EQ(files, expectedNames);
}

INSTANTIATE_TEST_SUITE_P(Extract, HostChanges, ::testing::ValuesIn(HostChangeCases()),
                         [](const ::testing::TestParamInfo<HostChange>& info) {
                             return CaseName(info.param.title);
                         });

// The host chose the destination: a link there is followed like any folder.
TEST(Links, DestinationThatIsItselfALinkExtractsNormally) {
    Scene scene;
    const std::string real = scene.ws.root().file("real");
    makeFolders(real);
    const std::string linked = scene.ws.root().file("linked");
    if (!makeSymlink("real", linked)) GTEST_SKIP() << "this platform cannot make the link";
    ArchiveBuilder b;
    b.add(Stored("a.txt", kMember)).add(Stored("docs/b.txt", kMember));
    scene.ws.write(b);
    scene.ws.out = linked;
    EXPECT_EQ(scene.ws.extract(ZIPEX_KEEP_FOLDERS), ZR_OK);
    EXPECT_EQ(scene.ws.recorder.reports, Concat({Done(kMemberSize), Done(kMemberSize)}));
    EXPECT_EQ(listFiles(real), (std::vector<std::string>{"a.txt", "docs/b.txt"}));
}

#ifndef _WIN32
// A device node of the member's name is never opened (opening some devices has effects).
TEST(Links, DeviceNodeOfTheMembersNameIsSkipped) {
    Scene scene;
    const std::string node = scene.inOut("top.txt");
    if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        GTEST_SKIP() << "device nodes need privileges";
    }
    ArchiveBuilder b;
    b.add(Stored("top.txt", kMember));
    scene.ws.write(b);
    EXPECT_EQ(scene.ws.extract(ZIPEX_KEEP_FOLDERS), ZR_SKIPPED);
    EXPECT_EQ(scene.ws.recorder.reports, Event(ZN_SKIPPED));
    struct stat info;
    ASSERT_EQ(::lstat(node.c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

// With the tool's trust that callbacks leave folders alone, a folder is checked once for the
// whole run; a folder swapped for a link from a callback is refused all the same, whatever
// the next member makes below it, and the run goes on.
TEST(Links, FolderSwappedForALinkIsRefusedThoughFoldersAreKept) {
    namespace fs = std::filesystem;
    const std::vector<MemberSpec> laterMembers = {Stored("d/b.txt", kMember),
                                                  Stored("d/sub/c.txt", kMember),
                                                  Folder("d/sub/")};
    for (const MemberSpec& later : laterMembers) {
        SCOPED_TRACE(later.name);
        EngineSession keep = {};
        keep.options.foldersTrusted = true;
        Scene scene;
        ArchiveBuilder b;
        b.add(Stored("d/a.txt", kMember)).add(later).add(Stored("after.txt", kMember));
        scene.ws.write(b);
        bool swapped = false;
        std::vector<MemberReason> reasons;
        scene.ws.recorder.during = [&] {
            const int32_t event = scene.ws.recorder.reports.back().value1;
            if (event == ZN_SKIPPED) reasons.push_back(EngineMemberOutcome().reason);
            if (swapped || event != ZN_MEMBER_DONE) return;
            swapped = true;
            fs::rename(scene.inOut("d"), scene.inOut("d.real"));
            swapped = makeSymlink(scene.outside, scene.inOut("d"));
        };
        const uint16_t result = scene.ws.extractWith(keep, ZIPEX_KEEP_FOLDERS);
        ASSERT_TRUE(swapped);
        EXPECT_EQ(result, ZR_SKIPPED);
        EXPECT_EQ(scene.ws.recorder.reports,
                  Concat({Done(kMemberSize), Event(ZN_SKIPPED), Done(kMemberSize)}));
        EXPECT_EQ(reasons, std::vector<MemberReason>{MemberReason::LinkInTheWay});
        EXPECT_EQ(listEntries(scene.outside), (std::vector<std::string>{"dir/", "target.txt"}));
        EXPECT_EQ(readTextFile(joinPath(scene.outside, "target.txt")), "outside content");
        EXPECT_EQ(readTextFile(scene.inOut("d.real/a.txt")), kMember);
        EXPECT_EQ(readTextFile(scene.inOut("after.txt")), kMember);
    }
}
#endif

}  // namespace
