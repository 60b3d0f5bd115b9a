// Names as their writer meant them: the UTF-8 flag, the Unicode path extra field (0x7075),
// -O CHARSET, the backslash of MS-DOS, OS/2 and Windows, and control characters, each on a
// member written by the test support's builder with the header values real writers use, and
// compared with what unzip, 7-Zip, bsdtar or Python's zipfile write where they agree.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures.h"
#include "process.h"
#include "tests/support/archive_builder.h"
#include "tests/support/zlib_codec.h"

namespace {

using zipex_test::ArchiveBuilder;
using zipex_test::MemberSpec;

const std::string SevenZipPath = "/usr/bin/7zz";
const std::string BsdtarPath = "/usr/bin/bsdtar";
const std::string EnvPath = "/usr/bin/env";
constexpr int ExitUsage = 64;

// Hosts: the high byte of "version made by".
constexpr uint8_t MsDos = 0;
constexpr uint8_t Unix = 3;
constexpr uint8_t Os2 = 6;
constexpr uint8_t Ntfs = 10;
constexpr uint8_t Vfat = 14;
constexpr uint8_t OsX = 19;

constexpr uint16_t FlagUtf8 = 0x0800;

// The readers that must write the same name, where they agree with each other and with zipex.
enum Oracle : unsigned {
    None = 0,
    Unzip = 1,
    SevenZip = 2,
    Bsdtar = 4,
    BsdtarCharset = 8,   // bsdtar --options hdrcharset=CHARSET
    PythonCharset = 16,  // zipfile.ZipFile(metadata_encoding=CHARSET)
};

// A Unicode path field: version, the CRC-32 of the name it stands for, the UTF-8 name.
enum class Field { None, Central, CentralBadCrc, CentralVersion2, LocalOnly };

struct NameCase {
    const char* what;
    std::string stored;   // the header's name bytes
    uint8_t host;
    bool utf8Flag;
    Field field;
    std::string fieldName;  // the field's UTF-8 name
    std::string charset;    // -O; empty: none
    std::string onDisk;     // the file written, '/' between folders
    unsigned oracles;
};


std::vector<uint8_t> UnicodePathField(const std::string& stored, const std::string& utf8,
                                      uint8_t version, bool rightCrc) {
    std::vector<uint8_t> data = {version};
    const uint32_t crc = zipex_test::crc32Of(zipex_test::bytesOf(stored));
    zipex_test::putLE32(data, rightCrc ? crc : crc ^ 1);
    data.insert(data.end(), utf8.begin(), utf8.end());
    std::vector<uint8_t> field;
    zipex_test::putLE16(field, 0x7075);
    zipex_test::putLE16(field, static_cast<uint16_t>(data.size()));
    field.insert(field.end(), data.begin(), data.end());
    return field;
}

const std::string Content = "the member's bytes\n";

std::vector<uint8_t> ArchiveOf(const NameCase& c) {
    MemberSpec member;
    member.name = c.stored;
    member.data = zipex_test::bytesOf(Content);
    member.versionMadeBy = static_cast<uint16_t>(c.host << 8 | 20);
    if (c.host == Unix || c.host == OsX) {
        member.externalAttributes = (0100644u << 16) | zipex_test::kDosArchive;
    }
    if (c.utf8Flag) member.flags = FlagUtf8;
    switch (c.field) {
    case Field::None: break;
    case Field::Central: member.centralExtra = UnicodePathField(c.stored, c.fieldName, 1, true);
        break;
    case Field::CentralBadCrc:
        member.centralExtra = UnicodePathField(c.stored, c.fieldName, 1, false);
        break;
    case Field::CentralVersion2:
        member.centralExtra = UnicodePathField(c.stored, c.fieldName, 2, true);
        break;
    case Field::LocalOnly: member.localExtra = UnicodePathField(c.stored, c.fieldName, 1, true);
        break;
    }
    ArchiveBuilder builder;
    builder.add(member);
    return builder.build();
}

// The tree a reader leaves when it writes the one file at path: its folders, then the file.
Tree Expected(const std::string& path) {
    Tree tree;
    for (size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        tree[path.substr(0, slash + 1)] = "";
    }
    tree[path] = Content;
    return tree;
}

// Runs one reader into dir; false when it is not installed here.
bool RunOracle(Oracle oracle, const NameCase& c, const std::string& archive, const fs::path& dir,
               ProcessResult* run) {
    fs::create_directories(dir);
    const std::string out = dir.string();
    switch (oracle) {
    case Unzip:
        if (!HaveProgram(UnzipPath)) return false;
        *run = RunProcess({UnzipPath, "-qq", archive, "-d", out});
        // unzip warns (status 1) that an archive uses backslashes as separators.
        if (run->status == 1) run->status = 0;
        return true;
    case SevenZip:
        if (!HaveProgram(SevenZipPath)) return false;
        *run = RunProcess({SevenZipPath, "x", "-y", "-o" + out, archive});
        return true;
    case Bsdtar:
        if (!HaveProgram(BsdtarPath)) return false;
        *run = RunProcess({EnvPath, "LC_ALL=C.UTF-8", BsdtarPath, "-xf", archive, "-C", out});
        return true;
    case BsdtarCharset:
        if (!HaveProgram(BsdtarPath)) return false;
        *run = RunProcess({EnvPath, "LC_ALL=C.UTF-8", BsdtarPath, "--options",
                           "hdrcharset=" + c.charset, "-xf", archive, "-C", out});
        return true;
    case PythonCharset:
        if (!HaveProgram(PythonPath)) return false;
        *run = RunProcess({PythonPath, "-c",
                           "import sys, zipfile\n"
                           "zipfile.ZipFile(sys.argv[1], metadata_encoding=sys.argv[3])"
                           ".extractall(sys.argv[2])",
                           archive, out, c.charset});
        return true;
    case None: break;
    }
    return false;
}

std::vector<NameCase> NameCases() {
    // 七个房间 in GBK, as 7-Zip and WinRAR write it on a Chinese Windows without the flag.
    const std::string gbkRooms = "\xc6\xdf\xb8\xf6\xb7\xbf\xbc\xe4.txt";
    // 表示 and 能力 in Shift JIS: 表 is 0x95 0x5C and 能 0x94 0x5C, trail bytes of a backslash.
    const std::string sjisTable = "\x95\x5c\x8e\xa6";
    const std::string sjisAbility = "\x94\x5c\x97\xcd";
    // Привет in cp866, café in cp437.
    const std::string cp866Hello = "\x8f\xe0\xa8\xa2\xa5\xe2.txt";
    const std::string cp437Cafe = "caf\x82.txt";
    return {
        {"an ASCII name with a folder", "dir/plain.txt", MsDos, false, Field::None, "", "",
         "dir/plain.txt", Unzip | SevenZip | Bsdtar},
        // The backslash rule.
        {"a backslash of a Unix name", "back\\slash.txt", Unix, false, Field::None, "", "",
         "back\\slash.txt", Unzip | SevenZip},
        {"a backslash of a macOS name", "back\\slash.txt", OsX, false, Field::None, "", "",
         "back\\slash.txt", Unzip | SevenZip},
        {"a backslash of an MS-DOS name", "back\\slash.txt", MsDos, false, Field::None, "", "",
         "back/slash.txt", Unzip | Bsdtar},
        {"a backslash of an NTFS name", "back\\slash.txt", Ntfs, false, Field::None, "", "",
         "back/slash.txt", Bsdtar},
        {"a backslash of a VFAT name", "back\\slash.txt", Vfat, false, Field::None, "", "",
         "back/slash.txt", Bsdtar},
        {"a backslash of an OS/2 name", "back\\slash.txt", Os2, false, Field::None, "", "",
         "back/slash.txt", Bsdtar},
        {"an MS-DOS name that also holds a slash", "d1/back\\slash.txt", MsDos, false,
         Field::None, "", "", "d1/back\\slash.txt", Unzip | SevenZip | Bsdtar},
        {"a UTF-8 MS-DOS name with a backslash", "d\xc3\xa9\\x.txt", MsDos, true, Field::None,
         "", "", "d\xc3\xa9/x.txt", Bsdtar},
        // Bytes of no known character set stay as they are.
        // unzip leaves out the 0xFF here, and turns an MS-DOS name from cp437 into Latin-1.
        {"a Unix name in Latin-1", "a\xff.txt", Unix, false, Field::None, "", "", "a\xff.txt",
         SevenZip | Bsdtar},
        {"an MS-DOS name in cp437", cp437Cafe, MsDos, false, Field::None, "", "", cp437Cafe,
         SevenZip | Bsdtar},
        // The Unicode path field.
        {"a GBK name with its Unicode path", gbkRooms, MsDos, false, Field::Central,
         "\xe4\xb8\x83\xe4\xb8\xaa\xe6\x88\xbf\xe9\x97\xb4.txt", "",
         "\xe4\xb8\x83\xe4\xb8\xaa\xe6\x88\xbf\xe9\x97\xb4.txt", Unzip | SevenZip},
        {"a Unicode path written for another name", gbkRooms, Ntfs, false, Field::CentralBadCrc,
         "renamed.txt", "", gbkRooms, Unzip | SevenZip | Bsdtar},
        // 7-Zip takes an empty one, and names the file after the archive.
        {"an empty Unicode path", gbkRooms, Ntfs, false, Field::Central, "", "", gbkRooms,
         Unzip | Bsdtar},
        {"a Unicode path of version 2", gbkRooms, Ntfs, false, Field::CentralVersion2,
         "future.txt", "", gbkRooms, Unzip | SevenZip | Bsdtar},
        // unzip reads the local field only to warn that the local name differs; bsdtar, which
        // reads the local headers alone, takes it.
        {"a Unicode path in the local header only", gbkRooms, Ntfs, false, Field::LocalOnly,
         "local.txt", "", gbkRooms, Unzip | SevenZip},
        {"the UTF-8 flag before a Unicode path", "h\xc3\xa9.txt", Unix, true, Field::Central,
         "other.txt", "", "h\xc3\xa9.txt", Unzip | SevenZip | Bsdtar},
        {"a Unicode path with a folder", "i\xff.txt", MsDos, false, Field::Central,
         "dir/sub.txt", "", "dir/sub.txt", Unzip | SevenZip},
        {"a Unicode path with a backslash from MS-DOS", "j\xff.txt", MsDos, false,
         Field::Central, "jd\\sub.txt", "", "jd/sub.txt", Unzip},
        {"a Unicode path with a backslash from Unix", "k\xff.txt", Unix, false, Field::Central,
         "kd\\sub.txt", "", "kd\\sub.txt", Unzip | SevenZip},
        {"a Shift JIS name with a 0x5C trail byte and its Unicode path", sjisTable + ".txt",
         MsDos, false, Field::Central, "\xe8\xa1\xa8\xe7\xa4\xba.txt", "",
         "\xe8\xa1\xa8\xe7\xa4\xba.txt", Unzip | SevenZip},
        // -O CHARSET.
        {"-O cp932: trail bytes 0x5C and a backslash from MS-DOS",
         sjisTable + "\\" + sjisAbility + ".txt", MsDos, false, Field::None, "", "cp932",
         "\xe8\xa1\xa8\xe7\xa4\xba/\xe8\x83\xbd\xe5\x8a\x9b.txt", BsdtarCharset},
        {"-O cp932: trail bytes 0x5C from NTFS", sjisTable + ".txt", Ntfs, false, Field::None,
         "", "cp932", "\xe8\xa1\xa8\xe7\xa4\xba.txt", BsdtarCharset | PythonCharset},
        {"-O cp932: a backslash from Unix", sjisTable + "\\" + sjisAbility + ".txt", Unix,
         false, Field::None, "", "cp932",
         "\xe8\xa1\xa8\xe7\xa4\xba\\\xe8\x83\xbd\xe5\x8a\x9b.txt", PythonCharset},
        {"-O gbk", gbkRooms, MsDos, false, Field::None, "", "gbk",
         "\xe4\xb8\x83\xe4\xb8\xaa\xe6\x88\xbf\xe9\x97\xb4.txt", BsdtarCharset | PythonCharset},
        {"-O cp866", cp866Hello, MsDos, false, Field::None, "", "cp866",
         "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82.txt", BsdtarCharset | PythonCharset},
        {"-O cp437", cp437Cafe, MsDos, false, Field::None, "", "cp437", "caf\xc3\xa9.txt",
         BsdtarCharset | PythonCharset},
        {"-O gbk: a matching Unicode path first", gbkRooms, MsDos, false, Field::Central,
         "field.txt", "gbk", "field.txt", Unzip | SevenZip},
        {"-O cp932: the UTF-8 flag first", "h\xc3\xa9.txt", Unix, true, Field::None, "",
         "cp932", "h\xc3\xa9.txt", PythonCharset},
        {"-O cp932: bytes that are no Shift JIS stay", "x\x81\x20.txt", Unix, false, Field::None,
         "", "cp932", "x\x81\x20.txt", None},
        // Control characters never reach the file system.
        {"control characters of a Unix name", "a\x01" "b\x1b[1m\x7f.txt", Unix, false,
         Field::None, "", "", "a_b_[1m_.txt", None},
        {"control characters of a Unicode path", "c\xff.txt", MsDos, false, Field::Central,
         "c\x0a" "d/e\x09.txt", "", "c_d/e_.txt", None},
        {"8-bit bytes are no control characters", "e\x9b.txt", Unix, false, Field::None, "", "",
         "e\x9b.txt", Unzip | SevenZip | Bsdtar},
    };
}

const Oracle AllOracles[] = {Unzip, SevenZip, Bsdtar, BsdtarCharset, PythonCharset};

const char* OracleName(Oracle oracle) {
    switch (oracle) {
    case Unzip: return "unzip";
    case SevenZip: return "7-Zip";
    case Bsdtar: return "bsdtar";
    case BsdtarCharset: return "bsdtar --options hdrcharset";
    case PythonCharset: return "Python's zipfile with metadata_encoding";
    case None: break;
    }
    return "?";
}

// Each member's name on disk is the one its writer meant, the one the agreeing readers write.
TEST(NamesTest, NameOnDiskIsTheWritersName) {
    int index = 0;
    for (const NameCase& c : NameCases()) {
        SCOPED_TRACE(c.what);
        TempDir temp;
        const std::string archive = temp.file("names" + std::to_string(index++) + ".zip");
        zipex_test::writeArchive(archive, ArchiveOf(c));
        std::vector<std::string> args = {ToolPath, "-q", "-d", temp.file("zipex")};
        if (!c.charset.empty()) args.insert(args.begin() + 1, {"-O", c.charset});
        args.push_back(archive);
        const ProcessResult run = RunProcess(args);
        EXPECT_EQ(run.status, 0) << run.err;
        const Tree expected = Expected(c.onDisk);
        if (fs::exists(temp.file("zipex"))) {
            EXPECT_EQ(ReadTree(temp.file("zipex")), expected);
        } else {
            ADD_FAILURE() << "nothing written";
        }

        for (Oracle oracle : AllOracles) {
            if ((c.oracles & oracle) == 0) continue;
            SCOPED_TRACE(OracleName(oracle));
            const fs::path dir = temp.file(std::string("oracle") + std::to_string(oracle));
            ProcessResult theirs;
            if (!RunOracle(oracle, c, archive, dir, &theirs)) continue;
            EXPECT_EQ(theirs.status, 0) << theirs.out << theirs.err;
            EXPECT_EQ(ReadTree(dir), expected);
        }
    }
}

// One archive of four members whose names on disk differ from their stored bytes, or from
// the name another reader would take them for.
struct ShownMember {
    NameCase spec;
    std::string written;  // on disk, and as every listing and report shows it
};

const std::string Rooms = "\xe4\xb8\x83\xe4\xb8\xaa\xe6\x88\xbf\xe9\x97\xb4.txt";  // 七个房间.txt

std::vector<ShownMember> ShownMembers() {
    const std::string gbkRooms = "\xc6\xdf\xb8\xf6\xb7\xbf\xbc\xe4.txt";
    return {
        {{"", "back\\slash.txt", Unix, false, Field::None, "", "", "", None}, "back\\slash.txt"},
        {{"", "dos\\file.txt", MsDos, false, Field::None, "", "", "", None}, "dos/file.txt"},
        {{"", gbkRooms, MsDos, false, Field::Central, Rooms, "", "", None}, Rooms},
        {{"", "ctl\x01.txt", Unix, false, Field::None, "", "", "", None}, "ctl_.txt"},
    };
}

std::string ShownArchive(const TempDir& temp) {
    ArchiveBuilder builder;
    for (const ShownMember& m : ShownMembers()) {
        MemberSpec member;
        member.name = m.spec.stored;
        member.data = zipex_test::bytesOf(Content);
        member.versionMadeBy = static_cast<uint16_t>(m.spec.host << 8 | 20);
        // In both headers, as Info-ZIP zip writes it: unzip warns of a local name that differs.
        if (m.spec.field == Field::Central) {
            member.centralExtra = UnicodePathField(m.spec.stored, m.spec.fieldName, 1, true);
            member.localExtra = member.centralExtra;
        }
        builder.add(member);
    }
    const std::string archive = temp.file("shown.zip");
    zipex_test::writeArchive(archive, builder.build());
    return archive;
}

// The line of a listing that names the member.
std::string LineNaming(const std::string& listing, const std::string& name) {
    const size_t at = listing.find("  " + name + "\n");
    if (at == std::string::npos) return "";
    const size_t start = listing.rfind('\n', at) + 1;
    return listing.substr(start, listing.find('\n', at) - start);
}

// -l, -v, -t, the member lines of an extraction and the replace question name each member as
// it is written to disk; where unzip -l takes the same name, the whole line is unzip's.
TEST(NamesTest, ListingsAndReportsShowTheNameAsWritten) {
    TempDir temp;
    const std::string archive = ShownArchive(temp);
    const ProcessResult list = RunProcess({ToolPath, "-l", archive});
    const ProcessResult verbose = RunProcess({ToolPath, "-v", archive});
    const ProcessResult test = RunProcess({ToolPath, "-t", archive});
    const ProcessResult extract = RunProcess({ToolPath, "-d", temp.file("out"), archive});
    EXPECT_EQ(extract.status, 0) << extract.err;
    Tree written;
    for (const ShownMember& m : ShownMembers()) {
        SCOPED_TRACE(m.written);
        EXPECT_NE(LineNaming(list.out, m.written), "") << list.out;
        EXPECT_NE(LineNaming(verbose.out, m.written), "") << verbose.out;
        EXPECT_TRUE(Contains(test.out, "testing: " + m.written + " ")) << test.out;
        EXPECT_TRUE(Contains(extract.out, "  extracted       " + m.written + "\n")) << extract.out;
        for (const auto& entry : Expected(m.written)) written.insert(entry);
    }
    EXPECT_EQ(ReadTree(temp.file("out")), written);
    if (HaveProgram(UnzipPath)) {
        const ProcessResult theirs = RunProcess({UnzipPath, "-l", archive});
        for (const std::string& name : {std::string("back\\slash.txt"), Rooms}) {
            EXPECT_EQ(LineNaming(list.out, name), LineNaming(theirs.out, name)) << theirs.out;
        }
    }

    // The question names the file at its place on disk.
    for (const ShownMember& m : ShownMembers()) {
        SCOPED_TRACE(m.written);
        const std::string out = temp.file("out");
        const std::string question = "replace " + out + "/" + m.written + "? [y]es";
        TerminalResult run = RunOnTerminal({ToolPath, "-d", out, archive, m.written}, "",
                                           {{question, "n\n"}});
        EXPECT_TRUE(run.stepsDone) << run.output;
        EXPECT_EQ(run.status, 0) << run.output;
    }
}

// A pattern matches the name as written, as -l shows it: unzip matches the Unicode path
// field's name too, but the others as stored (a backslash of MS-DOS, a control character).
TEST(NamesTest, PatternsMatchTheNameAsWritten) {
    TempDir temp;
    const std::string archive = ShownArchive(temp);
    struct PatternCase {
        std::vector<std::string> patterns;
        std::vector<std::string> chosen;
        bool unzipAgrees;
    };
    const PatternCase cases[] = {
        {{"back\\slash.txt"}, {"back\\slash.txt"}, false},
        {{"dos/*"}, {"dos/file.txt"}, false},
        {{Rooms}, {Rooms}, true},
        {{"\xe4\xb8\x83*"}, {Rooms}, true},
        {{"ctl_.txt"}, {"ctl_.txt"}, false},
        {{"*", "-x", "*\\*", "*/*"}, {Rooms, "ctl_.txt"}, false},
    };
    int index = 0;
    for (const PatternCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.patterns));
        const std::string out = temp.file("chosen" + std::to_string(index++));
        std::vector<std::string> args = {ToolPath, "-q", "-d", out, archive};
        args.insert(args.end(), c.patterns.begin(), c.patterns.end());
        const ProcessResult run = RunProcess(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        Tree chosen;
        for (const std::string& name : c.chosen) {
            for (const auto& entry : Expected(name)) chosen.insert(entry);
        }
        EXPECT_EQ(ReadTree(out), chosen);
        if (!c.unzipAgrees || !HaveProgram(UnzipPath)) continue;
        const fs::path theirs = temp.file("unzip" + std::to_string(index));
        EXPECT_TRUE(UnzipInto(archive, theirs, "", c.patterns));
        EXPECT_EQ(ReadTree(theirs), chosen);
    }
}

