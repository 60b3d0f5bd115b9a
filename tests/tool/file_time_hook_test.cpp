// The file-time query (tool/query.h, ToolSetFileTimeQuery): a file member's output is stamped
// once, as it is closed, with the times the query gives or else with the member's DOS date and
// time; the query is told what the member-written hook is told, local extra field included.
#include <gtest/gtest.h>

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
#include "tool/query.h"
#include "tool_run.h"

using namespace zipex_test;

namespace {

// 2001-02-03 04:05:06 UTC, and an access time two hours before it.
constexpr int64_t kModified = 981173106;
constexpr int64_t kAccessed = kModified - 7200;

struct QueryCall {
    std::string path;
    bool folder;
    uint16_t dosDate, dosTime;
    std::vector<uint8_t> localExtra;
};
std::vector<QueryCall> calls;

// Gives its times to the members whose name begins with "utc".
bool UtcForSome(void* /*self*/, const MemberWritten& member, int64_t* modified,
                int64_t* accessed) {
    calls.push_back({member.path, member.folder, member.dosDate, member.dosTime,
                     std::vector<uint8_t>(member.localExtra,
                                          member.localExtra + member.localExtraLength)});
    const std::string path = member.path;
    if (path.find("\\utc") == std::string::npos) return false;
    *modified = kModified;
    *accessed = kAccessed;
    return true;
}

// The file's last write and last access times as seconds since 1970, UTC.
bool UnixTimesOf(const std::string& path, int64_t* modified, int64_t* accessed) {
#ifndef _WIN32
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return false;
    *modified = info.st_mtim.tv_sec;
    *accessed = info.st_atim.tv_sec;
    return true;
#else
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    FILETIME created, read, written;
    const bool got = GetFileTime(file, &created, &read, &written) != FALSE;
    CloseHandle(file);
    auto seconds = [](const FILETIME& time) {
        const uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) |
                               time.dwLowDateTime;
        return static_cast<int64_t>(ticks / 10000000) - 11644473600;
    };
    *modified = seconds(written);
    *accessed = seconds(read);
    return got;
#endif
}

class FileTimeQuery : public ::testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        ToolSetFileTimeQuery(TestSession(), UtcForSome, nullptr);
    }
    void TearDown() override { ToolSetFileTimeQuery(TestSession(), nullptr, nullptr); }
};

TEST_F(FileTimeQuery, TheQuerysTimesOrTheDosTime) {
    Workspace ws;
    // An existing file of the name: the member's file is made beside it and takes its place
    // stamped.
    writeFile(joinPath(ws.out, "docs/utc-existing.txt"), "old");
    MemberSpec utc = Stored("docs/utc.txt", "utc");
    utc.localExtra = {0x55, 0x54, 0x05, 0x00, 0x01, 0x12, 0x34, 0x56, 0x78};
    MemberSpec dos = Stored("docs/dos.txt", "dos");
    dos.dosDate = dosDate(1999, 12, 31);
    dos.dosTime = dosTime(23, 58, 0);
    MemberSpec bad = Stored("docs/utc-bad.txt", "bad");
    bad.crc = 0x12345678;
    ArchiveBuilder b;
    b.add(Folder("docs/")).add(utc).add(Stored("docs/utc-existing.txt", "new")).add(dos).add(bad);
    ws.write(b);

    EXPECT_EQ(ws.extract(), ZR_BAD_DATA);
    EXPECT_EQ(ws.recorder.reports,
              Concat({FolderDone(0), Done(3), Done(3), Done(3), BadData(3)}));
    // Asked once per file member whose data went into a file, never for the folder.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].path, ws.out + "\\docs\\utc.txt");
    EXPECT_FALSE(calls[0].folder);
    EXPECT_EQ(calls[0].localExtra, utc.localExtra);
    EXPECT_EQ(calls[2].dosDate, dos.dosDate);
    EXPECT_EQ(calls[2].dosTime, dos.dosTime);

    for (const char* name : {"docs/utc.txt", "docs/utc-existing.txt"}) {
        SCOPED_TRACE(name);
        int64_t modified = 0, accessed = 0;
        ASSERT_TRUE(UnixTimesOf(joinPath(ws.out, name), &modified, &accessed));
        EXPECT_EQ(modified, kModified);
        EXPECT_EQ(accessed, kAccessed);
    }
    EXPECT_EQ(readTextFile(joinPath(ws.out, "docs/utc-existing.txt")), "new");
    const std::optional<LocalTime> local = fileModifiedLocal(joinPath(ws.out, "docs/dos.txt"));
    ASSERT_TRUE(local.has_value());
    EXPECT_EQ(local->year, 1999);
    EXPECT_EQ(local->month, 12);
    EXPECT_EQ(local->day, 31);
    EXPECT_EQ(local->hour, 23);
    EXPECT_EQ(local->minute, 58);
    EXPECT_FALSE(fileExists(joinPath(ws.out, "docs/utc-bad.txt")));
}

}  // namespace
