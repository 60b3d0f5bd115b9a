// The methods the tool decodes beyond the library's, on archives of real writers: Python's
// zipfile (bzip2, LZMA), 7-Zip (bzip2, LZMA, Deflate64), Info-ZIP zip (bzip2) and the builder
// with the libraries (xz, zstd, an encrypted zstd member, PPMd named). Each archive is extracted by
// 7-Zip too, whose files are the expected ones; -t says OK; damaged and cut members are bad data
// with a reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_builder.h"
#include "fixtures.h"
#include "library_codecs.h"
#include "process.h"

using namespace zipex_test;

namespace {

const std::string SevenZipPath = ZIPEX_7Z_PATH;

std::string Noise(size_t size, uint32_t state) {
    std::string noise;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        noise += static_cast<char>(state >> 16);
    }
    return noise;
}

// Text that compresses well, over several of the decoders' chunks; noise that does not; an
// empty file; and a block of 50 KB of noise repeated, then a long run, which Deflate64 codes
// with distances past 32 KiB.
std::vector<std::pair<std::string, std::string>> SourceFiles() {
    std::string text;
    for (int i = 0; text.size() < 300000; ++i) text += "line " + std::to_string(i) + " of text\n";
    const std::string block = Noise(50000, 7);
    const std::string repeats = block + block + block + std::string(200000, 'x') + block;
    return {{"text.txt", text}, {"noise.bin", Noise(40000, 99)}, {"empty.txt", ""},
            {"repeats.bin", repeats}};
}

constexpr const char* PythonWriter = R"(
import sys, zipfile
out, method = sys.argv[1], {'bzip2': zipfile.ZIP_BZIP2, 'lzma': zipfile.ZIP_LZMA}[sys.argv[2]]
with zipfile.ZipFile(out, 'w', method) as archive:
    for name in sys.argv[3:]:
        archive.write(name)
)";

std::vector<uint8_t> BytesOf(const std::string& s) { return {s.begin(), s.end()}; }

class MethodsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveProgram(PythonPath) || !HaveProgram(SevenZipPath)) {
            GTEST_SKIP() << "7-Zip and python3 are needed";
        }
        fs::create_directories(Sources());
        for (const auto& file : SourceFiles()) {
            WriteFile(temp_.file("tree/" + file.first), file.second);
            names_.push_back(file.first);
        }
    }

    std::string Sources() const { return temp_.file("tree"); }
    std::string Archive(const std::string& name) const { return temp_.file(name); }

    std::string Python(const std::string& method) {
        const std::string out = Archive("python-" + method + ".zip");
        std::vector<std::string> args = {PythonPath, "-c", PythonWriter, out, method};
        args.insert(args.end(), names_.begin(), names_.end());
        EXPECT_EQ(RunProcess(args, Sources()).status, 0);
        return out;
    }

    std::string SevenZip(const std::string& method) {
        const std::string out = Archive("7zip-" + method + ".zip");
        std::vector<std::string> args = {SevenZipPath, "a", "-tzip", "-bso0", "-bsp0",
                                         "-mm=" + method, out};
        args.insert(args.end(), names_.begin(), names_.end());
        EXPECT_EQ(RunProcess(args, Sources()).status, 0);
        return out;
    }

    // Empty when this zip was built without bzip2.
    std::string InfoZipBzip2() {
        const std::string out = Archive("infozip-bzip2.zip");
        std::vector<std::string> args = {ZipPath, "-q", "-Z", "bzip2", out};
        args.insert(args.end(), names_.begin(), names_.end());
        if (!HaveProgram(ZipPath) || RunProcess(args, Sources()).status != 0) return "";
        return out;
    }

    // xz and zstd members by the builder with the libraries, one zstd member encrypted.
    std::string Built(const std::string& password = "") {
        ArchiveBuilder b;
        for (const auto& file : SourceFiles()) {
            for (const uint16_t method : {95, 93}) {
                // 7-Zip, the oracle, reads an xz stream of nothing as data after its end.
                if (method == 95 && file.second.empty()) continue;
                MemberSpec m;
                m.name = (method == 95 ? "xz-" : "zstd-") + file.first;
                m.data = BytesOf(file.second);
                m.method = method;
                m.rawCompressed = method == 95 ? XzCompress(m.data) : ZstdCompress(m.data);
                m.password = password;
                b.add(m);
            }
        }
        const std::string out = Archive(password.empty() ? "built.zip" : "built-encrypted.zip");
        writeFile(out, b.build());
        return out;
    }

    std::vector<std::string> Archives() {
        std::vector<std::string> all = {Python("bzip2"), Python("lzma"), SevenZip("BZip2"),
                                        SevenZip("LZMA"), SevenZip("Deflate64"), Built()};
        const std::string info = InfoZipBzip2();
        if (!info.empty()) all.push_back(info);
        return all;
    }

    ProcessResult Zipex(std::vector<std::string> args) {
        args.insert(args.begin(), ToolPath);
        return RunProcess(args);
    }

    // What 7-Zip extracts from the archive.
    Tree SevenZipTree(const std::string& archive, const std::string& password = "") {
        const std::string out = temp_.file("7zip-out");
        fs::remove_all(out);
        EXPECT_EQ(RunProcess({SevenZipPath, "x", "-y", "-bso0", "-bsp0", "-p" + password,
                              "-o" + out, archive})
                      .status,
                  0);
        return ReadTree(out);
    }

    TempDir temp_;
    std::vector<std::string> names_;
};

