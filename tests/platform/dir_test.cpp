// Folder creation: single folders and chains of missing folders.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dir.h"
#include "platform/path.h"
#ifdef _WIN32
#include "platform/win32/version.h"
#include "platform/win32/win32.h"
#else
#include "platform/posix/read_fault.h"
#endif
#include "platform_test_support.h"

namespace {

struct ChainCase {
    const char* what;
    std::vector<std::string> folders;  // made before the call
    std::vector<std::string> files;    // made before the call
    std::string path;                  // below the test folder, or the current folder if relative
    bool relative;
    int result;
    std::vector<std::string> present;  // folders there afterwards
    std::vector<std::string> absent;   // names not there afterwards
};

TEST(DirChainTest, CreatesEveryMissingFolder) {
    const std::string longName(256, 'n');  // longer than any file system takes
    const ChainCase cases[] = {
        {"an existing folder", {"e"}, {}, "e", false, 1, {"e"}, {}},
        {"three missing levels", {}, {}, "a\\b\\c", false, 1, {"a", "a\\b", "a\\b\\c"}, {}},
        {"below an existing folder", {"e"}, {}, "e\\f\\g", false, 1, {"e\\f", "e\\f\\g"}, {}},
        {"a file in the way", {}, {"f"}, "f\\b", false, 0, {}, {"f\\b"}},
        {"a file at the path", {}, {"f"}, "f", false, 0, {}, {}},
        {"relative", {}, {}, "r1\\r2", true, 1, {"r1", "r1\\r2"}, {}},
        {"a trailing backslash, parent there", {}, {}, "t\\", false, 1, {"t"}, {}},
        {"a trailing backslash, parent missing", {}, {}, "m\\n\\", false, 0, {}, {"m"}},
        {"a single name that cannot be made", {}, {}, longName, true, 0, {}, {}},
        // The levels made before the failing one stay.
        {"a deeper level fails", {}, {}, "k\\" + longName + "\\x", true, 0, {"k"}, {}},
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        CurrentFolder current(folder.path());
        ASSERT_TRUE(current.entered());
        for (const std::string& name : c.folders) {
            ASSERT_TRUE(MakeFolder(folder.libraryPath(name)));
        }
        for (const std::string& name : c.files) WriteFileBytes(folder.libraryPath(name), "file");
        std::string path = c.relative ? c.path : folder.libraryPath(c.path);

        EXPECT_EQ(DirCreatePath(path.c_str()), c.result);
        for (const std::string& name : c.present) {
            EXPECT_TRUE(IsFolder(folder.libraryPath(name))) << name;
        }
        for (const std::string& name : c.absent) {
            EXPECT_EQ(AttributesAt(folder.libraryPath(name)), NoAttributes) << name;
        }
        for (const std::string& name : c.files) {
            EXPECT_TRUE(IsFile(folder.libraryPath(name))) << name;
        }
    }
}

TEST(DirChainTest, EmptyPathCreatesNothing) {
    TempDir folder;
    CurrentFolder current(folder.path());
    ASSERT_TRUE(current.entered());
    EXPECT_EQ(DirCreatePath(""), 1);
    EXPECT_EQ(DirCreateChain(""), 1);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(DirChainTest, PathsLongerThanTheLimitAreRefused) {
    TempDir folder;
    std::string path = folder.libraryPath("");
    path += std::string(MaxPathLength + 1 - path.size(), 'd');
    EXPECT_EQ(DirCreatePath(path.c_str()), 0);
    EXPECT_EQ(DirCreateChain(path.c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

#ifdef _WIN32
TEST(DirChainTest, DoubleByteFolderNames) {
    if (!SelectDoubleByteCodePage()) GTEST_SKIP() << "needs the ANSI code page 932";
    TempDir folder;
    if (!FileSystemTakesName(folder, "\x95\x5C")) GTEST_SKIP() << "no double-byte names here";
    // The second byte of 0x95 0x5C is no separator: one folder, then one below it.
    EXPECT_EQ(DirCreatePath(folder.libraryPath("\x95\x5C\\sub").c_str()), 1);
    EXPECT_TRUE(IsFolder(folder.libraryPath("\x95\x5C")));
    EXPECT_TRUE(IsFolder(folder.libraryPath("\x95\x5C\\sub")));
#ifndef _WIN32
    // On Linux the 0x5C stays in the name; it does not become a slash.
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() + "/\x95\x5C/sub"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/\x95"));
#endif
}

TEST(DirChainTest, MissingDriveFails) {
    DWORD drives = GetLogicalDrives();
    char letter = 0;
    for (char c = 'Y'; c >= 'D' && letter == 0; --c) {
        if ((drives & (1u << (c - 'A'))) == 0) letter = c;
    }
    if (letter == 0) GTEST_SKIP() << "every drive letter is in use";
    std::string path = std::string(1, letter) + ":\\a\\b";
    EXPECT_EQ(DirCreatePath(path.c_str()), 0);
    EXPECT_EQ(DirCreatePath((std::string(1, letter) + ":").c_str()), 0);
}
#endif

// The walk over a path's folders below a start, with the folders a run already knows.
class DirWalkTest : public ::testing::Test {
protected:
    DirWalkTest() { DirKnownForget(known_); }
    DirWalk Walk(const std::string& relative, bool last = false) {
        const std::string path = folder_.libraryPath(relative);
        return DirWalkFolders(path.c_str(), folder_.libraryPath("").size(), last, known_);
    }
    void Folder(const std::string& relative) {
        ASSERT_TRUE(MakeFolder(folder_.libraryPath(relative)));
    }
    void File(const std::string& relative) { WriteFileBytes(folder_.libraryPath(relative), "f"); }
    // A folder that the walk would now find to be a file.
    void FolderBecomesFile(const std::string& relative) {
        ASSERT_TRUE(std::filesystem::remove(SystemPath(folder_.libraryPath(relative))));
        File(relative);
    }
    TempDir folder_;
    DirKnownFolders known_;
};

TEST_F(DirWalkTest, WhatLiesOnTheWay) {
    Folder("a");
    Folder("a\\b");
    File("f");
    EXPECT_EQ(Walk("a\\b\\name"), DirWalk::AllFolders);
    EXPECT_EQ(Walk("a\\missing\\deeper\\name"), DirWalk::Missing);
    EXPECT_EQ(Walk("f\\name"), DirWalk::Missing);
    // The last part counts only when asked for: a file is no folder.
    EXPECT_EQ(Walk("f"), DirWalk::AllFolders);
    EXPECT_EQ(Walk("f", true), DirWalk::Missing);
    EXPECT_EQ(Walk("a\\b", true), DirWalk::AllFolders);
    EXPECT_EQ(Walk(""), DirWalk::AllFolders);
}

TEST_F(DirWalkTest, LinksOnTheWayAndAtTheEnd) {
    Folder("real");
    if (!zipex_test::makeSymlink("real", SystemPath(folder_.libraryPath("link")))) {
        GTEST_SKIP() << "this platform cannot make the link";
    }
    EXPECT_EQ(Walk("link\\name"), DirWalk::Special);
    EXPECT_EQ(Walk("link", true), DirWalk::Special);
    EXPECT_EQ(Walk("link"), DirWalk::AllFolders);
    // Not even known, a link stays a link.
    EXPECT_EQ(Walk("link\\name"), DirWalk::Special);
}

// A known folder is not looked at again until the knowledge is forgotten: one that has become
// a file still counts as a folder.
TEST_F(DirWalkTest, KnownFoldersAreNotLookedAtAgain) {
    Folder("a");
    Folder("a\\b");
    ASSERT_EQ(Walk("a\\b\\name"), DirWalk::AllFolders);
    FolderBecomesFile("a\\b");
    EXPECT_EQ(Walk("a\\b\\name"), DirWalk::AllFolders);
    EXPECT_EQ(Walk("a\\b", true), DirWalk::AllFolders);
    DirKnownForget(known_);
    EXPECT_EQ(Walk("a\\b\\name"), DirWalk::Missing);
}

// Only the very folder is known: not one whose name begins with it, nor one it begins with,
// nor one with the same name elsewhere.
TEST_F(DirWalkTest, AKnownFolderVouchesForItselfOnly) {
    for (const char* name : {"ab", "a", "abc", "x", "x\\ab"}) Folder(name);
    ASSERT_EQ(Walk("ab\\name"), DirWalk::AllFolders);
    FolderBecomesFile("abc");
    EXPECT_EQ(Walk("abc\\name"), DirWalk::Missing);
    ASSERT_EQ(Walk("x\\name"), DirWalk::AllFolders);
    FolderBecomesFile("x\\ab");
    EXPECT_EQ(Walk("x\\ab\\name"), DirWalk::Missing);
    ASSERT_TRUE(std::filesystem::remove(SystemPath(folder_.libraryPath("a"))));
    EXPECT_EQ(Walk("a\\name"), DirWalk::Missing);
    EXPECT_EQ(Walk("ab\\name"), DirWalk::AllFolders);
}

// The slots are reused in turn: the first of one folder more than they hold is looked at again.
TEST_F(DirWalkTest, SlotsAreReusedInTurn) {
    for (int i = 0; i <= DirKnownSlots; ++i) {
        const std::string name = "f" + std::to_string(i);
        Folder(name);
        ASSERT_EQ(Walk(name + "\\name"), DirWalk::AllFolders) << name;
    }
    FolderBecomesFile("f0");
    FolderBecomesFile("f" + std::to_string(DirKnownSlots));
    EXPECT_EQ(Walk("f0\\name"), DirWalk::Missing);
    EXPECT_EQ(Walk("f" + std::to_string(DirKnownSlots) + "\\name"), DirWalk::AllFolders);
}

TEST(DirCreateTest, OneFolderAndWhyItFailed) {
    struct Case {
        const char* what;
        std::string path;
        int result;
        int error;  // errno after a failure
    };
    TempDir folder;
    ASSERT_TRUE(MakeFolder(folder.libraryPath("there")));
    WriteFileBytes(folder.libraryPath("file"), "file");
    const Case cases[] = {
        {"a new folder", folder.libraryPath("new"), 0, 0},
        {"a missing parent", folder.libraryPath("missing\\new"), -1, ENOENT},
        {"a folder there", folder.libraryPath("there"), -1, EACCES},
        {"a file there", folder.libraryPath("file"), -1, EACCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        errno = 0;
        EXPECT_EQ(DirCreate(c.path.c_str()), c.result);
        if (c.result != 0) {
            EXPECT_EQ(errno, c.error);
        }
    }
    EXPECT_TRUE(IsFolder(folder.libraryPath("new")));
    EXPECT_FALSE(IsFolder(folder.libraryPath("missing")));
    EXPECT_TRUE(IsFile(folder.libraryPath("file")));
}

}  // namespace
