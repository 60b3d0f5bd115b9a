// The tool's central-directory scan on archives today's writers make (Info-ZIP zip with
// passwords, streamed and from standard input, self-extracting archives, 7-Zip, Python's
// zipfile to a file and to a pipe, long comments), each extracted as unzip extracts it; the
// reasons the sequential scan gives for what it refuses; and members that overlap others.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "process.h"
#include "tests/support/archive_builder.h"
#include "tests/support/zlib_codec.h"

namespace {

constexpr int ResultBadArchive = 1;
constexpr int ResultBadData = 6;
constexpr int ResultReadFailed = 12;
constexpr int ResultBadPassword = 18;
constexpr const char* Password = "s3cret";

const std::string SevenZipPath = "/usr/bin/7zz";
const std::string BsdtarPath = "/usr/bin/bsdtar";

std::vector<std::string> Lines(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// zipex writes a control character of a name as '_' and lists the name as written; unzip
// writes such a name as it is stored and lists the control character in caret notation (^F).
Tree AsZipexWrites(const Tree& tree) {
    Tree written;
    for (const auto& entry : tree) {
        std::string name = entry.first;
        for (char& c : name) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
        }
        written[name] = entry.second;
    }
    return written;
}

std::vector<std::string> AsZipexLists(const std::vector<std::string>& lines) {
    const std::regex caret(R"(\^[@-_?])");
    std::vector<std::string> listed;
    for (const std::string& line : lines) listed.push_back(std::regex_replace(line, caret, "_"));
    return listed;
}

// The shell runs the writers, so that pipes between them are real, unseekable pipes.
ProcessResult Shell(const std::string& command, const std::string& cwd) {
    return RunProcess({"/bin/sh", "-c", command}, cwd);
}

// Files of several kinds, with even-second times (DOS times keep two-second steps).
void MakeSourceTree(const fs::path& root) {
    fs::create_directories(root / "sub" / "deeper");
    WriteFile(root / "hello.txt", "hello, world\n");
    std::string lines;
    for (int i = 0; i < 5000; ++i) lines += "line " + std::to_string(i) + " of the text\n";
    WriteFile(root / "sub" / "lines.txt", lines);
    std::string noise;
    uint32_t x = 12345;
    for (int i = 0; i < 70000; ++i) {
        x = x * 1103515245u + 12345u;
        noise += static_cast<char>(x >> 24);
    }
    WriteFile(root / "sub" / "deeper" / "noise.bin", noise);
    WriteFile(root / "empty.txt", "");
    const auto base = fs::file_time_type::clock::now() - std::chrono::hours(24 * 40);
    const auto even = std::chrono::time_point_cast<std::chrono::seconds>(base);
    const auto stamp = even - std::chrono::seconds(even.time_since_epoch().count() % 2);
    int step = 0;
    for (const char* name : {"hello.txt", "sub/lines.txt", "sub/deeper/noise.bin", "empty.txt"}) {
        fs::last_write_time(root / name, stamp + std::chrono::seconds(2 * 3600 * ++step));
    }
}

// The self-extracting program in front: bytes that hold no ZIP record.
std::string StubBytes() {
    std::string stub = "#!/bin/sh\necho this is not a real program\nexit 0\n";
    while (stub.size() < 4000) stub += static_cast<char>('A' + stub.size() % 26);
    return stub;
}

class ScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveProgram(UnzipPath) || !HaveProgram(ZipPath) || !HaveProgram(PythonPath))
            GTEST_SKIP() << "zip, unzip and python3 are needed";
        src_ = temp_.file("src");
        MakeSourceTree(src_);
        WriteFile(temp_.file("stub"), StubBytes());
    }

    ProcessResult Tool(std::vector<std::string> args) {
        args.insert(args.begin(), ToolPath);
        return RunProcess(args);
    }

    // Runs a writer's command in the source folder; the archive is ../NAME.
    std::string Make(const std::string& name, const std::string& command) {
        ProcessResult made = Shell(command, src_.string());
        EXPECT_EQ(made.status, 0) << command << "\n" << made.err;
        return temp_.file(name);
    }

    TempDir temp_;
    fs::path src_;
};

std::string PythonZip(const std::string& target) {
    return PythonPath +
           " -c \"import os,sys,zipfile\n"
           "z=zipfile.ZipFile(" + target + ",'w',zipfile.ZIP_DEFLATED)\n"
           "for d,_,fs in sorted(os.walk('.')):\n"
           "    for f in sorted(fs): z.write(os.path.join(d,f))\n"
           "z.comment=b'c'*65535 if 'comment' in sys.argv else b''\n"
           "z.close()\"";
}

struct WriterCase {
    const char* what;
    std::string archive;
    std::string command;  // run in the source folder
    bool needsSevenZip;
    // What the sequential scan says of it, empty when it reads the archive itself.
    std::string sequentialReason;
};

