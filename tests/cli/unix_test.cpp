// Members made on Unix: permission bits (rwx only, under the umask), symbolic links, the
// extended timestamp's UTC time under two time zones, and folder times, with Info-ZIP unzip as
// the oracle where it does the same.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures.h"
#include "process.h"

namespace {

mode_t ModeOf(const std::string& path) {
    struct stat info = {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mode;
}

time_t MtimeOf(const std::string& path) {
    struct stat info = {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mtime;
}

// A link with its target, a file with its content, or nothing; a name the system refuses is
// nothing too.
std::string WhatIsAt(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error || !fs::exists(status)) return "nothing";
    if (fs::is_symlink(status)) return "link to " + fs::read_symlink(path).string();
    return "file " + ReadFile(path);
}

class UnixTest : public ::testing::Test {
protected:
    std::string Dir(const std::string& name) const { return temp_.file(name); }

    // Runs the tool through sh, so that the umask and TZ are the caller's choice.
    ProcessResult RunTool(const std::string& setup, const std::vector<std::string>& args) {
        std::vector<std::string> command = {"/bin/sh", "-c", setup + "; exec \"$@\"", "sh",
                                            ToolPath};
        command.insert(command.end(), args.begin(), args.end());
        return RunProcess(command);
    }

    TempDir temp_;
};

// Modes crafted with zipfile: rwx kept under the umask, set-user-ID, set-group-ID and sticky
// never set; a member not made on Unix keeps the default mode.
TEST_F(UnixTest, PermissionBitsUnderTheUmask) {
    if (!HaveProgram(PythonPath)) GTEST_SKIP() << "python3 makes the archive";
    const std::string archive = Dir("modes.zip");
    ASSERT_EQ(RunProcess({PythonPath, "-c",
                          "import sys, zipfile\n"
                          "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                          "    for name, mode, system in (('run', 0o100755, 3),\n"
                          "            ('private', 0o100600, 3), ('setuid', 0o106755, 3),\n"
                          "            ('sticky', 0o101777, 3), ('dos', 0o100777, 0)):\n"
                          "        info = zipfile.ZipInfo(name)\n"
                          "        info.create_system = system\n"
                          "        info.external_attr = mode << 16\n"
                          "        z.writestr(info, name)\n",
                          archive})
                  .status,
              0);
    struct Case {
        const char* umask;
        mode_t run, privateMode, setuid, sticky, dos;
    };
    const Case cases[] = {{"022", 0755, 0600, 0755, 0755, 0644},
                          {"077", 0700, 0600, 0700, 0700, 0600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.umask);
        const std::string out = Dir(std::string("out") + c.umask);
        ProcessResult run = RunTool(std::string("umask ") + c.umask, {"-d", out, archive});
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(ModeOf(out + "/run") & 07777, c.run);
        EXPECT_EQ(ModeOf(out + "/private") & 07777, c.privateMode);
        EXPECT_EQ(ModeOf(out + "/setuid") & 07777, c.setuid);
        EXPECT_EQ(ModeOf(out + "/sticky") & 07777, c.sticky);
        EXPECT_EQ(ModeOf(out + "/dos") & 07777, c.dos);
    }
}

// zip -y stores a link as a link; the tool makes the same link unzip makes, and a later
// member of a name below the link is not written through it.
TEST_F(UnixTest, SymbolicLinkMemberIsALink) {
    if (!HaveProgram(ZipPath) || !HaveProgram(UnzipPath) || !HaveProgram(PythonPath)) {
        GTEST_SKIP() << "zip, unzip and python3";
    }
    fs::create_directories(Dir("src/docs"));
    WriteFile(Dir("src/docs/a.txt"), "text\n");
    fs::create_symlink("docs/a.txt", Dir("src/link"));
    fs::create_symlink(Dir("outside"), Dir("src/away"));
    ASSERT_EQ(RunProcess({ZipPath, "-qry", Dir("links.zip"), "."}, Dir("src")).status, 0);
    // A later member through the link "away", appended by zipfile.
    ASSERT_EQ(RunProcess({PythonPath, "-c",
                          "import sys, zipfile\n"
                          "with zipfile.ZipFile(sys.argv[1], 'a') as z:\n"
                          "    z.writestr('away/evil.txt', 'through the link')\n",
                          Dir("links.zip")})
                  .status,
              0);
    fs::create_directories(Dir("outside"));
    ProcessResult run = RunProcess({ToolPath, "-d", Dir("out"), Dir("links.zip")});
    EXPECT_EQ(run.status, 19) << run.out;
    ASSERT_TRUE(fs::is_symlink(Dir("out/link")));
    EXPECT_EQ(fs::read_symlink(Dir("out/link")), "docs/a.txt");
    EXPECT_EQ(ReadFile(Dir("out/link")), "text\n");
    EXPECT_TRUE(fs::is_symlink(Dir("out/away")));
    EXPECT_FALSE(fs::exists(Dir("outside/evil.txt")));
    EXPECT_TRUE(fs::is_empty(Dir("outside")));

    ASSERT_EQ(RunProcess({UnzipPath, "-qq", Dir("links.zip"), "link", "-d", Dir("oracle")})
                  .status,
              0);
    EXPECT_EQ(fs::read_symlink(Dir("out/link")), fs::read_symlink(Dir("oracle/link")));

    // Extracted again: -n keeps the link there, -o makes it afresh, and without a terminal it
    // is kept; none of them is a failure of that member.
    for (const char* option : {"-n", "-o", "-q"}) {
        SCOPED_TRACE(option);
        fs::remove(Dir("out/link"));
        fs::create_symlink("docs/a.txt", Dir("out/link"));
        ProcessResult again = RunProcess({ToolPath, option, "-d", Dir("out"), Dir("links.zip"),
                                          "link"});
        EXPECT_EQ(again.status, 0) << again.out << again.err;
        ASSERT_TRUE(fs::is_symlink(Dir("out/link")));
        EXPECT_EQ(fs::read_symlink(Dir("out/link")), "docs/a.txt");
    }
}

// A link member and then members below its name, as an archive made to escape would have
// them: the link is made, nothing is written through it, wherever it leads, also where the
// run has already been through a folder whose name begins with the link's. Each member below
// the link has its reason on its line. The archives are made by zipfile.
TEST_F(UnixTest, NothingIsWrittenThroughALinkMemberOfTheSameRun) {
    if (!HaveProgram(PythonPath)) GTEST_SKIP() << "python3 makes the archives";
    struct Case {
        const char* label;
        // Members: "name" a file of that name, "name/" a folder, "name -> target" a link.
        std::vector<std::string> members;
        std::vector<std::string> files;  // below the destination afterwards
    };
    const std::string outside = Dir("outside");
    const Case cases[] = {
        {"a link to an absolute folder", {"a -> " + outside, "a/evil.txt"}, {}},
        {"a link to the folder above", {"a -> ..", "a/evil.txt"}, {}},
        {"a link to the folder above, then a folder member",
         {"a -> ..", "a/", "a/evil.txt", "a/sub/evil.txt"}, {}},
        {"a folder whose name begins with the link's",
         {"a -> ..", "ab/x.txt", "a/evil.txt", "ab/y.txt"}, {"ab/x.txt", "ab/y.txt"}},
        {"a link in a folder already made", {"d/x.txt", "d/a -> " + outside, "d/a/evil.txt"},
         {"d/x.txt"}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string number = std::to_string(index++);
        const std::string archive = Dir("escape" + number + ".zip");
        std::vector<std::string> args = {PythonPath, "-c",
                                         "import sys, zipfile\n"
                                         "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                         "    for member in sys.argv[2:]:\n"
                                         "        name, _, target = member.partition(' -> ')\n"
                                         "        info = zipfile.ZipInfo(name)\n"
                                         "        info.create_system = 3\n"
                                         "        mode = 0o120777 if target else 0o40755 "
                                         "if name.endswith('/') else 0o100644\n"
                                         "        info.external_attr = mode << 16\n"
                                         "        z.writestr(info, target or name)\n",
                                         archive};
        args.insert(args.end(), c.members.begin(), c.members.end());
        ASSERT_EQ(RunProcess(args).status, 0);
        fs::create_directories(outside);
        const std::string parent = Dir("parent" + number);
        const std::string out = parent + "/out";
        fs::create_directories(out);

        ProcessResult run = RunProcess({ToolPath, "-d", out, archive});
        EXPECT_EQ(run.status, 19) << run.out << run.err;
        for (const std::string& member : c.members) {
            if (member.find("evil") == std::string::npos) continue;
            EXPECT_NE(run.out.find(member + "  (a symbolic link is in the way)"),
                      std::string::npos)
                << run.out;
        }
        EXPECT_TRUE(fs::is_empty(outside));
        std::vector<std::string> beside;
        for (const fs::directory_entry& entry : fs::directory_iterator(parent)) {
            beside.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(beside, std::vector<std::string>{"out"});
        std::vector<std::string> files;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(out)) {
            if (entry.is_regular_file() && !entry.is_symlink()) {
                files.push_back(fs::relative(entry.path(), out).generic_string());
            }
        }
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, c.files);
    }
}

// A link member is made whole or not at all, and never at the cost of what lies at its name:
// a target the system cannot take whole, bad data, or a link that cannot be made leave the
// existing file or link as it was, with a reason on the member's line, and no new name beside
// it. The archives, one member each, are made by zipfile; extracted with -o.
TEST_F(UnixTest, LinkMembersAreMadeWholeOrNotAtAll) {
    if (!HaveProgram(PythonPath)) GTEST_SKIP() << "python3 makes the archives";
    enum class There { Nothing, File, Link };
    struct Case {
        const char* label;
        std::string name;
        std::string target;  // the member's data
        There there;         // what lies at the member's name before
        bool badCrc;         // the stored CRC-32 is off by one bit
        int status;
        const char* reason;  // on the member's line, null for none
    };
    const Case cases[] = {
        {"empty target over a file", "e", "", There::File, false, 19,
         "the link's target is empty"},
        {"target with a NUL over a file", "nul", std::string("ab\0cd", 5), There::File, false, 19,
         "the link's target holds a NUL byte"},
        {"target of 4096 bytes over a file", "long", std::string(4096, 'x'), There::File, false,
         19, "the link's target is over 4095 bytes"},
        {"target of 70000 bytes", "longer", std::string(70000, 'x'), There::Nothing, false, 19,
         "the link's target is over 4095 bytes"},
        {"too long with a bad CRC-32 over a file", "bad", std::string(70000, 'z'), There::File,
         true, 6, "CRC-32 of the data is"},
        {"empty target over a link", "e", "", There::Link, false, 19,
         "the link's target is empty"},
        {"link over a file", "ok", "docs/a.txt", There::File, false, 0, nullptr},
        {"link, nothing there", "new", "../up/x", There::Nothing, false, 0, nullptr},
        {"target of 4095 bytes", "max", std::string(4095, 'y'), There::Nothing, false, 0,
         nullptr},
        {"name the system refuses", std::string(256, 'n'), "docs/a", There::Nothing, false, 19,
         "cannot make the link: File name too long"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string number = std::to_string(index++);
        const std::string archive = Dir("link" + number + ".zip");
        WriteFile(Dir("target" + number), c.target);
        ASSERT_EQ(RunProcess({PythonPath, "-c",
                              "import struct, sys, zipfile, zlib\n"
                              "path, name, bad = sys.argv[1], sys.argv[2], sys.argv[4] == '1'\n"
                              "target = open(sys.argv[3], 'rb').read()\n"
                              "info = zipfile.ZipInfo(name)\n"
                              "info.create_system = 3\n"
                              "info.external_attr = 0o120777 << 16\n"
                              "with zipfile.ZipFile(path, 'w') as z:\n"
                              "    z.writestr(info, target)\n"
                              "if bad:\n"
                              "    crc = zlib.crc32(target)\n"
                              "    data = open(path, 'rb').read()\n"
                              "    old, new = struct.pack('<I', crc), struct.pack('<I', crc ^ 1)\n"
                              "    assert data.count(old) == 2\n"
                              "    open(path, 'wb').write(data.replace(old, new))\n",
                              archive, c.name, Dir("target" + number), c.badCrc ? "1" : "0"})
                      .status,
                  0);
        // Relative, so that the 256-byte name stays within the path limit.
        const std::string out = "out" + number;
        const std::string at = Dir(out + "/" + c.name);
        fs::create_directories(Dir(out));
        if (c.there == There::File) WriteFile(at, "old\n");
        if (c.there == There::Link) fs::create_symlink("old-target", at);

        ProcessResult run = RunProcess({ToolPath, "-o", "-d", out, archive}, temp_.path());
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        if (c.reason != nullptr) {
            EXPECT_NE(run.out.find(c.name + "  (" + c.reason), std::string::npos) << run.out;
        }
        std::vector<std::string> entries;
        for (const fs::directory_entry& entry : fs::directory_iterator(Dir(out))) {
            entries.push_back(entry.path().filename().string());
        }
        const bool nameTaken = c.status == 0 || c.there != There::Nothing;
        EXPECT_EQ(entries, nameTaken ? std::vector<std::string>{c.name}
                                     : std::vector<std::string>{});
        std::string expected = "nothing";
        if (c.status == 0) expected = "link to " + c.target;
        else if (c.there == There::File) expected = "file old\n";
        else if (c.there == There::Link) expected = "link to old-target";
        EXPECT_EQ(WhatIsAt(at), expected);
    }
}

// The extended timestamp is UTC: the same instant under TZ=UTC and TZ=America/New_York, the
// one the source file had, and unzip's. Folder times are those of the archive too, set after
// the folder's contents were written.
TEST_F(UnixTest, ExtendedTimestampUnderTwoTimeZones) {
    if (!HaveProgram(ZipPath) || !HaveProgram(UnzipPath)) GTEST_SKIP() << "zip and unzip";
    fs::create_directories(Dir("src/folder"));
    WriteFile(Dir("src/folder/a.txt"), "a\n");
    // 2001-02-03 04:05:06 UTC, an instant whose local date differs in New York.
    const time_t instant = 981173106;
    const timespec times[2] = {{instant, 0}, {instant, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Dir("src/folder/a.txt").c_str(), times, 0), 0);
    const timespec folderTimes[2] = {{instant - 3600, 0}, {instant - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Dir("src/folder").c_str(), folderTimes, 0), 0);
    ASSERT_EQ(RunProcess({ZipPath, "-qr", Dir("t.zip"), "folder"}, Dir("src")).status, 0);
    int index = 0;
    for (const char* zone : {"UTC", "America/New_York"}) {
        SCOPED_TRACE(zone);
        const std::string out = Dir("out" + std::to_string(index));
        const std::string oracle = Dir("oracle" + std::to_string(index++));
        const std::string setup = std::string("export TZ=") + zone;
        ProcessResult run = RunTool(setup, {"-d", out, Dir("t.zip")});
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        ASSERT_EQ(RunProcess({"/bin/sh", "-c", setup + "; exec \"$@\"", "sh", UnzipPath, "-qq",
                              Dir("t.zip"), "-d", oracle})
                      .status,
                  0);
        EXPECT_EQ(MtimeOf(out + "/folder/a.txt"), instant);
        EXPECT_EQ(MtimeOf(out + "/folder/a.txt"), MtimeOf(oracle + "/folder/a.txt"));
        EXPECT_EQ(MtimeOf(out + "/folder"), instant - 3600);
        EXPECT_EQ(MtimeOf(out + "/folder"), MtimeOf(oracle + "/folder"));
        // Again over the files of the first run: the new file takes the old one's place with
        // the archive's time.
        const timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
        ASSERT_EQ(utimensat(AT_FDCWD, (out + "/folder/a.txt").c_str(), now, 0), 0);
        run = RunTool(setup, {"-o", "-d", out, Dir("t.zip")});
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(MtimeOf(out + "/folder/a.txt"), instant);
    }
}

}  // namespace
