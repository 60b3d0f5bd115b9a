// Splitting, joining, comparing and converting paths and names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/path.h"
#ifdef _WIN32
#include "platform/win32/version.h"
#include "platform/win32/win32.h"
#else
#include "platform/posix/read_fault.h"
#endif
#include "platform_test_support.h"

namespace {

// In code page 932, 0x95 0x5C is one character (a kanji) whose second byte has the value of a
// backslash; so are 0x83 0x5C, 0x94 0x5C and the others used below.

struct SplitCase {
    // The path as passed in, followed by the folder and name parts expected from it. A backslash
    // at the split is dropped from dir, but a colon at the split stays.
    const char* path;
    const char* dir;
    const char* name;
};

// Each path goes through the two single-part functions and through PathSplit with both outputs,
// with the name only and with the folder only, so one table holds all four ways to the same
// answer.
void ExpectSplits(const SplitCase* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const SplitCase& c = cases[i];
        SCOPED_TRACE(std::string("path \"") + c.path + "\"");
        // The buffers start with text because several rows expect an empty part: a function that
        // wrote nothing for such a part would leave "garbage" here and fail.
        char dir[MaxPathLength + 1] = "garbage";
        char name[MaxPathLength + 1] = "garbage";
        // Both arguments are char pointers, so this compares addresses: the function must answer
        // the buffer it was given. The text itself is compared in the next check.
        EXPECT_EQ(PathDirPart(dir, c.path), dir);
        EXPECT_STREQ(dir, c.dir);
        EXPECT_EQ(PathNamePart(name, c.path), name);
        EXPECT_STREQ(name, c.name);

        char splitDir[MaxPathLength + 1] = "garbage";
        char splitName[MaxPathLength + 1] = "garbage";
        PathSplit(c.path, splitDir, splitName);
        EXPECT_STREQ(splitDir, c.dir);
        EXPECT_STREQ(splitName, c.name);
        char onlyName[MaxPathLength + 1] = "garbage";
        // A null output stands for a part the caller does not want. The other part must come out
        // the same as when both are asked for.
        PathSplit(c.path, nullptr, onlyName);
        EXPECT_STREQ(onlyName, c.name);
        char onlyDir[MaxPathLength + 1] = "garbage";
        PathSplit(c.path, onlyDir, nullptr);
        EXPECT_STREQ(onlyDir, c.dir);
    }
}

TEST(PathSplitTest, FolderAndNameParts) {
    const SplitCase cases[] = {
        {"D:\\docs\\a.txt", "D:\\docs", "a.txt"},
        {"D:\\a.txt", "D:", "a.txt"},
        {"D:a.txt", "D:", "a.txt"},
        {"D:", "D:", ""},
        {"\\a.txt", "", "a.txt"},
        {"docs\\", "docs", ""},
        {"a.txt", "", "a.txt"},
        {"docs/a.txt", "", "docs/a.txt"},  // a forward slash is an ordinary character
        {"", "", ""},
        {"a\\b\\c\\d", "a\\b\\c", "d"},
        {"x:\\y:z", "x:\\y:", "z"},
        {"\\", "", ""},
    };
    ExpectSplits(cases, sizeof cases / sizeof cases[0]);
}

#ifdef _WIN32
TEST(PathSplitTest, DoubleByteCharacterIsNotSplitAtItsSecondByte) {
    if (!SelectDoubleByteCodePage()) GTEST_SKIP() << "needs the ANSI code page 932";
    const SplitCase cases[] = {
        {"\x95\x5C", "", "\x95\x5C"},
        {"dir\\\x95\x5C.txt", "dir", "\x95\x5C.txt"},
        {"\x95\x5C\\a", "\x95\x5C", "a"},
        {"a\\\x95\x5C", "a", "\x95\x5C"},
        {"D:\\\x83\x5C\x94\x5C", "D:", "\x83\x5C\x94\x5C"},
        {"\x95\x5C\\", "\x95\x5C", ""},
        // Lead bytes from both ends of both ranges: 0x81, 0x9F, 0xE0, 0xFA, 0xFC.
        {"\x81\x5C\x9F\x5C", "", "\x81\x5C\x9F\x5C"},
        {"a\\\xE0\x5C\xFA\x5C", "a", "\xE0\x5C\xFA\x5C"},
        {"\xFC\x4B\\\xFA\x5C", "\xFC\x4B", "\xFA\x5C"},
    };
    ExpectSplits(cases, sizeof cases / sizeof cases[0]);
}

