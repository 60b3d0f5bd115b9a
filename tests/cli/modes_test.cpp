// The tool's list, test and pipe modes, member patterns, escaped names and small habits, each
// checked against Info-ZIP unzip on the same archives, made at test time by Info-ZIP zip,
// 7-Zip and Python's zipfile from the same files.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "process.h"
#include "tests/support/archive_builder.h"

namespace {

const std::string SevenZipPath = ZIPEX_7Z_PATH;

// Files with fixed times at the last second of a minute: zip rounds the DOS time up into the
// next minute, while the extended timestamp, which unzip prefers, keeps the file's own minute.
const std::vector<std::pair<std::string, std::string>> SourceFiles = {
    {"notes.md", "# Notes\n\nsome words, some more words\n"},
    {"docs/readme.txt", std::string(3000, 'r') + "\nthe end\n"},
    {"docs/sub/data.bin", ""},  // pseudo-random bytes, filled in below
    {"src/main.c", "int main(void) { return 0; }\n"},
    {"src/lib-2.c", "int twice(int x) { return 2 * x; }\n"},
    {"src/zeta.h", "#define ZETA 1\n"},
};

std::string PseudoRandomBytes(size_t count) {
    std::string bytes;
    uint32_t state = 12345;
    for (size_t i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345u;
        bytes += static_cast<char>(state >> 16);
    }
    return bytes;
}

// Python's zipfile, to a file: deflated members and one stored, with folder entries.
constexpr const char* PythonWriter = R"(
import os, sys, zipfile
root, out = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as archive:
    for folder, dirs, files in sorted(os.walk(root)):
        dirs.sort()
        rel = os.path.relpath(folder, root)
        if rel != '.':
            archive.write(folder, rel)
        for name in sorted(files):
            path = os.path.join(folder, name)
            kind = zipfile.ZIP_STORED if name.endswith('.h') else zipfile.ZIP_DEFLATED
            archive.write(path, os.path.normpath(os.path.join(rel, name)), kind)
)";

// Python's zipfile writing names and contents given as arguments: name=content pairs, with
// the CRC-32 of the members whose name starts with "bad" spoiled in both headers.
constexpr const char* PythonNamesWriter = R"(
import sys, zipfile
out = sys.argv[1]
with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as archive:
    for pair in sys.argv[2:]:
        name, content = pair.split('=', 1)
        info = zipfile.ZipInfo(name, (2020, 5, 6, 7, 8, 10))
        info.compress_type = zipfile.ZIP_DEFLATED
        archive.writestr(info, content * 50)
data = bytearray(open(out, 'rb').read())
for signature, crc_at, name_at in ((b'PK\x03\x04', 14, 30), (b'PK\x01\x02', 16, 46)):
    at = data.find(signature)
    while at >= 0:
        if data[at + name_at:at + name_at + 3] == b'bad':
            data[at + crc_at] ^= 0x55
        at = data.find(signature, at + 4)
open(out, 'wb').write(bytes(data))
)";