std::vector<WriterCase> WriterCases() {
    return {
        {"zip -P", "pw.zip", std::string("zip -qr -P ") + Password + " ../pw.zip .", false,
         "a member's sizes follow its data (a data descriptor)"},
        {"zip -r - . into a pipe", "streamed.zip", "zip -qr - . | cat > ../streamed.zip", false,
         "a member's sizes follow its data (a data descriptor)"},
        {"zip from standard input (ZIP64)", "stdin.zip",
         "cat sub/lines.txt | zip -q - - > ../stdin.zip", false,
         "the archive uses ZIP64 records"},
        {"zip -A on a self-extracting stub", "sfx-adjusted.zip",
         "zip -qr ../plain.zip . && cat ../stub ../plain.zip > ../sfx-adjusted.zip && "
         "zip -qA ../sfx-adjusted.zip",
         false, "4000 bytes in front of the first ZIP record"},
        {"stub concatenated without adjusting", "sfx-cat.zip",
         "zip -qr ../plain2.zip . && cat ../stub ../plain2.zip > ../sfx-cat.zip", false,
         "4000 bytes in front of the first ZIP record"},
        {"7-Zip", "seven.zip", SevenZipPath + " a -bso0 -bsp0 ../seven.zip .", true, ""},
        {"Python zipfile to a file", "py-file.zip", PythonZip("'../py-file.zip'"), false, ""},
        {"Python zipfile to a pipe", "py-pipe.zip",
         PythonZip("sys.stdout.buffer") + " | cat > ../py-pipe.zip", false,
         "a member's sizes follow its data (a data descriptor)"},
        {"archive comment of 65535 bytes", "comment.zip",
         PythonZip("'../comment.zip'") + " comment", false, ""},
    };
}

// Central-directory scan: the same tree, contents and file times as unzip extracts.
TEST_F(ScanTest, WritersArchivesExtractAsUnzipExtractsThem) {
    int index = 0;
    for (const WriterCase& c : WriterCases()) {
        SCOPED_TRACE(c.what);
        if (c.needsSevenZip && !HaveProgram(SevenZipPath)) continue;
        const std::string archive = Make(c.archive, c.command);
        const fs::path oracle = temp_.file("unzip" + std::to_string(index));
        const fs::path out = temp_.file("zipex" + std::to_string(index++));
        // unzip warns (status 1) of bytes in front of an archive whose offsets do not allow
        // for them, and extracts it all the same.
        ProcessResult unzip =
            RunProcess({UnzipPath, "-qq", "-P", Password, archive, "-d", oracle.string()});
        ASSERT_LE(unzip.status, 1) << unzip.err;
        ProcessResult run = Tool({"-q", "-P", Password, "-d", out.string(), archive});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadTree(out), ReadTree(oracle));
        EXPECT_EQ(FileTimes(out), FileTimes(oracle));
        EXPECT_FALSE(ReadTree(out).empty());
    }
}

// --sequential reads as the library does: it refuses what only the central directory makes
// readable, and says why; what it does read comes out the same.
TEST_F(ScanTest, SequentialScanSaysWhyItRefuses) {
    int index = 0;
    for (const WriterCase& c : WriterCases()) {
        SCOPED_TRACE(c.what);
        if (c.needsSevenZip && !HaveProgram(SevenZipPath)) continue;
        const std::string archive = Make(c.archive, c.command);
        const fs::path out = temp_.file("seq" + std::to_string(index++));
        ProcessResult run = Tool({"-q", "--sequential", "-P", Password, "-d", out.string(),
                                  archive});
        if (c.sequentialReason.empty()) {
            EXPECT_EQ(run.status, 0) << run.err;
            continue;
        }
        EXPECT_TRUE(run.status == ResultBadArchive || run.status == ResultReadFailed)
            << run.status;
        EXPECT_TRUE(Contains(run.err, c.sequentialReason)) << run.err;
        EXPECT_TRUE(Contains(run.err, "without --sequential")) << run.err;
    }
    const fs::path text = temp_.file("notes.txt");
    WriteFile(text, std::string(3000, 'n'));
    ProcessResult run = Tool({"--sequential", "-d", temp_.file("seq-text"),
                              text.string()});
    EXPECT_EQ(run.status, ResultBadArchive);
    EXPECT_TRUE(Contains(run.err, "no ZIP records found")) << run.err;
    run = Tool({"-d", temp_.file("central-text"), text.string()});
    EXPECT_EQ(run.status, ResultBadArchive);
    EXPECT_TRUE(Contains(run.err, "no ZIP records found")) << run.err;
}