TEST(PathSplitTest, SingleByteCodePageSplitsAtTheSameByte) {
    if (!SelectSingleByteCodePage()) GTEST_SKIP() << "needs a single-byte ANSI code page";
    const SplitCase cases[] = {
        {"\x95\x5C", "\x95", ""},
        {"dir\\\x95\x5C.txt", "dir\\\x95", ".txt"},
    };
    ExpectSplits(cases, sizeof cases / sizeof cases[0]);
}
#endif

struct PositionCase {
    const char* s;
    // The positions are byte offsets from s, not character counts.
    ptrdiff_t end;
    // Where the last character starts, which for a double-byte character is one byte before the
    // last byte. For an empty string it equals end.
    ptrdiff_t lastChar;
    ptrdiff_t lastSeparator;  // -1: none
};

// Turns the returned pointers into offsets, so a failure prints two small numbers that can be
// counted off in the string.
void ExpectPositions(const PositionCase* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const PositionCase& c = cases[i];
        SCOPED_TRACE(std::string("string \"") + c.s + "\"");
        EXPECT_EQ(PathEnd(c.s) - c.s, c.end);
        EXPECT_EQ(PathLastChar(c.s) - c.s, c.lastChar);
        const char* separator = PathLastSeparator(c.s);
        // Null means that no separator was found. It is mapped to -1 before any subtraction, which
        // also keeps it apart from offset 0, a separator in the first byte.
        EXPECT_EQ(separator == nullptr ? -1 : separator - c.s, c.lastSeparator);
    }
}

TEST(PathWalkTest, EndLastCharacterAndLastSeparator) {
    const PositionCase cases[] = {
        {"", 0, 0, -1},
        {"abc", 3, 2, -1},
        {"\\a", 2, 1, 0},  // the first byte is tested like any other
        {"\\", 1, 0, 0},
        {"a\\b\\c", 5, 4, 3},
        {"a:b", 3, 2, 1},
        {"a/b", 3, 2, -1},
    };
    ExpectPositions(cases, sizeof cases / sizeof cases[0]);
}

#ifdef _WIN32
TEST(PathWalkTest, DoubleByteCharactersAreWalkedWhole) {
    if (!SelectDoubleByteCodePage()) GTEST_SKIP() << "needs the ANSI code page 932";
    const PositionCase cases[] = {
        {"a\x95\x5C", 3, 1, -1},
        {"\x95\x5C\x95\x5C", 4, 2, -1},
        {"\\\x95\x5C", 3, 1, 0},
        {"a\\\x95\x5C", 4, 2, 1},
        {"a\x95", 2, 1, -1},  // a lead byte just before the end stands alone
        {"\xFA\x5C\xFC\x5C", 4, 2, -1},
        {"\xA0\x5C", 2, 1, 1},  // 0xA0 leads nothing
        {"\xFD\x5C", 2, 1, 1},  // nor does 0xFD
        {"\x80\x5C", 2, 1, 1},  // nor 0x80
    };
    ExpectPositions(cases, sizeof cases / sizeof cases[0]);
}
#endif

struct EnsureCase {
    const char* before;
    const char* after;
};

// PathEnsureSeparator works in place, so each case is first copied into a writable buffer that has
// room for the added byte.
void ExpectEnsured(const EnsureCase* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const EnsureCase& c = cases[i];
        SCOPED_TRACE(std::string("string \"") + c.before + "\"");
        char s[MaxPathLength + 1];
        std::strcpy(s, c.before);
        EXPECT_EQ(PathEnsureSeparator(s), s);
        EXPECT_STREQ(s, c.after);
    }
}

TEST(PathJoinTest, EnsureSeparatorAddsOneBackslash) {
    const EnsureCase cases[] = {
        {"", "\\"},
        {"D:", "D:\\"},  // a colon is no trailing separator
        {"D:\\", "D:\\"},
        {"docs", "docs\\"},
        {"docs/", "docs/\\"},
        {"a\\b\\", "a\\b\\"},
    };
    ExpectEnsured(cases, sizeof cases / sizeof cases[0]);
}

#ifdef _WIN32
TEST(PathJoinTest, EnsureSeparatorAfterDoubleByteCharacter) {
    if (!SelectDoubleByteCodePage()) GTEST_SKIP() << "needs the ANSI code page 932";
    const EnsureCase cases[] = {
        {"\x95\x5C", "\x95\x5C\\"},
        {"a\\\x95\x5C", "a\\\x95\x5C\\"},
        {"\x95\x5C\\", "\x95\x5C\\"},
    };
    ExpectEnsured(cases, sizeof cases / sizeof cases[0]);
}
#endif