std::vector<std::string> Lines(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class ModesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveProgram(UnzipPath) || !HaveProgram(ZipPath) || !HaveProgram(PythonPath) ||
            !HaveProgram(SevenZipPath)) {
            GTEST_SKIP() << "unzip, zip, 7-Zip and python3 are needed";
        }
        MakeSourceTree();
        fs::create_directories(temp_.file("archives"));
        fs::create_directories(temp_.file("cwd"));
    }

    void MakeSourceTree() {
        const fs::path root = temp_.file("tree");
        for (const auto& file : SourceFiles) {
            fs::create_directories((root / file.first).parent_path());
            WriteFile(root / file.first,
                      file.second.empty() ? PseudoRandomBytes(5000) : file.second);
        }
        // Folders too: zip and 7-Zip store their times.
        std::vector<std::string> touch = {"/usr/bin/touch", "-d", "2021-03-04 05:06:59"};
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            touch.push_back(entry.path().string());
        }
        ASSERT_EQ(RunProcess(touch).status, 0);
    }

    std::string Tree() const { return temp_.file("tree"); }
    std::string Archive(const std::string& name) const { return temp_.file("archives/" + name); }
    std::string Cwd() const { return temp_.file("cwd"); }

    // The same files by each writer, made from within the tree so that names are relative.
    std::vector<std::string> WriterArchives() {
        const std::string info = Archive("infozip.zip");
        const std::string seven = Archive("sevenzip.zip");
        const std::string python = Archive("python.zip");
        EXPECT_EQ(RunProcess({ZipPath, "-q", "-r", info, "."}, Tree()).status, 0);
        EXPECT_EQ(RunProcess({SevenZipPath, "a", "-tzip", "-bso0", "-bsp0", seven, "."}, Tree())
                      .status,
                  0);
        EXPECT_EQ(RunProcess({PythonPath, "-c", PythonWriter, Tree(), python}).status, 0);
        return {info, seven, python};
    }

    // Members named and filled as given (name=content), written by Python's zipfile.
    std::string NamedArchive(const std::string& file, const std::vector<std::string>& pairs) {
        std::vector<std::string> args = {PythonPath, "-c", PythonNamesWriter, Archive(file)};
        args.insert(args.end(), pairs.begin(), pairs.end());
        EXPECT_EQ(RunProcess(args).status, 0);
        return Archive(file);
    }

    ProcessResult Zipex(std::vector<std::string> args, const std::string& cwd = "") {
        args.insert(args.begin(), ToolPath);
        return RunProcess(args, cwd);
    }

    ProcessResult Unzip(std::vector<std::string> args, const std::string& cwd = "") {
        args.insert(args.begin(), UnzipPath);
        return RunProcess(args, cwd);
    }

    TempDir temp_;
};

// -l and -v print what unzip prints, line for line: the archive, the column heads, every
// member's length, date, time and name (and method, compressed size, ratio and CRC-32), and
// the totals.
TEST_F(ModesTest, ListingsAreUnzipsListings) {
    for (const std::string& archive : WriterArchives()) {
        for (const char* option : {"-l", "-v"}) {
            SCOPED_TRACE(archive + " " + option);
            ProcessResult ours = Zipex({option, archive});
            ProcessResult theirs = Unzip({option, archive});
            ASSERT_EQ(theirs.status, 0) << theirs.err;
            EXPECT_EQ(ours.status, 0) << ours.err;
            EXPECT_EQ(Lines(ours.out), Lines(theirs.out));
            EXPECT_EQ(ours.err, "");
        }
    }
}

// -v's ratio where the directory gives a member a compressed size far above its size: the
// figures unzip prints, up to the largest its count of tenths of a percent holds, which it
// shows for 1 byte in 2^28 + 1 bytes.
TEST_F(ModesTest, VerboseRatiosOfMembersThatGrewAreUnzips) {
    struct Sizes {
        const char* name;
        uint32_t size;
        uint32_t compressed;
    };
    const Sizes sizes[] = {{"far.bin", 1, (1u << 28) + 1},
                           {"million.bin", 1, 1000000},
                           {"third.bin", 3, 4},
                           {"large.bin", 3000000, 3000000}};
    zipex_test::ArchiveBuilder builder;
    for (const Sizes& s : sizes) {
        zipex_test::MemberSpec m;
        m.name = s.name;
        m.data = zipex_test::bytesOf("x");
        m.central.uncompressedSize = s.size;
        m.central.compressedSize = s.compressed;
        builder.add(m);
    }
    const std::string archive = Archive("grown.zip");
    zipex_test::writeArchive(archive, builder.build());
    ProcessResult ours = Zipex({"-v", archive});
    ProcessResult theirs = Unzip({"-v", archive});
    EXPECT_EQ(Lines(ours.out), Lines(theirs.out));
    EXPECT_NE(ours.out.find(" -214748365% "), std::string::npos) << ours.out;
}

// A listing over a chosen part has the totals of that part, as unzip's.
TEST_F(ModesTest, ListingOfAPartHasItsTotals) {
    const std::string archive = WriterArchives()[0];
    ProcessResult ours = Zipex({"-v", archive, "src/*", "-x", "*.h"});
    ProcessResult theirs = Unzip({"-v", archive, "src/*", "-x", "*.h"});
    EXPECT_EQ(Lines(ours.out), Lines(theirs.out));
    // src/ itself matches src/*.
    EXPECT_NE(ours.out.find("3 files"), std::string::npos) << ours.out;
}