// A wrong password that Python's zipfile rejects at every encrypted member's check byte.
// One wrong password in 256 passes a member's one-byte check and then fails on its CRC-32,
// so the test asks the oracle for one that no member lets through.
std::string PasswordEveryMemberRejects(const std::string& archive) {
    ProcessResult found = RunProcess(
        {PythonPath, "-c",
         "import sys,zipfile\n"
         "z=zipfile.ZipFile(sys.argv[1])\n"
         "def rejects(pwd,i):\n"
         "    try: z.open(i,pwd=pwd.encode()).close()\n"
         "    except RuntimeError: return True\n"
         "    return False\n"
         "members=[i for i in z.infolist() if i.flag_bits&1]\n"
         "assert all(i.flag_bits&8 for i in members)\n"
         "print(next(p for p in ('wrong-%d'%n for n in range(1000))\n"
         "           if all(rejects(p,i) for i in members)))\n",
         archive});
    EXPECT_EQ(found.status, 0) << found.err;
    std::string password = found.out;
    while (!password.empty() && password.back() == '\n') password.pop_back();
    return password;
}

// A member whose CRC-32 follows its data is checked against its local header's time: a
// wrong password is still told from the right one.
TEST_F(ScanTest, WrongPasswordOnStreamedEncryptedMembers) {
    const std::string archive =
        Make("pw.zip", std::string("zip -qr -P ") + Password + " ../pw.zip .");
    const std::string wrong = PasswordEveryMemberRejects(archive);
    ASSERT_FALSE(wrong.empty());
    ProcessResult run = Tool({"-P", wrong, "-d", temp_.file("wrong"), archive});
    EXPECT_EQ(run.status, ResultBadPassword) << run.err;
    EXPECT_TRUE(ReadTree(temp_.file("wrong")).count("hello.txt") == 0);
}

// ---- Handmade archives: stored members placed where a test needs them ---------------------

uint32_t ReadLE32Of(const std::string& bytes) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[0])) |
           (static_cast<uint32_t>(static_cast<uint8_t>(bytes[1])) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(bytes[2])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(bytes[3])) << 24);
}

uint32_t Crc32(const std::string& data) {
    return zipex_test::crc32Of(zipex_test::bytesOf(data));
}

void Put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
void Put64(std::string& out, uint64_t v) {
    Put32(out, static_cast<uint32_t>(v));
    Put32(out, static_cast<uint32_t>(v >> 32));
}

constexpr uint16_t DosTime = (10 << 11) | (30 << 5);
constexpr uint16_t DosDate = ((2020 - 1980) << 9) | (5 << 5) | 17;

// size32: 0 for the data's size, else the value of both size fields.
std::string LocalHeader(const std::string& name, const std::string& data,
                        const std::string& extra = "", uint32_t size32 = 0) {
    const uint32_t size = size32 != 0 ? size32 : static_cast<uint32_t>(data.size());
    std::string h = "PK\x03\x04";
    Put16(h, 10);
    Put16(h, 0);
    Put16(h, 0);  // stored
    Put16(h, DosTime);
    Put16(h, DosDate);
    Put32(h, Crc32(data));
    Put32(h, size);
    Put32(h, size);
    Put16(h, static_cast<uint32_t>(name.size()));
    Put16(h, static_cast<uint32_t>(extra.size()));
    return h + name + extra;
}

struct CentralMember {
    std::string name;
    std::string data;     // for CRC-32 and sizes
    uint32_t offset;      // of the local header
    std::string extra;
    uint32_t size32 = 0;  // 0: the data's size; else the value written into both size fields
    std::string comment = "";
};

std::string CentralDirectory(const std::vector<CentralMember>& members) {
    std::string cd;
    for (const CentralMember& m : members) {
        const uint32_t size = m.size32 != 0 ? m.size32 : static_cast<uint32_t>(m.data.size());
        cd += "PK\x01\x02";
        Put16(cd, 0x031E);
        Put16(cd, 10);
        Put16(cd, 0);
        Put16(cd, 0);
        Put16(cd, DosTime);
        Put16(cd, DosDate);
        Put32(cd, Crc32(m.data));
        Put32(cd, size);
        Put32(cd, size);
        Put16(cd, static_cast<uint32_t>(m.name.size()));
        Put16(cd, static_cast<uint32_t>(m.extra.size()));
        Put16(cd, static_cast<uint32_t>(m.comment.size()));
        Put16(cd, 0);
        Put16(cd, 0);
        Put32(cd, 0x81A40000u);
        Put32(cd, m.offset);
        cd += m.name + m.extra + m.comment;
    }
    return cd;
}

