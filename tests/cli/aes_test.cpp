// WinZip AES in the tool: archives of 7-Zip (AES-128 and AES-256 over stored, deflated and
// LZMA data) and of the builder with libcrypto (every key strength, AE-1 and AE-2), each
// checked against 7-Zip's extraction; the password on the command line and at the prompt; a
// wrong password asked again and named as for the traditional encryption; damaged members as
// bad data with their reason, leaving no file and an existing file as it was; PKWARE strong
// encryption named as such.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "fixtures.h"
#include "process.h"
#include "winzip_aes_writer.h"

using namespace zipex_test;

namespace {

const std::string SevenZipPath = ZIPEX_7Z_PATH;
constexpr const char* Password = "correct horse";

std::vector<uint8_t> BytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// The first line of the output that names the member, empty when none does.
std::string LineOf(const std::string& out, const std::string& name) {
    const size_t at = out.find(name);
    if (at == std::string::npos) return "";
    const size_t start = out.rfind('\n', at);
    const size_t begin = start == std::string::npos ? 0 : start + 1;
    return out.substr(begin, out.find('\n', at) - begin);
}

// Text over several input buffers, noise that does not compress, a file shorter than one AES
// block, and an empty one.
std::vector<std::pair<std::string, std::string>> SourceFiles() {
    std::string text;
    for (int i = 0; text.size() < 200000; ++i) text += "line " + std::to_string(i) + " of text\n";
    std::string noise;
    uint32_t state = 7;
    for (int i = 0; i < 30011; ++i) {
        state = state * 1103515245u + 12345u;
        noise += static_cast<char>(state >> 16);
    }
    return {{"text.txt", text}, {"noise.bin", noise}, {"short.txt", "hi\n"}, {"empty.txt", ""}};
}

class AesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveProgram(SevenZipPath)) GTEST_SKIP() << "7-Zip is the oracle";
        fs::create_directories(Sources());
        for (const auto& file : SourceFiles()) {
            WriteFile(temp_.file("tree/" + file.first), file.second);
            names_.push_back(file.first);
        }
    }

    std::string Sources() const { return temp_.file("tree"); }
    std::string Dir(const std::string& name) const { return temp_.file(name); }

    std::string SevenZip(const std::string& cipher, const std::string& method) {
        const std::string out = Dir("7zip-" + cipher + "-" + method + ".zip");
        std::vector<std::string> args = {SevenZipPath, "a",     "-tzip",
                                         "-bso0",      "-bsp0", "-mem=" + cipher,
                                         "-mm=" + method, std::string("-p") + Password, out};
        args.insert(args.end(), names_.begin(), names_.end());
        EXPECT_EQ(RunProcess(args, Sources()).status, 0);
        return out;
    }

    std::string Built(const std::string& name, const std::vector<MemberSpec>& members) {
        ArchiveBuilder b;
        for (const MemberSpec& m : members) b.add(m);
        const std::string out = Dir(name);
        writeFile(out, b.build());
        return out;
    }

    // What 7-Zip extracts from the archive.
    Tree SevenZipTree(const std::string& archive, const std::string& password = Password) {
        const std::string out = Dir("7zip-out");
        fs::remove_all(out);
        const ProcessResult r = RunProcess({SevenZipPath, "x", "-y", "-bso0", "-bsp0",
                                            "-p" + password, "-o" + out, archive});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        return ReadTree(out);
    }

    ProcessResult Zipex(std::vector<std::string> args) {
        args.insert(args.begin(), ToolPath);
        return RunProcess(args);
    }

    TempDir temp_;
    std::vector<std::string> names_;
};

// Every 7-Zip archive: extracted with -P (through either scan), tested, and piped, as 7-Zip
// extracts it.
TEST_F(AesTest, SevenZipArchivesAsSevenZipExtractsThem) {
    for (const char* cipher : {"AES128", "AES256"}) {
        for (const char* method : {"Copy", "Deflate", "LZMA"}) {
            SCOPED_TRACE(std::string(cipher) + " " + method);
            const std::string archive = SevenZip(cipher, method);
            const Tree expected = SevenZipTree(archive);
            ASSERT_EQ(expected.size(), SourceFiles().size());
            const std::string out = Dir("out");
            fs::remove_all(out);
            const ProcessResult x = Zipex({"-q", "-P", Password, "-d", out, archive});
            EXPECT_EQ(x.status, 0) << x.out << x.err;
            EXPECT_EQ(ReadTree(out), expected);
            // The sequential scan has only the local header's AES field.
            const std::string walked = Dir("walked");
            fs::remove_all(walked);
            const ProcessResult s =
                Zipex({"-q", "--sequential", "-P", Password, "-d", walked, archive});
            EXPECT_EQ(s.status, 0) << s.out << s.err;
            EXPECT_EQ(ReadTree(walked), expected);
            const ProcessResult t = Zipex({"-t", "-P", Password, archive});
            EXPECT_EQ(t.status, 0) << t.out;
            EXPECT_TRUE(Contains(t.out, "No errors detected")) << t.out;
            const ProcessResult p = Zipex({"-p", "-P", Password, archive, "text.txt"});
            EXPECT_EQ(p.status, 0) << p.err;
            EXPECT_TRUE(p.out == expected.at("text.txt")) << p.out.size();
        }
    }
}