// --sequential reads no central extra field, so no Unicode path; the backslash and control
// character rules hold there too.
TEST(NamesTest, SequentialScanKeepsTheRulesButReadsNoUnicodePath) {
    TempDir temp;
    const std::string archive = ShownArchive(temp);
    const ProcessResult run =
        RunProcess({ToolPath, "-q", "--sequential", "-d", temp.file("out"), archive});
    EXPECT_EQ(run.status, 0) << run.err;
    Tree written;
    for (const std::string& name : {std::string("back\\slash.txt"), std::string("dos/file.txt"),
                                    std::string("\xc6\xdf\xb8\xf6\xb7\xbf\xbc\xe4.txt"),
                                    std::string("ctl_.txt")}) {
        for (const auto& entry : Expected(name)) written.insert(entry);
    }
    EXPECT_EQ(ReadTree(temp.file("out")), written);
}

// A character set iconv does not know is a usage error in every mode, before anything is read
// or made; -O of a known one with no name to convert changes nothing.
TEST(NamesTest, UnknownCharsetIsAUsageError) {
    TempDir temp;
    const std::string archive = ShownArchive(temp);
    for (const char* mode : {"", "-l", "-t", "-p"}) {
        SCOPED_TRACE(mode);
        std::vector<std::string> args = {ToolPath, "-O", "no-such-charset", "-d",
                                         temp.file("never"), archive};
        if (*mode != '\0') args.insert(args.begin() + 1, mode);
        const ProcessResult run = RunProcess(args);
        EXPECT_EQ(run.status, ExitUsage);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(Contains(run.err, "unknown character set no-such-charset")) << run.err;
        EXPECT_FALSE(fs::exists(temp.file("never")));
    }
    const ProcessResult known = RunProcess({ToolPath, "-O", "CP437", "-l", archive});
    EXPECT_EQ(known.status, 0) << known.err;
    EXPECT_NE(LineNaming(known.out, Rooms), "") << known.out;
}