// The 32-bit end record; a value of 32 bits or more is written as its all-ones marker.
std::string EndRecord(uint64_t count, uint64_t cdSize, uint64_t cdOffset) {
    const uint32_t count16 = count < 0xFFFF ? static_cast<uint32_t>(count) : 0xFFFF;
    std::string e = "PK\x05\x06";
    Put16(e, 0);
    Put16(e, 0);
    Put16(e, count16);
    Put16(e, count16);
    Put32(e, cdSize < 0xFFFFFFFF ? static_cast<uint32_t>(cdSize) : 0xFFFFFFFF);
    Put32(e, cdOffset < 0xFFFFFFFF ? static_cast<uint32_t>(cdOffset) : 0xFFFFFFFF);
    Put16(e, 0);
    return e;
}

// The ZIP64 end record of the first version (its size field gives the 44 bytes after it).
std::string Zip64EndRecord(uint64_t count, uint64_t cdSize, uint64_t cdOffset,
                           uint64_t sizeField = 44) {
    std::string e = "PK\x06\x06";
    Put64(e, sizeField);
    Put16(e, 0x031E);
    Put16(e, 45);
    Put32(e, 0);
    Put32(e, 0);
    Put64(e, count);
    Put64(e, count);
    Put64(e, cdSize);
    Put64(e, cdOffset);
    return e;
}

std::string Zip64Locator(uint64_t endOffset) {
    std::string l = "PK\x06\x07";
    Put32(l, 0);
    Put64(l, endOffset);
    Put32(l, 1);
    return l;
}

std::string WithDirectory(const std::string& locals, const std::vector<CentralMember>& members) {
    const std::string cd = CentralDirectory(members);
    return locals + cd + EndRecord(members.size(), cd.size(), locals.size());
}

std::string Repeated(const std::string& word, size_t size) {
    std::string out;
    while (out.size() < size) out += word;
    out.resize(size);
    return out;
}

uintmax_t BytesBelow(const fs::path& root) {
    uintmax_t total = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) total += entry.file_size();
    return total;
}

// Many central headers name one local header: the first keeps it, every other one is bad
// data, and the output stays the size of the archive's data.
TEST_F(ScanTest, CentralHeadersSharingALocalHeaderAreBadData) {
    const std::string data = Repeated("shared bytes ", 20000);
    const std::string after = "the member after them\n";
    std::string locals = LocalHeader("first.txt", data) + data;
    const uint32_t afterOffset = static_cast<uint32_t>(locals.size());
    locals += LocalHeader("after.txt", after) + after;
    std::vector<CentralMember> members = {{"first.txt", data, 0, ""}};
    for (int i = 0; i < 200; ++i) members.push_back({"copy" + std::to_string(i), data, 0, ""});
    members.push_back({"after.txt", after, afterOffset, ""});
    const fs::path archive = temp_.file("shared.zip");
    WriteFile(archive, WithDirectory(locals, members));

    const fs::path out = temp_.file("shared-out");
    ProcessResult run = Tool({"-d", out.string(), archive.string()});
    EXPECT_EQ(run.status, ResultBadData) << run.err;
    Tree tree = ReadTree(out);
    EXPECT_EQ(tree["first.txt"], data);
    EXPECT_EQ(tree["after.txt"], after);
    EXPECT_EQ(tree.size(), 2u);
    EXPECT_TRUE(Contains(run.out, "200 bad data")) << run.out;
    EXPECT_LE(BytesBelow(out), fs::file_size(archive));
}

// A central header pointing into another member's data, where a local header of its own has
// been planted: bad data, whichever comes first in the directory; the other members extract.
TEST_F(ScanTest, MemberInsideAnotherMembersDataIsBadData) {
    const std::string innerData = Repeated("inner ", 3000);
    const std::string planted = LocalHeader("inner.txt", innerData) + innerData;
    const std::string outerData = "outer starts here\n" + planted + "outer ends here\n";
    const std::string last = "last member\n";
    std::string locals = LocalHeader("outer.bin", outerData);
    const uint32_t innerOffset = static_cast<uint32_t>(locals.size() + 18);
    locals += outerData;
    const uint32_t lastOffset = static_cast<uint32_t>(locals.size());
    locals += LocalHeader("last.txt", last) + last;
    for (bool innerFirst : {true, false}) {
        SCOPED_TRACE(innerFirst ? "inner listed first" : "inner listed second");
        std::vector<CentralMember> members = {{"outer.bin", outerData, 0, ""},
                                              {"last.txt", last, lastOffset, ""}};
        const CentralMember inner = {"inner.txt", innerData, innerOffset, ""};
        members.insert(innerFirst ? members.begin() : members.begin() + 1, inner);
        const fs::path archive = temp_.file(innerFirst ? "inside1.zip" : "inside2.zip");
        WriteFile(archive, WithDirectory(locals, members));
        const fs::path out = temp_.file(innerFirst ? "inside-out1" : "inside-out2");
        ProcessResult run = Tool({"-d", out.string(), archive.string()});
        EXPECT_EQ(run.status, ResultBadData) << run.err;
        Tree tree = ReadTree(out);
        EXPECT_EQ(tree["outer.bin"], outerData);
        EXPECT_EQ(tree["last.txt"], last);
        EXPECT_EQ(tree.count("inner.txt"), 0u);
        EXPECT_TRUE(Contains(run.out, "bad data        inner.txt")) << run.out;
    }
}