// Where characters are single bytes (a single-byte code page, and always on Linux), a high byte
// leads no character: a 0x5C after it is a backslash of its own.
TEST(PathJoinTest, EnsureSeparatorAfterHighByteOfASingleByteCharacterSet) {
#ifdef _WIN32
    if (!SelectSingleByteCodePage()) GTEST_SKIP() << "needs a single-byte ANSI code page";
#endif
    const EnsureCase cases[] = {
        {"\x95\x5C", "\x95\x5C"},
        {"a\\\x95", "a\\\x95\\"},
        {"\x95\x5C\\", "\x95\x5C\\"},
        {"\xFF", "\xFF\\"},
    };
    ExpectEnsured(cases, sizeof cases / sizeof cases[0]);
}

TEST(PathJoinTest, AppendAndJoin) {
    struct Case {
        const char* a;
        const char* b;
        const char* joined;
    };
    const Case cases[] = {
        {"D:", "x", "D:\\x"},
        {"D:\\", "x", "D:\\x"},
        {"", "x", "\\x"},
        {"dest", "", "dest\\"},
        {"a/", "b", "a/\\b"},
        {"dest\\", "docs\\a.txt", "dest\\docs\\a.txt"},
        {"dest", "docs\\a.txt", "dest\\docs\\a.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.a + "\" + \"" + c.b + "\"");
        char appended[MaxPathLength + 1];
        std::strcpy(appended, c.a);
        EXPECT_EQ(PathAppend(appended, c.b), appended);
        EXPECT_STREQ(appended, c.joined);
        char joined[MaxPathLength + 1] = "garbage";
        EXPECT_EQ(PathJoin(joined, c.a, c.b), joined);
        EXPECT_STREQ(joined, c.joined);
    }
}

// Windows' file systems take names that differ only in case for one file; Linux's for two.
#ifdef _WIN32
constexpr bool CaseNamesOneFile = true;
#else
constexpr bool CaseNamesOneFile = false;
#endif

TEST(PathCompareTest, CaseCountsWhereTheFileSystemCountsIt) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"D:\\ARC.ZIP", "d:\\arc.zip", CaseNamesOneFile},
        {"abc", "ABC", CaseNamesOneFile},
        {"abc", "abc", true},
        {"", "", true},
        {"a.zip", "a.zi", false},
        {"x\\a.zip", "x/a.zip", false},  // different strings, whatever file they name
        {"a", "b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.a + "\" vs \"" + c.b + "\"");
        EXPECT_EQ(PathCompare(c.a, c.b) == 0, c.equal);
        EXPECT_EQ(PathCompare(c.b, c.a) == 0, c.equal);
    }
    EXPECT_LT(PathCompare("a", "b"), 0);
    if (CaseNamesOneFile) {
        EXPECT_GT(PathCompare("B", "a"), 0);
    }
}

TEST(PathCopyTest, CopiesAndAnswersOne) {
    char copy[MaxPathLength + 1] = "garbage";
    EXPECT_EQ(PathCopy(copy, "D:\\dest\\a.txt"), 1);
    EXPECT_STREQ(copy, "D:\\dest\\a.txt");
    EXPECT_EQ(PathCopy(copy, ""), 1);
    EXPECT_STREQ(copy, "");
}

#ifdef _WIN32
TEST(PlatformTest, ReportsWindowsNtByDefault) {
    // On Windows this is the system's own answer to an OSVERSIONINFOA of 148 bytes.
    EXPECT_TRUE(PlatformIsNt());
    EXPECT_TRUE(PlatformKeepsNames());
}
#endif

// Names reach the file system as the archive stores them wherever the platform keeps them:
// every Windows this runs on, and Linux, which has no OEM code page.
TEST(NameTest, NamesPassUnchangedWhereThePlatformKeepsThem) {
#ifdef _WIN32
    ASSERT_TRUE(PlatformKeepsNames());
#endif
    const char stored[] = "caf\xE9\\\x82\x84\xFF.txt";
    char name[MaxPathLength + 1];
    std::strcpy(name, stored);
    EXPECT_EQ(NameToAnsi(name, name), name);
    EXPECT_STREQ(name, stored);
    char oem[MaxPathLength + 1] = "garbage";
    EXPECT_EQ(NameToOem(oem, stored), oem);
    EXPECT_STREQ(oem, stored);
    char system[MaxPathLength + 1] = "garbage";
    ASSERT_TRUE(NameForSystem(system, stored));
    EXPECT_STREQ(system, stored);
}

}  // namespace