// The archive comment follows the archive's line in -l and -v, as unzip prints it: line by
// line, CR LF as one line break, the last line ended. Its control characters are shown
// escaped, as a name's are, where unzip sends them to the terminal as they are.
TEST_F(ModesTest, ListingsShowTheArchiveComment) {
    const char* writer =
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    z.writestr('a.txt', 'a')\n"
        "    z.comment = bytes.fromhex(sys.argv[2])\n";
    struct Row {
        const char* name;
        std::string comment;
    };
    const Row rows[] = {
        {"one line", "made for the test\n"},
        {"no line end", "no line end"},
        {"CR LF", "first\r\nsecond\r\n"},
        {"blank lines", "\n\nafter two\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string hex;
        for (unsigned char c : row.comment) {
            static const char digits[] = "0123456789abcdef";
            hex += digits[c >> 4];
            hex += digits[c & 15];
        }
        const std::string archive = Archive("comment.zip");
        ASSERT_EQ(RunProcess({PythonPath, "-c", writer, archive, hex}).status, 0);
        for (const char* option : {"-l", "-v"}) {
            ProcessResult ours = Zipex({option, archive});
            ProcessResult theirs = Unzip({option, archive});
            ASSERT_EQ(theirs.status, 0) << theirs.err;
            EXPECT_EQ(Lines(ours.out), Lines(theirs.out)) << option;
        }
    }
    const std::string archive = Archive("escape.zip");
    ASSERT_EQ(RunProcess({PythonPath, "-c", writer, archive, "1b5b33316d7265640a"}).status, 0);
    ProcessResult ours = Zipex({"-l", archive});
    EXPECT_NE(ours.out.find("\n^[[31mred\n"), std::string::npos) << ours.out;
    EXPECT_EQ(ours.out.find('\x1b'), std::string::npos);
}

// -t decodes every member, prints unzip's verdict for each and its closing line, and writes
// nothing at all.
TEST_F(ModesTest, TestVerdictsAreUnzipsAndNothingIsWritten) {
    for (const std::string& archive : WriterArchives()) {
        SCOPED_TRACE(archive);
        ProcessResult ours = Zipex({"-t", archive}, Cwd());
        ProcessResult theirs = Unzip({"-t", archive});
        EXPECT_EQ(ours.status, 0) << ours.err;
        EXPECT_EQ(Lines(ours.out), Lines(theirs.out));
        EXPECT_TRUE(fs::is_empty(Cwd()));
    }
}

// A member whose data do not give the stored CRC-32: the verdict shows both values as unzip
// does, the others are still tested, and the exit status is that of bad data.
TEST_F(ModesTest, TestReportsABadCrcWithBothValues) {
    const std::string archive =
        NamedArchive("badcrc.zip", {"first.txt=good ", "bad.txt=broken ", "last.txt=fine "});
    ProcessResult ours = Zipex({"-t", archive}, Cwd());
    ProcessResult theirs = Unzip({"-t", archive});
    EXPECT_EQ(ours.status, 6);
    EXPECT_EQ(Lines(ours.out), Lines(theirs.out));
    EXPECT_NE(ours.out.find("bad CRC"), std::string::npos) << ours.out;
    EXPECT_NE(ours.out.find("At least one error was detected in " + archive + "."),
              std::string::npos);
    EXPECT_TRUE(fs::is_empty(Cwd()));
}

// -p gives exactly unzip -p's bytes, for all members and for a chosen few, with nothing else
// on standard output and nothing on disk.
TEST_F(ModesTest, PipeGivesUnzipsBytes) {
    for (const std::string& archive : WriterArchives()) {
        for (const std::vector<std::string>& chosen :
             {std::vector<std::string>{}, std::vector<std::string>{"docs/*", "notes.md"}}) {
            SCOPED_TRACE(archive + " " + ::testing::PrintToString(chosen));
            std::vector<std::string> args = {"-p", archive};
            args.insert(args.end(), chosen.begin(), chosen.end());
            ProcessResult ours = Zipex(args, Cwd());
            ProcessResult theirs = Unzip(args);
            EXPECT_EQ(ours.status, 0) << ours.err;
            EXPECT_EQ(ours.out.size(), theirs.out.size());
            EXPECT_TRUE(ours.out == theirs.out);
            EXPECT_EQ(ours.err, "");
            EXPECT_TRUE(fs::is_empty(Cwd()));
        }
    }
}

// Patterns and -x choose the members unzip chooses with the same words, in extraction, -l
// and -t; members passed over get no line.
TEST_F(ModesTest, PatternsChooseWhatUnzipChooses) {
    const std::vector<std::vector<std::string>> cases = {
        {"*.txt"},
        {"docs/*"},
        {"*", "-x", "*.bin", "*.md"},
        {"src/[a-m]*"},
        {"src/[!a-m]*"},
        {"src/[^l]*.c"},
        {"?otes.md", "src/main.c"},
        {"-x", "docs/*"},
        {"*/*/*"},
        {"src/lib-[0-9].c"},
    };
    const std::vector<std::string> archives = WriterArchives();
    int index = 0;
    for (const std::string& archive : archives) {
        for (const std::vector<std::string>& words : cases) {
            SCOPED_TRACE(archive + " " + ::testing::PrintToString(words));
            const std::string ours = Cwd() + "/ours" + std::to_string(index);
            const std::string theirs = Cwd() + "/theirs" + std::to_string(index++);
            std::vector<std::string> extract = {"-d", ours, archive};
            extract.insert(extract.end(), words.begin(), words.end());
            ProcessResult run = Zipex(extract);
            EXPECT_EQ(run.status, 0) << run.err;
            std::vector<std::string> oracle = {"-q", "-d", theirs, archive};
            oracle.insert(oracle.end(), words.begin(), words.end());
            Unzip(oracle);
            EXPECT_EQ(ReadTree(ours), ReadTree(theirs));

            std::vector<std::string> list = {"-l", archive};
            list.insert(list.end(), words.begin(), words.end());
            EXPECT_EQ(Lines(Zipex(list).out), Lines(Unzip(list).out));
            list[0] = "-t";
            EXPECT_EQ(Lines(Zipex(list).out), Lines(Unzip(list).out));

            // One line per member extracted, none for the others.
            std::set<std::string> shown;
            std::regex line(R"(  (extracted|folder) +(\S.*))");
            for (const std::string& text : Lines(run.out)) {
                std::smatch match;
                if (std::regex_match(text, match, line)) shown.insert(match[2]);
            }
            std::set<std::string> written;
            for (const auto& entry : ReadTree(theirs)) written.insert(entry.first);
            // unzip makes the folders above a chosen file; only folder members get a line.
            for (const std::string& name : shown) EXPECT_EQ(written.count(name), 1u) << name;
        }
    }
}

// A pattern that matches nothing is named on standard error; nothing is extracted and the
// destination is not made.
TEST_F(ModesTest, PatternMatchingNothingIsNamed) {
    const std::string archive = WriterArchives()[0];
    ProcessResult run = Zipex({"-d", Cwd() + "/out", archive, "*.txt", "no-such-*"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("no member matches no-such-*"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("*.txt"), std::string::npos) << run.err;
    ProcessResult none = Zipex({"-d", Cwd() + "/none", archive, "no-such-*"});
    EXPECT_FALSE(fs::exists(Cwd() + "/none"));
}

// A name holding an escape sequence and other controls never reaches the screen with them in
// any mode, also in problem reports: a member's name is shown as written to disk, its control
// characters as '_'; the archive's own name and the patterns are shown escaped.
TEST_F(ModesTest, ControlCharactersInNamesAreEscapedInEveryMode) {
    const std::string evil = "red\x1b[31mtext\x07.txt";
    const std::string shown = "red_[31mtext_.txt";
    const std::string archive = NamedArchive("esc\x1b]0;title\x07.zip",
                                             {evil + "=evil ", "bad\x1b[2J.txt=spoilt "});
    const std::string archiveShown = Archive("esc^[]0;title^G.zip");
    const std::string spoilt = "bad_[2J.txt";
    struct Case {
        std::vector<std::string> args;
        std::string expected;  // a name as it must appear
    };
    const std::vector<Case> runs = {
        {{"-l", archive}, shown},
        {{"-v", archive}, shown},
        {{"-t", archive}, spoilt},
        {{"-p", archive}, spoilt},
        {{"-q", "-d", Cwd() + "/q", archive}, spoilt},
        {{"-d", Cwd() + "/out", archive}, spoilt},
        {{"-d", Cwd() + "/one", archive, "red_*", "nothing\x1b", "-x", "bad*"}, "nothing^["},
    };
    for (const Case& c : runs) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ProcessResult run = Zipex(c.args);
        // With -p standard output carries the members' bytes, which are not names.
        const std::string printed = c.args[0] == "-p" ? run.err : run.out + run.err;
        EXPECT_EQ(printed.find('\x1b'), std::string::npos) << printed;
        EXPECT_EQ(printed.find('\x07'), std::string::npos) << printed;
        EXPECT_NE(printed.find(c.expected), std::string::npos) << printed;
    }
    EXPECT_NE(Zipex({"-l", archive}).out.find(shown), std::string::npos);
    EXPECT_NE(Zipex({"-t", archive}).out.find("testing: " + shown), std::string::npos);
    EXPECT_NE(Zipex({"-d", Cwd() + "/x", archive}).out.find("extracted       " + shown),
              std::string::npos);
    EXPECT_NE(Zipex({"-t", archive}).out.find("Archive:  " + archiveShown), std::string::npos);
    ProcessResult missing = Zipex({Archive("gone\x1b[1m.zip")});
    EXPECT_NE(missing.err.find("gone^[[1m.zip"), std::string::npos) << missing.err;
    ProcessResult dir = Zipex({"-d", Archive("esc\x1b]0;title\x07.zip") + "/x", archive});
    EXPECT_EQ((dir.out + dir.err).find('\x1b'), std::string::npos);
}

// -h shows the help; an archive that cannot be read gets no summary and no destination; -j
// shows no folder lines; the destination appears with the first member written.
TEST_F(ModesTest, SmallHabits) {
    ProcessResult help = Zipex({"-h"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: zipex"), std::string::npos);
    EXPECT_NE(help.out.find("-x PATTERN"), std::string::npos);
    EXPECT_NE(help.out.find("^["), std::string::npos) << "the escaping is explained";

    WriteFile(Archive("plain.txt"), "not an archive at all\n");
    for (const std::string& unreadable : {Archive("plain.txt"), Archive("missing.zip")}) {
        for (const char* mode : {"", "-t", "-l", "-p"}) {
            SCOPED_TRACE(unreadable + " " + mode);
            std::vector<std::string> args = {"-d", Cwd() + "/never", unreadable};
            if (*mode != '\0') args.insert(args.begin(), mode);
            ProcessResult run = Zipex(args);
            EXPECT_NE(run.status, 0);
            EXPECT_EQ(run.out, "");
            EXPECT_NE(run.err.find("result"), std::string::npos) << run.err;
            EXPECT_FALSE(fs::exists(Cwd() + "/never"));
        }
    }

    const std::string archive = WriterArchives()[0];
    ProcessResult junk = Zipex({"-j", "-d", Cwd() + "/flat/deep", archive});
    EXPECT_EQ(junk.status, 0) << junk.err;
    EXPECT_EQ(junk.out.find("  folder"), std::string::npos) << junk.out;
    EXPECT_NE(junk.out.find(" 0 folders"), std::string::npos) << junk.out;
    EXPECT_EQ(ReadTree(Cwd() + "/flat/deep").size(), SourceFiles.size());

    // Only folder members chosen: with -j nothing is written, so no destination either.
    ProcessResult folders = Zipex({"-j", "-d", Cwd() + "/empty", archive, "*/"});
    EXPECT_EQ(folders.status, 0) << folders.err;
    EXPECT_FALSE(fs::exists(Cwd() + "/empty"));
    ProcessResult kept = Zipex({"-d", Cwd() + "/made/here", archive, "notes.md"});
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_TRUE(fs::is_regular_file(Cwd() + "/made/here/notes.md"));
}

}  // namespace