// libcrypto is loaded by the first AES member, so that a run without one does not carry it
// (the dynamic loader names every library it loads under LD_DEBUG=libs).
TEST_F(AesTest, LibcryptoIsLoadedOnlyForAesMembers) {
    const std::string aes = SevenZip("AES128", "Deflate");
    const std::string plain = Dir("plain.zip");
    const std::vector<std::string> files = {SevenZipPath, "a", "-tzip", "-bso0", "-bsp0", plain,
                                            "text.txt"};
    ASSERT_EQ(RunProcess(files, Sources()).status, 0);
    auto loads = [](const std::vector<std::string>& args) {
        std::vector<std::string> traced = {"/usr/bin/env", "LD_DEBUG=libs", ToolPath};
        traced.insert(traced.end(), args.begin(), args.end());
        const ProcessResult r = RunProcess(traced);
        EXPECT_EQ(r.status, 0) << r.out;
        return Contains(r.err, "libcrypto");
    };
    EXPECT_FALSE(loads({"-t", plain}));
    EXPECT_TRUE(loads({"-t", "-P", Password, aes}));
}

// 7-Zip writes AE-2 (CRC-32 0) for every member it encrypts, small or large, so AE-1 and the
// 192-bit keys come from the builder; 7-Zip reads them all, which proves the builder.
TEST_F(AesTest, BuiltMembersOfEveryStrengthAndVersion) {
    std::vector<MemberSpec> members;
    for (const uint8_t strength : {1, 2, 3}) {
        for (const uint16_t version : {1, 2}) {
            for (const uint16_t method : {0, 8}) {
                for (const auto& file : SourceFiles()) {
                    AesMemberSpec spec;
                    spec.name = "s" + std::to_string(strength) + "-ae" + std::to_string(version) +
                                "-m" + std::to_string(method) + "-" + file.first;
                    spec.data = BytesOf(file.second);
                    spec.method = method;
                    spec.password = Password;
                    spec.strength = strength;
                    spec.version = version;
                    spec.saltSeed = static_cast<uint8_t>(members.size());
                    members.push_back(WinZipAesMember(spec));
                }
            }
        }
    }
    const std::string archive = Built("built.zip", members);
    const Tree expected = SevenZipTree(archive);
    ASSERT_EQ(expected.size(), members.size());
    for (const MemberSpec& m : members) {
        EXPECT_TRUE(expected.at(m.name) == std::string(m.data.begin(), m.data.end())) << m.name;
    }
    const ProcessResult x = Zipex({"-q", "-P", Password, "-d", Dir("out"), archive});
    EXPECT_EQ(x.status, 0) << x.out << x.err;
    EXPECT_EQ(ReadTree(Dir("out")), expected);
    const ProcessResult t = Zipex({"-t", "-P", Password, archive});
    EXPECT_TRUE(Contains(t.out, "No errors detected")) << t.out;
}

// The password typed at the prompt serves every member; typed wrong it is asked again, and
// after the last try the member is named with the reason of a wrong traditional password.
TEST_F(AesTest, PasswordAtThePrompt) {
    const std::string archive = SevenZip("AES256", "Deflate");
    const TerminalResult right = RunOnTerminal(
        {ToolPath, "-d", Dir("right"), archive}, "",
        {{"password: ", "wrong\n"}, {"reenter: ", std::string(Password) + "\n"}});
    ASSERT_TRUE(right.stepsDone) << right.output;
    EXPECT_EQ(right.status, 0) << right.output;
    EXPECT_EQ(ReadTree(Dir("right")), SevenZipTree(archive));

    const TerminalResult wrong = RunOnTerminal(
        {ToolPath, "-d", Dir("wrong"), archive, "text.txt"}, "",
        {{"password: ", "one\n"}, {"reenter: ", "two\n"}, {"reenter: ", "three\n"}});
    ASSERT_TRUE(wrong.stepsDone) << wrong.output;
    EXPECT_EQ(wrong.status, 18) << wrong.output;
    EXPECT_TRUE(Contains(wrong.output, "text.txt  (the password does not fit)")) << wrong.output;
    EXPECT_FALSE(fs::exists(Dir("wrong") + "/text.txt"));
}