TEST_F(MethodsTest, EachWritersArchiveExtractsAs7ZipExtractsIt) {
    for (const std::string& archive : Archives()) {
        SCOPED_TRACE(archive);
        const Tree expected = SevenZipTree(archive);
        EXPECT_GE(expected.size(), 3u);
        const std::string out = temp_.file("zipex-out");
        fs::remove_all(out);
        const ProcessResult r = Zipex({"-q", "-d", out, archive});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(ReadTree(out), expected);
        const ProcessResult t = Zipex({"-t", archive});
        EXPECT_EQ(t.status, 0) << t.out;
        EXPECT_NE(t.out.find("No errors detected"), std::string::npos) << t.out;
    }
}

TEST_F(MethodsTest, AnEncryptedMemberIsDecryptedOnTheWayToTheLibrary) {
    const std::string archive = Built("sesame");
    const std::string out = temp_.file("zipex-out");
    const ProcessResult r = Zipex({"-q", "-P", "sesame", "-d", out, archive});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(ReadTree(out), SevenZipTree(archive, "sesame"));
}

// Bytes damaged a third into each writer's archive, where the noise member's data lie (it does
// not compress), are bad data with a reason: the library's refusal or the CRC-32's.
TEST_F(MethodsTest, DamagedMembersAreBadDataWithAReason) {
    for (const std::string& archive : Archives()) {
        SCOPED_TRACE(archive);
        std::string damaged = ReadFile(archive);
        const size_t at = damaged.size() / 3;
        for (size_t i = at; i < at + 16; ++i) damaged[i] ^= 0x5A;
        WriteFile(archive + ".damaged", damaged);
        const ProcessResult d = Zipex({"-t", archive + ".damaged"});
        EXPECT_NE(d.status, 0);
        const bool reason = d.out.find("bad data (") != std::string::npos ||
                            d.out.find("bad CRC") != std::string::npos;
        EXPECT_TRUE(reason) << d.out;
        EXPECT_EQ(d.out.find("the decoder failed"), std::string::npos) << d.out;
    }
}

