// Member times from every system: the extended timestamp (0x5455) whatever the host, the NTFS
// times (0x000a), PKWARE's Unix field (0x000d) and Info-ZIP's old Unix field (0x5855), in that
// order, each from the local header first and then from the central one; else the DOS time,
// with a DOS date of 0 taken as 1980-01-01. Archives from the builder carry each field, and
// archives of 7-Zip and Info-ZIP zip the fields those write; the extracted files' times are
// read with stat, under a time zone far from UTC.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "process.h"
#include "tests/support/archive_builder.h"
#include "tests/support/dos_time.h"

namespace {

using Bytes = std::vector<uint8_t>;

const std::string SevenZipPath = "/usr/bin/7zz";

// 2001-02-03 04:05:06 UTC: an instant whose local date differs in New York.
constexpr time_t Base = 981173106;
constexpr int64_t SecondsFrom1601To1970 = 11644473600;

void Append(Bytes& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// One extra-field block: ID, data size, data.
Bytes Block(uint16_t id, const Bytes& data) {
    Bytes out;
    Append(out, id, 2);
    Append(out, data.size(), 2);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// The extended timestamp with the modification time, and the access time when given.
Bytes Extended(time_t modified, std::optional<time_t> accessed = std::nullopt) {
    Bytes data = {static_cast<uint8_t>(accessed ? 0x03 : 0x01)};
    Append(data, static_cast<uint32_t>(modified), 4);
    if (accessed) Append(data, static_cast<uint32_t>(*accessed), 4);
    return Block(0x5455, data);
}

// A FILETIME of the instant, with a fraction of a second that must be dropped; 0 stays 0.
uint64_t FileTime(time_t instant) {
    if (instant == 0) return 0;
    return static_cast<uint64_t>(instant + SecondsFrom1601To1970) * 10000000 + 9876543;
}

// The NTFS times: 4 reserved bytes, tag 1 of 24 bytes with modification, access and creation
// times.
Bytes Ntfs(time_t modified, time_t accessed) {
    Bytes data = {0, 0, 0, 0, 1, 0, 24, 0};
    Append(data, FileTime(modified), 8);
    Append(data, FileTime(accessed), 8);
    Append(data, FileTime(modified - 86400), 8);
    return Block(0x000a, data);
}

// PKWARE's Unix field: access time, modification time, uid, gid.
Bytes PkwareUnix(time_t accessed, time_t modified) {
    Bytes data;
    Append(data, static_cast<uint32_t>(accessed), 4);
    Append(data, static_cast<uint32_t>(modified), 4);
    Append(data, 1000, 2);
    Append(data, 1000, 2);
    return Block(0x000d, data);
}

// Info-ZIP's old Unix field: access time, modification time, and in the local header uid and
// gid.
Bytes OldUnix(time_t accessed, time_t modified, bool ids) {
    Bytes data;
    Append(data, static_cast<uint32_t>(accessed), 4);
    Append(data, static_cast<uint32_t>(modified), 4);
    if (ids) Append(data, 501, 4);
    return Block(0x5855, data);
}

struct FileTimes {
    time_t modified = 0;
    time_t accessed = 0;
};

FileTimes TimesOf(const std::string& path) {
    struct stat info = {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return {info.st_mtime, info.st_atime};
}

// The instant the local clock shows these fields, in the zone the test runs in.
time_t Local(int year, int month, int day, int hour, int minute, int second) {
    tm fields = {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;
    return mktime(&fields);
}

// The tool and the test under one zone far from UTC, where a DOS time read as UTC, or an
// extra field's time read as local, is hours off.
class TimesTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* zone = getenv("TZ");
        if (zone != nullptr) savedZone_ = zone;
        setenv("TZ", "America/New_York", 1);
        tzset();
    }
    void TearDown() override {
        if (savedZone_) setenv("TZ", savedZone_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    std::string Dir(const std::string& name) const { return temp_.file(name); }

    TempDir temp_;
    std::optional<std::string> savedZone_;
};

// Hosts: the high byte of "version made by".
constexpr uint16_t FatHost = 0, UnixHost = 3, NtfsHost = 10, MacOsHost = 19;

struct Case {
    const char* label;
    uint16_t host;  // high byte of "version made by"
    Bytes local, central;
    // The times after the central-directory scan, and after --sequential, which keeps no central
    // extra field (when they differ).
    FileTimes expected;
    std::optional<FileTimes> sequential = std::nullopt;
    bool folder = false;
    uint16_t dosDate = zipex_test::dosDate(2021, 6, 15);
    uint16_t dosTime = zipex_test::dosTime(12, 34, 56);
};

// The member's DOS date and time, as the builder writes them by default, in local time.
FileTimes DefaultDosTime() {
    const time_t t = Local(2021, 6, 15, 12, 34, 56);
    return {t, t};
}

FileTimes At(time_t modified, std::optional<time_t> accessed = std::nullopt) {
    return {modified, accessed ? *accessed : modified};
}

TEST_F(TimesTest, TimesFromEveryFieldInOrder) {
    const FileTimes dos = DefaultDosTime();
    const time_t t = Base;
    const Bytes shortExtended = Block(0x5455, {0x01, 0x12, 0x34});
    const Bytes extendedWithoutModification = Block(0x5455, {0x02, 0x00, 0x00, 0x00, 0x40});
    const Bytes ntfsWrongSize = Block(0x000a, Concat({{0, 0, 0, 0, 1, 0, 16, 0}, Bytes(16, 0x11)}));
    const Bytes pkwareTooShort = Block(0x000d, Bytes(8, 0x22));
    // A block whose size runs past the end of the extra field.
    const Bytes pastTheEnd = {0x55, 0x54, 0x09, 0x00, 0x01, 0x10, 0x20, 0x30, 0x40};
    std::vector<Case> cases = {
        {"FAT host, extended timestamp", FatHost, Extended(t + 1), Extended(t + 1), At(t + 1)},
        {"Unix host, extended timestamp with access time", UnixHost, Extended(t + 2, t - 7200),
         Extended(t + 2), At(t + 2, t - 7200)},
        {"NTFS host, NTFS times", NtfsHost, Ntfs(t + 3, t - 3600), Ntfs(t + 3, t - 3600),
         At(t + 3, t - 3600)},
        {"NTFS times beside an extended timestamp", NtfsHost,
         Concat({Ntfs(t + 1000, t), Extended(t + 4)}), Concat({Ntfs(t + 1000, t), Extended(t + 4)}),
         At(t + 4)},
        {"NTFS times in the central header only, no access time", UnixHost, {}, Ntfs(t + 5, 0),
         At(t + 5), dos},
        {"PKWARE Unix field", UnixHost, PkwareUnix(t - 60, t + 6), PkwareUnix(t - 60, t + 6),
         At(t + 6, t - 60)},
        {"macOS, old Info-ZIP Unix field", MacOsHost, OldUnix(t - 90, t + 7, true),
         OldUnix(t - 90, t + 7, false), At(t + 7, t - 90)},
        {"PKWARE Unix field before the old Unix field", UnixHost,
         Concat({OldUnix(t, t + 50, true), PkwareUnix(t, t + 8)}), {}, At(t + 8, t)},
        {"DOS date 0", FatHost, {}, {}, At(Local(1980, 1, 1, 0, 0, 0)), std::nullopt, false, 0, 0},
        {"DOS time alone", FatHost, {}, {}, dos},
        {"extended timestamp too short, then the old Unix field", FatHost,
         Concat({shortExtended, OldUnix(t, t + 9, true)}), {}, At(t + 9, t)},
        {"extended timestamp without a modification time, then NTFS", FatHost,
         Concat({extendedWithoutModification, Ntfs(t + 10, t)}), {}, At(t + 10, t)},
        {"NTFS modification time 0, then the old Unix field", NtfsHost,
         Concat({Ntfs(0, t), OldUnix(t, t + 11, true)}), {}, At(t + 11, t)},
        {"NTFS tag of the wrong size, PKWARE field too short", NtfsHost,
         Concat({ntfsWrongSize, pkwareTooShort}), {}, dos},
        {"local block running past its field, central extended timestamp", UnixHost, pastTheEnd,
         Extended(t + 12), At(t + 12), dos},
        {"local and central extended timestamps differ", UnixHost, Extended(t + 13),
         Extended(t + 999), At(t + 13)},
        {"FAT folder, extended timestamp", FatHost, Extended(t + 14), Extended(t + 14),
         At(t + 14), std::nullopt, true},
        {"FAT folder, DOS date 0", FatHost, {}, {}, At(Local(1980, 1, 1, 0, 0, 0)),
         std::nullopt, true, 0, 0},
        {"Unix folder, DOS time alone", UnixHost, {}, {}, dos, std::nullopt, true},
    };

    zipex_test::ArchiveBuilder builder;
    std::vector<std::string> names;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        zipex_test::MemberSpec member;
        member.name = "m" + std::to_string(i) + (c.folder ? "/" : ".txt");
        member.data = c.folder ? Bytes() : zipex_test::bytesOf(c.label);
        member.versionMadeBy = static_cast<uint16_t>(c.host << 8 | 20);
        // The DOS attributes, and on Unix the mode above them (drwxr-xr-x, -rw-r--r--).
        const uint32_t mode = c.host != UnixHost ? 0 : c.folder ? 040755 : 0100644;
        member.externalAttributes = mode << 16 | (c.folder ? 0x10u : zipex_test::kDosArchive);
        member.localExtra = c.local;
        member.centralExtra = c.central;
        member.dosDate = c.dosDate;
        member.dosTime = c.dosTime;
        builder.add(member);
        names.push_back(member.name);
    }
    const std::string archive = Dir("times.zip");
    zipex_test::writeArchive(archive, builder.build());

    for (const bool sequential : {false, true}) {
        SCOPED_TRACE(sequential ? "--sequential" : "central directory");
        const std::string out = Dir(sequential ? "sequential" : "central");
        std::vector<std::string> args = {ToolPath, "-q", "-d", out, archive};
        if (sequential) args.insert(args.begin() + 1, "--sequential");
        const ProcessResult run = RunProcess(args);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        for (size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(c.label);
            const FileTimes expected =
                sequential && c.sequential ? *c.sequential : c.expected;
            const FileTimes got = TimesOf(out + "/" + names[i]);
            EXPECT_EQ(got.modified, expected.modified);
            EXPECT_EQ(got.accessed, expected.accessed);
        }
    }
}

// Real writers: 7-Zip writes the NTFS times into the central header only (and a DOS time
// rounded up to two seconds, in the zone it ran in); Info-ZIP zip writes the extended
// timestamp, here with its host changed to MS-DOS as zip on FAT writes it, where unzip, the
// oracle, takes the same time. Made under UTC, extracted under New York time.
TEST_F(TimesTest, RealWritersTimes) {
    fs::create_directories(Dir("src"));
    WriteFile(Dir("src/a.txt"), "a\n");
    const timespec times[2] = {{Base - 3600, 123456789}, {Base + 1, 987654321}};
    ASSERT_EQ(utimensat(AT_FDCWD, Dir("src/a.txt").c_str(), times, 0), 0);
    int tried = 0;

    if (HaveProgram(SevenZipPath)) {
        ++tried;
        for (const char* option : {"-mtc=on", "-mtc=off"}) {
            SCOPED_TRACE(std::string("7-Zip ") + option);
            const std::string archive = Dir(std::string("seven") + option + ".zip");
            ASSERT_EQ(RunProcess({"/usr/bin/env", "TZ=UTC", SevenZipPath, "a", "-tzip", option,
                                  "-bso0", "-bsp0", archive, "a.txt"},
                                 Dir("src"))
                          .status,
                      0);
            const std::string out = Dir(std::string("seven-out") + option);
            const ProcessResult run = RunProcess({ToolPath, "-q", "-d", out, archive});
            ASSERT_EQ(run.status, 0) << run.out << run.err;
            EXPECT_EQ(TimesOf(out + "/a.txt").modified, Base + 1);
        }
    }

    if (HaveProgram(ZipPath) && HaveProgram(UnzipPath) && HaveProgram(PythonPath)) {
        ++tried;
        const std::string archive = Dir("zip-fat.zip");
        ASSERT_EQ(RunProcess({"/usr/bin/env", "TZ=UTC", ZipPath, "-q", archive, "a.txt"},
                             Dir("src"))
                      .status,
                  0);
        // The high byte of "version made by" of every central header becomes 0 (MS-DOS).
        ASSERT_EQ(RunProcess({PythonPath, "-c",
                              "import sys\n"
                              "data = bytearray(open(sys.argv[1], 'rb').read())\n"
                              "at = data.find(b'PK\\x01\\x02')\n"
                              "assert at > 0\n"
                              "while at >= 0:\n"
                              "    data[at + 5] = 0\n"
                              "    at = data.find(b'PK\\x01\\x02', at + 4)\n"
                              "open(sys.argv[1], 'wb').write(data)\n",
                              archive})
                      .status,
                  0);
        const std::string out = Dir("zip-out");
        const ProcessResult run = RunProcess({ToolPath, "-q", "-d", out, archive});
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        ASSERT_TRUE(UnzipInto(archive, Dir("zip-oracle"), ""));
        EXPECT_EQ(TimesOf(out + "/a.txt").modified, Base + 1);
        EXPECT_EQ(TimesOf(out + "/a.txt").modified, TimesOf(Dir("zip-oracle/a.txt")).modified);
    }
    if (tried == 0) GTEST_SKIP() << "7zz, or zip, unzip and python3, make the archives";
}

}  // namespace