// A member whose central header gives a larger compressed size than its local header, over the
// next member's local header and data: bad data as overlapping with either scan, and the
// member after it extracts once.
TEST_F(ScanTest, CentralSizeOverTheNextLocalHeaderIsBadData) {
    const std::string content = Repeated("one shared deflate stream ", 200000);
    const fs::path archive = fs::path(temp_.file("shared-stream.zip"));
    zipex_test::writeArchive(archive.string(),
                             zipex_test::sharedStreamArchive("first.txt", "second.txt",
                                                             zipex_test::bytesOf(content)));
    for (bool sequential : {false, true}) {
        SCOPED_TRACE(sequential ? "sequential" : "central directory");
        const fs::path out = fs::path(temp_.file(sequential ? "stream-seq" : "stream-central"));
        std::vector<std::string> args = {"-d", out.string(), archive.string()};
        if (sequential) args.insert(args.begin(), "--sequential");
        ProcessResult run = Tool(args);
        EXPECT_EQ(run.status, ResultBadData) << run.out << run.err;
        Tree tree = ReadTree(out);
        EXPECT_EQ(tree.size(), 1u);
        EXPECT_EQ(tree["second.txt"], content);
        EXPECT_TRUE(Contains(run.out, "bad data        first.txt")) << run.out;
        EXPECT_TRUE(Contains(run.out, "overlap")) << run.out;
    }
}

// A ZIP64 extra field of the given 8-byte values.
std::string Zip64Extra(const std::vector<uint64_t>& values) {
    std::string extra;
    Put16(extra, 0x0001);
    Put16(extra, static_cast<uint32_t>(8 * values.size()));
    for (uint64_t value : values) Put64(extra, value);
    return extra;
}

struct Zip64FaultCase {
    const char* what;
    std::string archive;
    int status;          // of the extraction
    const char* reason;  // in its output
    bool listed;         // -l reads the directory
};

// Hand-made ZIP64 fields that cannot be believed, in front of a good member that follows.
std::vector<Zip64FaultCase> Zip64FaultCases() {
    const std::string data = "small\n";
    const std::string good = "the good member\n";
    auto archive = [&](const std::string& localExtra, uint32_t localSize32,
                       CentralMember bad) {
        std::string locals = LocalHeader("bad.bin", data, localExtra, localSize32) + data;
        const uint32_t goodAt = static_cast<uint32_t>(locals.size());
        locals += LocalHeader("good.txt", good) + good;
        bad.name = "bad.bin";
        bad.data = data;
        return WithDirectory(locals, {bad, {"good.txt", good, goodAt, ""}});
    };
    const uint64_t five = 5ull << 30;
    return {
        {"a central ZIP64 field shorter than the two sizes it must hold",
         archive("", 0, {"", "", 0, Zip64Extra({6}), 0xFFFFFFFF}), ResultBadArchive, "damaged",
         false},
        {"a local-header offset past the end of the file",
         archive("", 0, {"", "", 0xFFFFFFFF, Zip64Extra({1ull << 40})}), ResultBadData,
         "overlap", true},
        {"a central size of 5 GB over a local header that gives 6 bytes",
         archive("", 0, {"", "", 0, Zip64Extra({five, five}), 0xFFFFFFFF}), ResultBadData,
         "overlap", true},
        {"a local ZIP64 field that gives another size than the central one",
         archive(Zip64Extra({7, 7}), 0xFFFFFFFF, {"", "", 0, ""}), ResultBadData, "overlap",
         true},
        {"a local ZIP64 field that gives another uncompressed size than the central one",
         archive(Zip64Extra({7, 6}), 0xFFFFFFFF, {"", "", 0, ""}), ResultBadData, "overlap",
         true},
        {"a local ZIP64 field shorter than the two sizes it must hold",
         archive(Zip64Extra({6}), 0xFFFFFFFF, {"", "", 0, ""}), ResultBadData, "overlap", true},
        {"central sizes of all ones without a ZIP64 field",
         archive("", 0, {"", "", 0, "", 0xFFFFFFFF}), ResultBadData, "overlap", true},
    };
}