// A wrong password given with -P: when extracting and testing, the line a member of the
// traditional encryption gets with a wrong password, and nothing written.
TEST_F(AesTest, WrongPasswordOnTheCommandLine) {
    const std::string archive = SevenZip("AES128", "Copy");
    MemberSpec traditional;
    traditional.name = "text.txt";
    traditional.data = BytesOf("traditional");
    traditional.password = Password;
    const std::string zipCrypto = Built("traditional.zip", {traditional});
    for (const char* mode : {"-d", "-t"}) {
        SCOPED_TRACE(mode);
        std::vector<std::string> args = {"-P", "not it", mode};
        if (std::string(mode) == "-d") args.push_back(Dir("out"));
        const ProcessResult aes = Zipex([&] {
            std::vector<std::string> a = args;
            a.insert(a.end(), {archive, "text.txt"});
            return a;
        }());
        const ProcessResult old = Zipex([&] {
            std::vector<std::string> a = args;
            a.push_back(zipCrypto);
            return a;
        }());
        EXPECT_EQ(aes.status, 18) << aes.out;
        EXPECT_EQ(old.status, 18) << old.out;
        EXPECT_FALSE(LineOf(aes.out, "text.txt").empty()) << aes.out;
        EXPECT_EQ(LineOf(aes.out, "text.txt"), LineOf(old.out, "text.txt"));
    }
    EXPECT_FALSE(fs::exists(Dir("out") + "/text.txt"));
    const ProcessResult p = Zipex({"-p", "-P", "not it", archive, "text.txt"});
    EXPECT_EQ(p.status, 18);
    EXPECT_TRUE(p.out.empty());
}

// A member damaged in one way each: damage changes what the writer made (its data, its size,
// its AES field, or the whole member rewritten), and reason is what the member's line says.
struct Fault {
    const char* name;
    std::function<void(AesMemberSpec&, MemberSpec&)> damage;
    std::string reason;  // when extracting and when testing
};

void FlipByte(MemberSpec& m, size_t fromEnd) {
    std::vector<uint8_t>& data = *m.rawCompressed;
    data[data.size() - fromEnd] ^= 0x40;
}

MemberSpec WithField(MemberSpec m, std::vector<uint8_t> field) {
    m.localExtra = field;
    m.centralExtra = field;
    return m;
}

// The member rewritten with a real method that nothing here decodes, its stored CRC-32 0.
std::function<void(AesMemberSpec&, MemberSpec&)> WithoutDecoder(uint16_t method,
                                                                 uint16_t version) {
    return [method, version](AesMemberSpec& s, MemberSpec& m) {
        s.method = method;
        s.compressed = BytesOf("not data of any method here");
        s.version = version;
        m = WinZipAesMember(s);
        m.crc = 0;
    };
}

