// Links and special files that already lie in the destination: nothing is written, created or
// entered through them, and nothing outside the destination changes.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "harness.h"
#include "platform/win32.h"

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
    return (GetFileAttributesA(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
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
#endif

}  // namespace