// Each bad member is bad data on its own (or the directory is damaged): nothing of it is
// written, no size it claims is believed, and the good member extracts.
TEST_F(ScanTest, Zip64FieldsThatCannotBeBelievedAreRefused) {
    int index = 0;
    for (const Zip64FaultCase& c : Zip64FaultCases()) {
        SCOPED_TRACE(c.what);
        const std::string n = std::to_string(index++);
        const fs::path archive = temp_.file("zip64-fault" + n + ".zip");
        WriteFile(archive, c.archive);
        const fs::path out = temp_.file("zip64-fault-out" + n);
        ProcessResult run = Tool({"-d", out.string(), archive.string()});
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        EXPECT_TRUE(Contains(run.out + run.err, c.reason)) << run.out << run.err;
        EXPECT_FALSE(fs::exists(out / "bad.bin"));
        ProcessResult list = Tool({"-l", archive.string()});
        EXPECT_EQ(list.status == 0, c.listed) << list.out << list.err;
        if (!c.listed) continue;
        EXPECT_EQ(ReadFile(out / "good.txt"), "the good member\n");
        ProcessResult test = Tool({"-t", archive.string()});
        EXPECT_EQ(test.status, ResultBadData) << test.out;
    }
}

// ZIP64 sizes whose sum no 64-bit count holds: the totals of -l and -v stop at the largest
// count instead of wrapping round to a small one; each member's line shows its own sizes.
TEST_F(ScanTest, ListingTotalsPast64BitsDoNotWrap) {
    const std::string data = "small\n";
    const uint64_t half = 1ull << 63;
    std::string locals;
    std::vector<CentralMember> members;
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
        const uint32_t at = static_cast<uint32_t>(locals.size());
        locals += LocalHeader(name, data) + data;
        members.push_back({name, data, at, Zip64Extra({half + 1, half}), 0xFFFFFFFF});
    }
    const fs::path archive = temp_.file("totals.zip");
    WriteFile(archive, WithDirectory(locals, members));
    ProcessResult list = Tool({"-l", archive.string()});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_TRUE(Contains(list.out, "9223372036854775809  2020-")) << list.out;
    EXPECT_TRUE(Contains(list.out, "\n18446744073709551615                     3 files\n"))
        << list.out;
    ProcessResult verbose = Tool({"-v", archive.string()});
    EXPECT_EQ(verbose.status, 0) << verbose.err;
    EXPECT_TRUE(Contains(verbose.out,
                         "\n18446744073709551615         18446744073709551615   0%"))
        << verbose.out;
}

// Four bytes that, appended to data, make its CRC-32 the target: the CRC register is walked
// back from the target byte by byte (each table entry has a high byte of its own), then
// forward from data's register with the bytes that reach those entries.
std::string ForgedTail(const std::string& data, uint32_t target) {
    uint32_t table[256];
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    uint8_t index[4];
    uint32_t want = ~target;
    for (int i = 3; i >= 0; --i) {
        for (uint32_t n = 0; n < 256; ++n) {
            if ((table[n] >> 24) == (want >> 24)) index[i] = static_cast<uint8_t>(n);
        }
        want = (want ^ table[index[i]]) << 8;
    }
    uint32_t reg = ~Crc32(data);
    std::string tail;
    for (int i = 0; i < 4; ++i) {
        tail += static_cast<char>((reg ^ index[i]) & 0xFF);
        reg = (reg >> 8) ^ table[index[i]];
    }
    return tail;
}

// A member's data descriptor belongs to it: a local header that starts inside it (here where
// its CRC-32, forged to read "PK\3\4", begins, so that the descriptor's sizes and the bytes
// behind it make up the rest of a local header) is bad data, as one inside the data is. The
// member and the one behind the descriptor extract.
TEST_F(ScanTest, LocalHeaderInsideADataDescriptorIsBadData) {
    const std::string signature = "PK\x03\x04";
    std::string first = "1234";
    first += ForgedTail(first, ReadLE32Of(signature));
    ASSERT_EQ(Crc32(first), ReadLE32Of(signature));
    // The first member: sizes 8, so that the planted header reads version 8, flags 0, method 8
    // and time 0 from them.
    std::string locals = LocalHeader("first.bin", first);
    locals.replace(6, 2, std::string("\x08\x00", 2));  // flag bit 3
    locals += first;
    const uint32_t planted = static_cast<uint32_t>(locals.size() + 4);
    locals += "PK\x07\x08";
    Put32(locals, Crc32(first));
    Put32(locals, 8);
    Put32(locals, 8);
    // The planted header's date, CRC-32, sizes, name and extra lengths, then its name and data.
    const std::string plantedData = "planted";
    Put16(locals, DosDate);
    Put32(locals, Crc32(plantedData));
    Put32(locals, static_cast<uint32_t>(plantedData.size()));
    Put32(locals, static_cast<uint32_t>(plantedData.size()));
    Put16(locals, 11);
    Put16(locals, 0);
    locals += "planted.txt" + plantedData;
    const uint32_t lastAt = static_cast<uint32_t>(locals.size());
    const std::string last = "the last member\n";
    locals += LocalHeader("last.txt", last) + last;
    std::string directory = CentralDirectory({{"first.bin", first, 0, ""},
                                              {"planted.txt", plantedData, planted, ""},
                                              {"last.txt", last, lastAt, ""}});
    directory.replace(8, 2, std::string("\x08\x00", 2));  // the first member's flag bit 3
    const fs::path archive = temp_.file("planted.zip");
    WriteFile(archive, locals + directory + EndRecord(3, directory.size(), locals.size()));
    const fs::path out = temp_.file("planted-out");
    ProcessResult run = Tool({"-d", out.string(), archive.string()});
    EXPECT_EQ(run.status, ResultBadData) << run.out << run.err;
    EXPECT_TRUE(Contains(run.out, "bad data        planted.txt")) << run.out;
    const Tree tree = ReadTree(out);
    EXPECT_EQ(tree.count("planted.txt"), 0u);
    EXPECT_EQ(tree.at("first.bin"), first);
    EXPECT_EQ(tree.at("last.txt"), last);
}