// The name a Unicode path field gives goes through the same checks as a stored one: one that
// would leave the destination is skipped, and nothing is written outside it.
TEST(NamesTest, UnicodePathLeavingTheDestinationIsSkipped) {
    TempDir temp;
    ArchiveBuilder builder;
    for (const char* unsafe : {"../evil.txt", "/tmp/evil.txt", "dir/../../evil.txt"}) {
        MemberSpec member;
        member.name = "safe.txt";
        member.data = zipex_test::bytesOf(Content);
        member.centralExtra = UnicodePathField(member.name, unsafe, 1, true);
        builder.add(member);
    }
    const std::string archive = temp.file("unsafe.zip");
    zipex_test::writeArchive(archive, builder.build());
    const std::string out = temp.file("deep/out");
    fs::create_directories(out);
    const ProcessResult run = RunProcess({ToolPath, "-d", out, archive});
    EXPECT_EQ(run.status, 19) << run.out << run.err;
    EXPECT_EQ(ReadTree(temp.path()),
              (Tree{{"deep/", ""}, {"deep/out/", ""}, {"unsafe.zip", ReadFile(archive)}}));
    for (const char* shown : {"../evil.txt", "/tmp/evil.txt", "dir/../../evil.txt"}) {
        EXPECT_TRUE(Contains(run.out + run.err, std::string(shown) + "  (unsafe name")) << run.out;
    }
}