TEST_F(AesTest, DamagedMembersAreBadDataAndLeaveNothing) {
    const std::string text = SourceFiles().front().second;
    char actualCrc[9];
    std::snprintf(actualCrc, sizeof actualCrc, "%08x", crc32Of(BytesOf(text)));
    const Fault faults[] = {
        // Stored and AE-2: nothing but the code can see the change.
        {"data changed", [](AesMemberSpec&, MemberSpec& m) { FlipByte(m, 200); },
         "the WinZip AES authentication code does not match"},
        {"code changed", [](AesMemberSpec&, MemberSpec& m) { FlipByte(m, 3); },
         "the WinZip AES authentication code does not match"},
        // AE-1 keeps its CRC-32, which is checked as well.
        {"AE-1 CRC wrong",
         [](AesMemberSpec& s, MemberSpec& m) {
             s.version = 1;
             m = WinZipAesMember(s);
             m.crc = 0x12345678;
         },
         actualCrc},
        {"shorter than salt, verifier and code",
         [](AesMemberSpec&, MemberSpec& m) { m.rawCompressed->resize(16 + 2 + 9); },
         "compressed size smaller than the WinZip AES salt, verifier and authentication code"},
        {"key strength 4",
         [](AesMemberSpec&, MemberSpec& m) { m = WithField(m, WinZipAesField(2, 4, 0)); },
         "WinZip AES key strength other than 128, 192 or 256 bits"},
        {"vendor version 3",
         [](AesMemberSpec&, MemberSpec& m) { m = WithField(m, WinZipAesField(3, 3, 0)); },
         "WinZip AES vendor version other than AE-1 or AE-2"},
        {"no 0x9901 field", [](AesMemberSpec&, MemberSpec& m) { m = WithField(m, {}); },
         "no sound WinZip AES extra field"},
        // A method without a decoder: no trailer is checked, so nothing proves the member
        // empty, whatever its stored CRC-32 (0 here, in AE-1 as in AE-2).
        {"PPMd AE-1", WithoutDecoder(98, 1), "compression method PPMd is not supported"},
        {"PPMd AE-2", WithoutDecoder(98, 2), "compression method PPMd is not supported"},
        {"method 97 AE-1", WithoutDecoder(97, 1), "no decoder for its compression method"},
        {"method 97 AE-2", WithoutDecoder(97, 2), "no decoder for its compression method"},
        {"method 65535 AE-1", WithoutDecoder(65535, 1), "no decoder for its compression method"},
        {"method 65535 AE-2", WithoutDecoder(65535, 2), "no decoder for its compression method"},
        {"vendor ID not AE",
         [](AesMemberSpec&, MemberSpec& m) {
             std::vector<uint8_t> field = WinZipAesField(2, 3, 0);
             field[6] = 'X';
             m = WithField(m, field);
         },
         "no sound WinZip AES extra field"},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        AesMemberSpec spec;
        spec.name = "text.txt";
        spec.data = BytesOf(text);
        spec.password = Password;
        MemberSpec m = WinZipAesMember(spec);
        fault.damage(spec, m);
        const std::string archive = Built("damaged.zip", {m});
        const std::string fresh = Dir("fresh");
        fs::remove_all(fresh);
        const ProcessResult x = Zipex({"-P", Password, "-d", fresh, archive});
        EXPECT_EQ(x.status, 6) << x.out;
        EXPECT_TRUE(Contains(LineOf(x.out, "text.txt"), fault.reason)) << x.out;
        EXPECT_FALSE(fs::exists(fresh + "/text.txt"));
        // An existing file is kept as it was, even with -o.
        const std::string kept = Dir("kept");
        fs::create_directories(kept);
        WriteFile(kept + "/text.txt", "mine");
        const ProcessResult o = Zipex({"-o", "-P", Password, "-d", kept, archive});
        EXPECT_EQ(o.status, 6) << o.out;
        EXPECT_EQ(ReadFile(kept + "/text.txt"), "mine");
        EXPECT_EQ(std::distance(fs::directory_iterator(kept), fs::directory_iterator()), 1);
        const ProcessResult t = Zipex({"-t", "-P", Password, archive});
        EXPECT_EQ(t.status, 6) << t.out;
        EXPECT_TRUE(Contains(LineOf(t.out, "text.txt"), fault.reason)) << t.out;
        const ProcessResult p = Zipex({"-p", "-P", Password, archive});
        EXPECT_EQ(p.status, 6) << p.err;
    }
}

// Flag bit 6 is PKWARE's strong encryption: named, never taken for a wrong password, in
// extraction and test alike.
TEST_F(AesTest, StrongEncryptionIsNamed) {
    MemberSpec m;
    m.name = "strong.txt";
    m.data = BytesOf("the plain text");
    m.method = 8;
    m.flags = 0x0041;
    m.rawCompressed = std::vector<uint8_t>(64, 0xA5);
    const std::string archive = Built("strong.zip", {m});
    for (const char* mode : {"-d", "-t"}) {
        SCOPED_TRACE(mode);
        std::vector<std::string> args = {"-P", Password, mode};
        if (std::string(mode) == "-d") args.push_back(Dir("out"));
        args.push_back(archive);
        const ProcessResult r = Zipex(args);
        EXPECT_EQ(r.status, 6) << r.out;
        const std::string line = LineOf(r.out, "strong.txt");
        EXPECT_TRUE(Contains(line, "PKWARE strong encryption is not supported")) << r.out;
        EXPECT_FALSE(Contains(line, "password")) << r.out;
    }
    EXPECT_FALSE(fs::exists(Dir("out") + "/strong.txt"));
}

}  // namespace