// ---- The ZIP64 locator -------------------------------------------------------------------

// The last member's name, and the extra field, sizes and comment of its central header.
struct LastMember {
    std::string name = "last.txt";
    std::string comment;
    std::string extra;
    uint32_t size32 = 0;
};

// Two stored members and their central directory: as a plain archive, or as a ZIP64 archive
// is laid out, a ZIP64 end record and its locator behind the directory and only markers in the
// end record.
struct TwoMembers {
    std::string locals;
    std::string directory;
    std::string first = "the first member\n";
    std::string last = "the last member\n";

    explicit TwoMembers(const LastMember& m) {
        locals = LocalHeader("first.txt", first) + first;
        const uint32_t lastOffset = static_cast<uint32_t>(locals.size());
        locals += LocalHeader(m.name, last) + last;
        directory = CentralDirectory({{"first.txt", first, 0, ""},
                                      {m.name, last, lastOffset, m.extra, m.size32, m.comment}});
    }
    // Where the last central header's comment starts in the archive.
    uint64_t CommentAt(const LastMember& m) const {
        return locals.size() + directory.size() - m.comment.size();
    }
    std::string Plain() const {
        return locals + directory + EndRecord(2, directory.size(), locals.size());
    }
    std::string WithZip64Records() const {
        return locals + directory + Zip64EndRecord(2, directory.size(), locals.size()) +
               Zip64Locator(locals.size() + directory.size()) +
               EndRecord(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
    }
};

// A last member whose comment ends the directory with a ZIP64 end record of the given values
// and a locator that points at it.
std::string PlantedZip64End(uint64_t count, uint64_t cdSize, uint64_t cdOffset,
                            uint64_t sizeField) {
    LastMember m;
    m.comment = std::string(56 + 20, 'c');
    const TwoMembers shape(m);
    m.comment = Zip64EndRecord(count, cdSize, cdOffset, sizeField) +
                Zip64Locator(shape.CommentAt(m));
    return TwoMembers(m).Plain();
}

// The extraction oracle of a row: each peer has its blind spot here. unzip drops control
// characters from names and gives up on a locator that points past the end; Python's zipfile
// believes any ZIP64 end record it finds, and reads the disk fields of any locator's signature.
enum class Oracle { Unzip, Python, Bsdtar, None };

struct LocatorCase {
    const char* what;
    std::string archive;
    Oracle oracle;  // None: its last member claims 5 GB, which its local header denies
};

std::vector<LocatorCase> LocatorCases() {
    LastMember named;
    named.name = std::string("named PK\x06\x07") + "0123456789ab.txt";
    LastMember outside;
    outside.comment = Zip64Locator(1ull << 40);
    LastMember notARecord;
    notARecord.comment = Zip64Locator(0);
    // The sizes and offset a planted record needs to agree with the end record.
    LastMember planted;
    planted.comment = std::string(56 + 20, 'c');
    const TwoMembers shape(planted);
    const uint64_t cdSize = shape.directory.size();
    const uint64_t cdOffset = shape.locals.size();
    LastMember huge;
    Put16(huge.extra, 0x0001);
    Put16(huge.extra, 16);
    Put64(huge.extra, 5ull << 30);
    Put64(huge.extra, 5ull << 30);
    huge.size32 = 0xFFFFFFFF;
    return {
        {"the last member's name ends in a locator's signature", TwoMembers(named).Plain(),
         Oracle::Bsdtar},
        {"a locator pointing past the end of the file", TwoMembers(outside).Plain(),
         Oracle::Python},
        {"a locator pointing at a local header", TwoMembers(notARecord).Plain(), Oracle::Python},
        {"a ZIP64 end record that disagrees with the end record",
         PlantedZip64End(7, 1000, 5, 44), Oracle::Unzip},
        {"a ZIP64 end record that disagrees on the entries only",
         PlantedZip64End(3, cdSize, cdOffset, 44), Oracle::Unzip},
        {"a ZIP64 end record that disagrees on the directory's size only",
         PlantedZip64End(2, cdSize + 1, cdOffset, 44), Oracle::Unzip},
        {"a ZIP64 end record that disagrees on the directory's offset only",
         PlantedZip64End(2, cdSize, cdOffset + 1, 44), Oracle::Unzip},
        {"an agreeing ZIP64 end record whose size field is too small",
         PlantedZip64End(2, cdSize, cdOffset, 0), Oracle::Bsdtar},
        {"an agreeing ZIP64 end record whose size field runs past the locator",
         PlantedZip64End(2, cdSize, cdOffset, 45), Oracle::Bsdtar},
        {"ZIP64 records that agree, markers in the end record",
         TwoMembers(LastMember()).WithZip64Records(), Oracle::Unzip},
        {"the same behind a self-extracting program",
         StubBytes() + TwoMembers(LastMember()).WithZip64Records(), Oracle::Unzip},
        {"ZIP64 records that agree, a member of 5 GB", TwoMembers(huge).WithZip64Records(),
         Oracle::None},
    };
}

// The locator is believed only when it leads to a ZIP64 end record that agrees with the end
// record; otherwise the end record stands and the archive reads as unzip reads it.
TEST_F(ScanTest, Zip64LocatorIsBelievedOnlyWithAnAgreeingRecord) {
    int index = 0;
    for (const LocatorCase& c : LocatorCases()) {
        SCOPED_TRACE(c.what);
        if (c.oracle == Oracle::Bsdtar && !HaveProgram(BsdtarPath)) continue;
        const std::string n = std::to_string(index++);
        const fs::path archive = temp_.file("locator" + n + ".zip");
        WriteFile(archive, c.archive);
        const fs::path out = temp_.file("locator-out" + n);
        ProcessResult run = Tool({"-q", "-d", out.string(), archive.string()});
        ProcessResult list = Tool({"-l", archive.string()});
        if (c.oracle == Oracle::None) {
            EXPECT_EQ(run.status, ResultBadData);
            EXPECT_EQ(list.status, 0) << list.err;
            EXPECT_TRUE(Contains(list.out, std::to_string(5ull << 30) + "  ")) << list.out;
            EXPECT_FALSE(fs::exists(out / "last.txt"));
            EXPECT_EQ(ReadFile(out / "first.txt"), "the first member\n");
            continue;
        }
        const fs::path oracle = temp_.file("locator-oracle" + n);
        fs::create_directories(oracle);
        ProcessResult theirRun;
        if (c.oracle == Oracle::Unzip) {
            theirRun = RunProcess({UnzipPath, "-qq", archive.string(), "-d", oracle.string()});
            // unzip warns (status 1) of the bytes in front of a self-extracting archive.
            if (theirRun.status == 1) theirRun.status = 0;
        } else if (c.oracle == Oracle::Python) {
            theirRun = RunProcess({PythonPath, "-c",
                                   "import sys,zipfile\n"
                                   "zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])",
                                   archive.string(), oracle.string()});
        } else {
            theirRun = RunProcess({BsdtarPath, "-xf", archive.string(), "-C", oracle.string()});
        }
        ASSERT_EQ(theirRun.status, 0) << theirRun.err;
        EXPECT_EQ(list.status, 0) << list.err;
        if (run.status != 0) {
            ADD_FAILURE() << "status " << run.status << ": " << run.err;
            continue;
        }
        EXPECT_EQ(ReadTree(out), AsZipexWrites(ReadTree(oracle)));
        EXPECT_EQ(ReadTree(out).size(), 2u);
        // unzip -l also prints the members' comments, which zipex -l leaves out; every line of
        // zipex's listing is one of unzip's, in the same order.
        ProcessResult theirs = RunProcess({UnzipPath, "-l", archive.string()});
        if (theirs.status == 0) {
            const std::vector<std::string> ours = Lines(list.out);
            const std::vector<std::string> unzips = AsZipexLists(Lines(theirs.out));
            auto at = unzips.begin();
            for (const std::string& line : ours) {
                at = std::find(at, unzips.end(), line);
                EXPECT_NE(at, unzips.end()) << line << "\n" << theirs.out;
                if (at == unzips.end()) break;
            }
            EXPECT_EQ(ours.size(), 7u) << list.out;
        } else {
            EXPECT_TRUE(Contains(list.out, "first.txt")) << list.out;
            EXPECT_TRUE(Contains(list.out, "last.txt")) << list.out;
            EXPECT_TRUE(Contains(list.out, "2 files")) << list.out;
        }
    }
}

}  // namespace