// A member whose compressed data stop halfway through the library's stream.
TEST_F(MethodsTest, CutMembersEndTooSoon) {
    const std::string text = SourceFiles().front().second;
    using Compressor = std::vector<uint8_t> (*)(const std::vector<uint8_t>&);
    const std::pair<uint16_t, Compressor> methods[] = {
        {12, Bzip2Compress}, {95, XzCompress}, {93, ZstdCompress}};
    for (const auto& [method, compress] : methods) {
        SCOPED_TRACE(method);
        MemberSpec m;
        m.name = "text.txt";
        m.data = BytesOf(text);
        m.method = method;
        m.rawCompressed = compress(m.data);
        m.rawCompressed->resize(m.rawCompressed->size() / 2);
        ArchiveBuilder b;
        b.add(m);
        const std::string archive = Archive("cut.zip");
        writeFile(archive, b.build());
        const ProcessResult t = Zipex({"-t", archive});
        EXPECT_NE(t.out.find("bad data (the compressed data end too soon)"), std::string::npos)
            << t.out << t.err;
        const ProcessResult x = Zipex({"-d", temp_.file("cut-out"), archive});
        EXPECT_NE(x.status, 0);
        EXPECT_NE((x.out + x.err).find("the compressed data end too soon"), std::string::npos)
            << x.out << x.err;
        EXPECT_FALSE(fs::exists(temp_.file("cut-out/text.txt")));
    }
}

// Sets the method of every member, in its local and its central header, walking the central
// directory from the end record (the archive has no comment).
void SetMethods(std::string& archive, uint16_t method) {
    auto u16 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(archive[at]) |
                                     static_cast<uint8_t>(archive[at + 1]) << 8);
    };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    auto put16 = [&](size_t at) {
        archive[at] = static_cast<char>(method & 0xFF);
        archive[at + 1] = static_cast<char>(method >> 8);
    };
    const size_t end = archive.size() - 22;
    ASSERT_EQ(u32(end), 0x06054b50u);
    size_t at = u32(end + 16);
    for (uint32_t i = 0; i < u16(end + 10); ++i) {
        ASSERT_EQ(u32(at), 0x02014b50u);
        const size_t local = u32(at + 42);
        ASSERT_EQ(u32(local), 0x04034b50u);
        put16(at + 10);
        put16(local + 8);
        at += 46 + u16(at + 28) + u16(at + 30) + u16(at + 32);
    }
}

// 7-Zip's Deflate64 members reach back past 32 KiB: taken for deflated members, the one of
// the repeated block is refused for a distance symbol that deflate does not have.
TEST_F(MethodsTest, Deflate64MembersUseTheirOwnDistanceSymbols) {
    const std::string archive = SevenZip("Deflate64");
    std::string deflated = ReadFile(archive);
    SetMethods(deflated, 8);
    WriteFile(archive + ".as-deflate", deflated);
    const ProcessResult t = Zipex({"-t", archive + ".as-deflate"});
    EXPECT_NE(t.status, 0);
    EXPECT_NE(t.out.find("repeats.bin"), std::string::npos) << t.out;
    EXPECT_NE(t.out.find("bad data (distance symbol 30 or 31)"), std::string::npos) << t.out;
    // Through -v, the members are listed as Deflate64, with the compression level unzip shows.
    const ProcessResult v = Zipex({"-v", archive});
    EXPECT_NE(v.out.find("Def64N"), std::string::npos) << v.out;
}

TEST_F(MethodsTest, PpmdIsNamedAsNotSupported) {
    ArchiveBuilder b;
    MemberSpec m;
    m.name = "ppmd.txt";
    m.data = BytesOf("some text");
    m.method = 98;
    m.rawCompressed = BytesOf("not really PPMd");
    b.add(m);
    const std::string archive = Archive("ppmd.zip");
    writeFile(archive, b.build());
    const ProcessResult r = Zipex({"-d", temp_.file("out"), archive});
    EXPECT_NE(r.status, 0);
    EXPECT_NE((r.out + r.err).find("compression method PPMd is not supported"),
              std::string::npos)
        << r.out << r.err;
    // -t gives extraction's reason.
    const ProcessResult t = Zipex({"-t", archive});
    EXPECT_NE(t.status, 0);
    EXPECT_NE(t.out.find("bad data (compression method PPMd is not supported)"),
              std::string::npos)
        << t.out;
}

}  // namespace
