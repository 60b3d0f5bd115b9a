// Names and paths as the file system sees them: long output paths, double-byte member names,
// and the three file times, read back through the Win32 API (the real one under Wine).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"
#ifdef _WIN32
#include "platform/win32/win32.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace zipex_test;

namespace {

#ifdef _WIN32
// Double-byte names are Windows' own: the ANSI code page is 932 under Wine with
// LANG=ja_JP.UTF-8 (test_engine_cp932). Linux names are bytes, and have no such characters.
class DoubleByteNames : public ::testing::Test {
protected:
    void SetUp() override {
        // The run made for these tests (test_engine_cp932) insists on the code page: without
        // the ja_JP locale installed, Wine would fall back to 1252 and the tests would skip.
        if (GetACP() != 932) {
            if (std::getenv("ZIPEX_REQUIRE_CP932") != nullptr)
                FAIL() << "ANSI code page is " << GetACP() << ", not 932 (is ja_JP.UTF-8 installed?)";
            GTEST_SKIP() << "ANSI code page is " << GetACP() << ", not 932";
        }
    }
};

// 0x83 0x5C is one character of code page 932 whose second byte is the backslash's value: it
// must not split the name, neither in the engine nor on its way to the system.
TEST_F(DoubleByteNames, TrailByteOfBackslashValueDoesNotSplit) {
    const std::string so = "\x83\x5C";  // KATAKANA SO
    Workspace ws;
    ArchiveBuilder b;
    b.add(Stored(so + "/" + so + ".txt", "katakana")).add(Stored(so + "x.txt", "flat"));
    ws.write(b);
    ASSERT_EQ(ws.extract(ZIPEX_KEEP_FOLDERS), ZR_OK);
    EXPECT_EQ(listEntries(ws.out),
              (std::vector<std::string>{so + "/", so + "/" + so + ".txt", so + "x.txt"}));
    EXPECT_EQ(ws.recorder.memberNames.front(), so + "\\" + so + ".txt");

    Workspace flat;
    flat.write(b);
    ASSERT_EQ(flat.extract(0), ZR_OK);
    EXPECT_EQ(listEntries(flat.out), (std::vector<std::string>{so + ".txt", so + "x.txt"}));
}

// A folder part that ends in a double-byte character with a 0x5C trail byte still gets its
// own separator before the file name.
TEST_F(DoubleByteNames, DestinationEndingInSuchACharacter) {
    const std::string so = "\x83\x5C";
    Workspace ws;
    std::string destination = ws.out + std::string(1, pathSeparator()) + so;
    ArchiveBuilder b;
    b.add(Stored("a.txt", "a"));
    ws.write(b);
    ASSERT_EQ(ZIP_Decompress(ws.archive.c_str(), destination.c_str(), nullptr, nullptr, 1), ZR_OK);
    EXPECT_EQ(listEntries(ws.out), (std::vector<std::string>{so + "/", so + "/a.txt"}));
}

// Output paths of 128 bytes and more: the Win32 OpenFile call refuses them, the library
// must not.
#endif

TEST(LongPaths, OutputPathOf200BytesExtracts) {
    Workspace ws;
    std::string name = std::string(60, 'f') + "/" + std::string(60, 'g') + "/";
    size_t prefix = ws.out.size() + 1;
    ASSERT_LT(prefix + name.size() + 5, 200u);
    name += std::string(200 - prefix - name.size() - 4, 'h') + ".txt";
    ASSERT_EQ(prefix + name.size(), 200u);
    ArchiveBuilder b;
    b.add(Stored(name, "long path"));
    ws.write(b);
    ASSERT_EQ(ws.extract(ZIPEX_KEEP_FOLDERS), ZR_OK);
    EXPECT_EQ(readTextFile(joinPath(ws.out, name)), "long path");
}

#ifdef _WIN32
// A member named after a device would open the device instead of a file in the destination.
TEST(DeviceNames, AreSkippedNotWrittenToTheDevice) {
    Workspace ws;
    ArchiveBuilder b;
    b.add(Stored("NUL.txt", "to nowhere")).add(Stored("docs/aux", "to the aux port"))
        .add(Stored("docs/con.txt", "to the console")).add(Stored("fine.txt", "fine"));
    ws.write(b);
    EXPECT_EQ(ws.extract(ZIPEX_KEEP_FOLDERS), ZR_SKIPPED);
    EXPECT_EQ(ws.recorder.reports, Concat({Event(ZN_SKIPPED), Event(ZN_SKIPPED),
                                           Event(ZN_SKIPPED), Done(4)}));
    EXPECT_EQ(listFiles(ws.out), std::vector<std::string>{"fine.txt"});
}
#else
// The library's own limit is 280 bytes for every path; Windows' folder calls stop earlier
// (248 bytes for a folder), so the boundary is checked where only the library limits it.
TEST(LongPaths, FolderMemberWhosePathIsExactly280BytesIsCreated) {
    Workspace ws;
    size_t prefix = ws.out.size() + 1;
    std::string name = std::string(150, 'a') + "/";
    name += std::string(280 - prefix - name.size(), 'b') + "/";
    ASSERT_EQ(prefix + name.size(), 281u);  // the trailing separator is not part of the path
    std::string tooLong = name.substr(0, name.size() - 1) + "c/";
    ArchiveBuilder b;
    b.add(Folder(name)).add(Folder(tooLong));
    ws.write(b);
    EXPECT_EQ(ws.extract(ZIPEX_KEEP_FOLDERS), ZR_SKIPPED);
    EXPECT_EQ(ws.recorder.reports, Concat({FolderDone(0), Event(ZN_SKIPPED)}));
    EXPECT_TRUE(folderExists(joinPath(ws.out, name.substr(0, name.size() - 1))));
}
#endif

TEST(FileTimes, CreationAccessAndWriteTimeAreTheMembersLocalTime) {
    Workspace ws;
    MemberSpec m = Stored("t.txt", "time");
    m.dosDate = dosDate(1999, 12, 31);
    m.dosTime = dosTime(23, 58, 58);
    ArchiveBuilder b;
    b.add(m);
    ws.write(b);
    ASSERT_EQ(ws.extract(), ZR_OK);

#ifdef _WIN32
    HANDLE h = CreateFileA(joinPath(ws.out, "t.txt").c_str(), GENERIC_READ, FILE_SHARE_READ,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME times[3];
    ASSERT_TRUE(GetFileTime(h, &times[0], &times[1], &times[2]));
    CloseHandle(h);
    FILETIME expectedLocal, expected;
    ASSERT_TRUE(DosDateTimeToFileTime(m.dosDate, m.dosTime, &expectedLocal));
    ASSERT_TRUE(LocalFileTimeToFileTime(&expectedLocal, &expected));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(times[i].dwLowDateTime, expected.dwLowDateTime) << i;
        EXPECT_EQ(times[i].dwHighDateTime, expected.dwHighDateTime) << i;
    }
#else
    // Linux keeps no creation time: access and modification time are the member's local time.
    struct stat info;
    ASSERT_EQ(stat(joinPath(ws.out, "t.txt").c_str(), &info), 0);
    struct tm local = {};
    local.tm_year = 1999 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 31;
    local.tm_hour = 23;
    local.tm_min = 58;
    local.tm_sec = 58;
    local.tm_isdst = -1;
    const time_t expected = mktime(&local);
    EXPECT_EQ(info.st_atim.tv_sec, expected);
    EXPECT_EQ(info.st_mtim.tv_sec, expected);
    EXPECT_EQ(info.st_atim.tv_nsec, 0);
    EXPECT_EQ(info.st_mtim.tv_nsec, 0);
#endif
    EXPECT_EQ(fileModifiedLocal(joinPath(ws.out, "t.txt")), localTimeFromDos(m.dosDate, m.dosTime));
}

}  // namespace