// A name's control characters as zipex writes them: '_'.
std::string WithUnderscores(std::string name) {
    for (char& c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
    }
    return name;
}

// Files named on Linux with a backslash, UTF-8 letters and a control character, stored by
// Info-ZIP zip (bytes as they are, made on Unix), 7-Zip and Python's zipfile (the UTF-8 flag
// where a name needs it): each comes out as 7-Zip writes it, with '_' for the control
// character, and as unzip writes it where it keeps the name (unzip leaves the control out).
TEST(NamesTest, NamesOfRealWritersOnLinux) {
    TempDir temp;
    const std::vector<std::string> files = {"back\\slash.txt", "\xc3\xa9\xe4\xb8\x83.txt",
                                            "c\x01" "d.txt"};
    fs::create_directories(temp.file("src"));
    for (const std::string& name : files) WriteFile(temp.file("src/" + name), name + "\n");
    Tree expected = {{"src/", ""}};
    for (const std::string& name : files) expected["src/" + WithUnderscores(name)] = name + "\n";

    struct Writer {
        const char* name;
        std::string program;
        std::vector<std::string> args;  // run in the folder that holds src
    };
    const std::string python =
        "import os, sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    for n in sorted(os.listdir('src')): z.write('src/' + n)\n";
    const Writer writers[] = {
        {"zip", ZipPath, {ZipPath, "-q", "-r", "out.zip", "src"}},
        {"7-Zip", SevenZipPath, {SevenZipPath, "a", "-bd", "out.zip", "src"}},
        {"Python", PythonPath, {PythonPath, "-c", python, "out.zip"}},
    };
    int index = 0;
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        if (!HaveProgram(writer.program)) continue;
        fs::remove(temp.file("out.zip"));
        ASSERT_EQ(RunProcess(writer.args, temp.path()).status, 0);
        const std::string archive = temp.file("writer" + std::to_string(index++) + ".zip");
        fs::rename(temp.file("out.zip"), archive);

        const std::string out = archive + ".zipex";
        const ProcessResult run = RunProcess({ToolPath, "-q", "-d", out, archive});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadTree(out), expected);
        if (HaveProgram(SevenZipPath)) {
            const std::string theirs = archive + ".7z";
            EXPECT_EQ(RunProcess({SevenZipPath, "x", "-y", "-o" + theirs, archive}).status, 0);
            Tree written;
            for (const auto& entry : ReadTree(theirs)) {
                written[WithUnderscores(entry.first)] = entry.second;
            }
            EXPECT_EQ(written, expected);
        }
        if (HaveProgram(UnzipPath)) {
            const std::string theirs = archive + ".unzip";
            EXPECT_TRUE(UnzipInto(archive, theirs, ""));
            Tree kept = ReadTree(theirs);
            kept.erase("src/cd.txt");
            Tree same = expected;
            same.erase("src/c_d.txt");
            EXPECT_EQ(kept, same);
        }
    }
}

}  // namespace
