// Deflated members extract byte for byte, CRC-verified, whoever compressed them: zlib at every
// level, strategy and a few window sizes; Info-ZIP zip and zipcloak; 7-Zip's own encoder;
// Python's zipfile; a randomised differential run against zlib; and the legacy corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "tools.h"
#include "zip_crypto.h"

using namespace zipex_test;

namespace {

// ---------------------------------------------------------------------------------------------
// Deterministic content.

// splitmix64: the same seed gives the same bytes on every platform and compiler.
class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
    uint8_t byte() { return static_cast<uint8_t>(next() >> 24); }
    bool percent(uint32_t p) { return below(100) < p; }

private:
    uint64_t state_;
};

template <size_t N>
const char* Pick(Rng& rng, const char* const (&words)[N]) {
    return words[rng.below(N)];
}

std::vector<uint8_t> Bytes(std::string text, size_t size) {
    text.resize(size);
    return bytesOf(text);
}

const char* const kWords[] = {
    "the",     "of",      "and",     "to",         "in",      "a",      "is",      "that",
    "for",     "it",      "as",      "was",        "with",    "be",     "by",      "on",
    "not",     "this",    "are",     "or",         "from",    "at",     "which",   "but",
    "have",    "an",      "they",    "you",        "were",    "their",  "one",     "all",
    "can",     "has",     "there",   "been",       "if",      "more",   "when",    "will",
    "would",   "so",      "no",      "archive",    "member",  "folder", "window",  "stream",
    "header",  "block",   "length",  "distance",   "table",   "record", "extract", "between",
    "through", "another", "because", "compressed", "without", "every",  "after",   "before"};

// Sentences of common words, wrapped at 72 columns, in paragraphs.
std::vector<uint8_t> EnglishText(size_t size, uint64_t seed) {
    Rng rng(seed);
    std::string text;
    size_t column = 0;
    bool sentenceStart = true;
    while (text.size() < size) {
        std::string word = Pick(rng, kWords);
        if (sentenceStart) word[0] = static_cast<char>(std::toupper(word[0]));
        const uint32_t mark = rng.below(100);
        if (mark < 9)
            word += '.';
        else if (mark < 14)
            word += ',';
        sentenceStart = mark < 9;
        if (column > 0 && column + 1 + word.size() > 72) {
            text += rng.percent(12) ? "\n\n" : "\n";
            column = 0;
        } else if (column > 0) {
            text += ' ';
            ++column;
        }
        text += word;
        column += word.size();
    }
    return Bytes(text, size);
}

// Functions of a C-like language: indentation, keywords, identifiers, numbers, comments.
std::vector<uint8_t> SourceText(size_t size, uint64_t seed) {
    static const char* const kNames[] = {"count",  "buffer", "length", "index", "status",
                                         "window", "offset", "table",  "entry", "result"};
    static const char* const kTypes[] = {"int", "uint32_t", "size_t", "uint8_t*", "ZipStatus"};
    Rng rng(seed);
    std::string text = "#include <stdint.h>\n\n";
    while (text.size() < size) {
        text += std::string("static ") + Pick(rng, kTypes) + " Do" + Pick(rng, kNames) + "(" +
                Pick(rng, kTypes) + " " + Pick(rng, kNames) + ", " + Pick(rng, kTypes) + " " +
                Pick(rng, kNames) + ") {\n";
        for (uint32_t line = 2 + rng.below(8); line > 0; --line) {
            const std::string name = Pick(rng, kNames);
            const std::string number = std::to_string(rng.below(4096));
            switch (rng.below(4)) {
                case 0:
                    text += "    " + name + " = " + Pick(rng, kNames) + " + " + number + ";\n";
                    break;
                case 1:
                    text += "    if (" + name + " < " + number + ") {\n        return " + name +
                            ";\n    }\n";
                    break;
                case 2:
                    text += "    for (size_t i = 0; i < " + name + "; ++i) table[i] = " + number +
                            ";\n";
                    break;
                default:
                    text += std::string("    // ") + Pick(rng, kWords) + " " + Pick(rng, kWords) +
                            " " + name + "\n";
            }
        }
        text += "    return " + std::string(Pick(rng, kNames)) + ";\n}\n\n";
    }
    return Bytes(text, size);
}

// The layout of a small Windows program: a header padded with zeros, code made of a few
// instruction patterns with addresses and offsets, a table of ascending addresses, a string
// table, and zero padding to the next 512-byte boundary.
std::vector<uint8_t> ProgramImage(size_t size, uint64_t seed) {
    static const std::vector<std::vector<uint8_t>> kOpcodes = {
        {0x55}, {0x89, 0xE5}, {0x8B, 0x45}, {0xE8}, {0xC3},       {0x83, 0xEC}, {0x50},
        {0x5D}, {0xFF, 0x15}, {0x31, 0xC0}, {0x74}, {0x0F, 0x84}, {0x90}};
    static const char* const kSymbols[] = {"GetProcAddress", "LoadLibraryA", "CreateFileA",
                                           "ReadFile",       "WriteFile",    "CloseHandle",
                                           "SetFilePointer", "GetLastError"};
    Rng rng(seed);
    std::vector<uint8_t> out = {'M', 'Z', 0x90, 0, 3, 0, 0, 0, 4, 0, 0, 0, 0xFF, 0xFF, 0, 0};
    out.resize(0x80, 0);
    for (const char c : std::string("PE\0\0.text\0\0\0.data\0\0\0.rdata\0\0", 28))
        out.push_back(static_cast<uint8_t>(c));
    out.resize(0x400, 0);
    while (out.size() < size * 11 / 20) {
        const std::vector<uint8_t>& op =
            kOpcodes[rng.below(static_cast<uint32_t>(kOpcodes.size()))];
        out.insert(out.end(), op.begin(), op.end());
        if (op.back() == 0xE8 || op.back() == 0x15 || op.back() == 0x84)
            putLE32(out, 0x401000 + rng.below(0x8000));
        if (op.back() == 0x45 || op.back() == 0xEC || op.back() == 0x74)
            out.push_back(static_cast<uint8_t>(rng.below(64) * 4));
    }
    for (uint32_t address = 0x402000; out.size() < size * 15 / 20; address += 4 + rng.below(3) * 4)
        putLE32(out, address);
    while (out.size() < size * 19 / 20) {
        const std::string symbol = Pick(rng, kSymbols);
        out.insert(out.end(), symbol.begin(), symbol.end());
        out.push_back(0);
    }
    out.resize((out.size() + 511) / 512 * 512, 0);
    out.resize(size, 0);
    return out;
}

std::vector<uint8_t> RandomBytes(size_t size, uint64_t seed) {
    Rng rng(seed);
    std::vector<uint8_t> out(size);
    for (uint8_t& b : out) b = rng.byte();
    return out;
}

std::vector<uint8_t> Periodic(const std::vector<uint8_t>& pattern, size_t size) {
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; ++i) out[i] = pattern[i % pattern.size()];
    return out;
}

// Runs of one byte each, of 1 to 600 bytes.
std::vector<uint8_t> ByteRuns(size_t size, uint64_t seed) {
    Rng rng(seed);
    std::vector<uint8_t> out;
    while (out.size() < size) out.insert(out.end(), 1 + rng.below(600), rng.byte());
    out.resize(size);
    return out;
}

// A random block repeated: every repeat lies exactly one block back, at the far end of the
// 32 KiB window when the block is 32768 bytes long.
std::vector<uint8_t> RepeatedBlock(size_t block, size_t copies, uint64_t seed) {
    return Periodic(RandomBytes(block, seed), block * copies);
}

// Slices of every kind of content, one after the other, up to size.
std::vector<uint8_t> Mixed(size_t size) {
    std::vector<uint8_t> out;
    for (uint64_t round = 1; out.size() < size; ++round) {
        for (const std::vector<uint8_t>& part :
             {EnglishText(200000, round), ProgramImage(150000, round), RandomBytes(40000, round),
              std::vector<uint8_t>(30000, 0), SourceText(60000, round)}) {
            out.insert(out.end(), part.begin(), part.end());
        }
    }
    out.resize(size);
    return out;
}

struct Content {
    std::string name;  // also its path in the trees the tools compress
    std::vector<uint8_t> bytes;
};

// The members every encoder compresses. The largest content, above 4 MiB, has tests of its own.
const std::vector<Content>& Contents() {
    static const std::vector<Content> contents = {
        {"empty.txt", {}},
        {"one.txt", {'Z'}},
        {"runs/zeros.bin", std::vector<uint8_t>(70000, 0)},
        {"runs/byte-runs.bin", ByteRuns(40000, 11)},
        {"runs/period3.txt", Periodic(bytesOf("abc"), 30000)},
        {"runs/period7.bin", Periodic({0x00, 0xFF, 0x10, 0x7F, 0x80, 0x01, 0xFE}, 30001)},
        {"text/english.txt", EnglishText(100000, 12)},
        {"text/source.c", SourceText(40000, 13)},
        {"bin/program.exe", ProgramImage(60000, 14)},
        {"bin/random.bin", RandomBytes(20000, 15)},
        {"bin/window-edge.bin", RepeatedBlock(32768, 3, 16)},
    };
    return contents;
}

constexpr size_t kLargeSize = (4u << 20) + 300000;  // more than 4 MiB

const std::vector<uint8_t>& LargeContent() {
    static const std::vector<uint8_t> large = Mixed(kLargeSize);
    return large;
}

// ---------------------------------------------------------------------------------------------
// What one extraction must show.

std::string Hex(const std::vector<uint8_t>& bytes, size_t limit = 4096) {
    std::string out;
    char piece[4];
    for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
        std::snprintf(piece, sizeof piece, "%02x", bytes[i]);
        out += piece;
        out += (i % 32 == 31) ? "\n" : " ";
    }
    if (bytes.size() > limit) out += "... (" + std::to_string(bytes.size()) + " bytes)";
    return out;
}

::testing::AssertionResult SameBytes(const std::vector<uint8_t>& got,
                                     const std::vector<uint8_t>& want) {
    if (got == want) return ::testing::AssertionSuccess();
    const auto diff =
        std::mismatch(got.begin(), got.begin() + std::min(got.size(), want.size()), want.begin());
    return ::testing::AssertionFailure()
           << got.size() << " bytes instead of " << want.size() << ", first difference at offset "
           << (diff.first - got.begin());
}

constexpr int32_t kNoEvent = INT32_MIN;

// The reports of one member: its progress values and the event that closes them.
struct MemberReports {
    std::string name;  // the engine's name of the member
    Reports progress;
    int32_t event = kNoEvent;
};

// Events come with value2 -1, progress with the member's size: each event closes a member.
std::vector<MemberReports> ReportsByMember(const Recorder& recorder) {
    std::vector<MemberReports> members(1);
    for (size_t i = 0; i < recorder.reports.size(); ++i) {
        MemberReports& m = members.back();
        m.name = recorder.memberNames[i];
        if (recorder.reports[i].value2 == -1) {
            m.event = recorder.reports[i].value1;
            members.emplace_back();
        } else {
            m.progress.push_back(recorder.reports[i]);
        }
    }
    if (members.back().progress.empty()) members.pop_back();
    return members;
}

std::string EngineName(std::string name) {
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

// The calls one member makes: for a member that was decoded, progress values counting down
// the bytes still to come (no countdown exceeds 32767 and no step of inflate produces more
// than a stored block's 65535 bytes, so they are never further apart than the sum), then 0,
// then the event; for a wrong password the event alone.
::testing::AssertionResult MemberReported(const MemberReports& got, const std::string& name,
                                          uint32_t size, int32_t event) {
    if (got.name != EngineName(name))
        return ::testing::AssertionFailure() << "reported as " << got.name;
    if (got.event != event)
        return ::testing::AssertionFailure() << "event " << got.event << " instead of " << event;
    if (event == ZN_BAD_PASSWORD || event == ZN_SKIPPED) {
        if (got.progress.empty()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << got.progress.size() << " progress reports before the event";
    }
    if (got.progress.empty() || !(got.progress.back() == Report{0, static_cast<int32_t>(size)}))
        return ::testing::AssertionFailure() << "no final progress report (0, " << size << ")";
    uint32_t previous = size;
    for (size_t i = 0; i + 1 < got.progress.size(); ++i) {
        const Report& r = got.progress[i];
        if (r.value2 != static_cast<int32_t>(size) || static_cast<uint32_t>(r.value1) >= previous)
            return ::testing::AssertionFailure()
                   << "progress report " << r << " after " << previous;
        previous = static_cast<uint32_t>(r.value1);
    }
    const size_t intermediate = got.progress.size() - 1;
    if (intermediate < size / (32767u + 65535u))
        return ::testing::AssertionFailure() << "only " << intermediate << " progress reports";
    return ::testing::AssertionSuccess();
}

struct ExpectedMember {
    std::string name;  // as the archive stores it, '/' between components
    bool folder = false;
    std::vector<uint8_t> bytes;
    int32_t event = ZN_MEMBER_DONE;
};

// The reports, member by member in directory order, and the files below out: exactly the
// files of the members that were done, each byte for byte.
void ExpectExtraction(const Recorder& recorder, const std::string& out,
                      const std::vector<ExpectedMember>& members) {
    const std::vector<MemberReports> reported = ReportsByMember(recorder);
    ASSERT_EQ(reported.size(), members.size());
    std::vector<std::string> files;
    for (size_t i = 0; i < members.size(); ++i) {
        const ExpectedMember& m = members[i];
        SCOPED_TRACE(m.name);
        EXPECT_TRUE(
            MemberReported(reported[i], m.name, static_cast<uint32_t>(m.bytes.size()), m.event));
        if (m.folder || m.event != ZN_MEMBER_DONE) continue;
        files.push_back(m.name);
        const std::string path = joinPath(out, m.name);
        ASSERT_TRUE(fileExists(path));
        EXPECT_TRUE(SameBytes(readFile(path), m.bytes));
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(listFiles(out), files);
}

MemberSpec Deflated(const std::string& name, const std::vector<uint8_t>& data,
                    std::vector<uint8_t> stream) {
    MemberSpec m;
    m.name = name;
    m.data = data;
    m.method = 8;
    m.rawCompressed = std::move(stream);
    return m;
}

// Bits 1 and 2 of a deflate stream's first byte: the type of its first block.
int FirstBlockType(const std::vector<uint8_t>& stream) { return (stream.at(0) >> 1) & 3; }

// ---------------------------------------------------------------------------------------------
// zlib at every level and strategy, and with small windows and little memory: every content of
// the table is one member of the row's archive.

struct ZlibSetting {
    const char* title;
    int level;
    int strategy;
    int windowBits;
    int memLevel;
    int textBlockType;  // the first block of the English text: 0 stored, 1 fixed, 2 dynamic
};

std::vector<ZlibSetting> ZlibSettings() {
    std::vector<ZlibSetting> rows;
    static const char* const kLevels[] = {"level 0", "level 1", "level 2", "level 3", "level 4",
                                          "level 5", "level 6", "level 7", "level 8", "level 9"};
    for (int level = 0; level <= 9; ++level)
        rows.push_back({kLevels[level], level, Z_DEFAULT_STRATEGY, 15, 8, level == 0 ? 0 : 2});
    rows.push_back({"filtered", 6, Z_FILTERED, 15, 8, 2});
    rows.push_back({"filtered level 9", 9, Z_FILTERED, 15, 8, 2});
    rows.push_back({"Huffman only", 6, Z_HUFFMAN_ONLY, 15, 8, 2});
    rows.push_back({"RLE", 6, Z_RLE, 15, 8, 2});
    rows.push_back({"fixed codes", 6, Z_FIXED, 15, 8, 1});
    rows.push_back({"fixed codes level 1", 1, Z_FIXED, 15, 8, 1});
    rows.push_back({"window 512 bytes memLevel 1", 6, Z_DEFAULT_STRATEGY, 9, 1, 2});
    rows.push_back({"window 1 KiB memLevel 2 level 9", 9, Z_DEFAULT_STRATEGY, 10, 2, 2});
    rows.push_back({"window 4 KiB memLevel 9 level 1", 1, Z_DEFAULT_STRATEGY, 12, 9, 2});
    return rows;
}

void PrintTo(const ZlibSetting& s, std::ostream* out) { *out << s.title; }

class ZlibStreams : public ::testing::TestWithParam<ZlibSetting> {};

TEST_P(ZlibStreams, EveryContentExtractsByteForByte) {
    const ZlibSetting& s = GetParam();
    ArchiveBuilder b;
    std::vector<ExpectedMember> expected;
    for (const Content& c : Contents()) {
        std::vector<uint8_t> stream =
            deflateRaw(c.bytes, s.level, s.strategy, s.windowBits, s.memLevel);
        // The setting took effect: the text's first block is of the kind the setting makes.
        if (c.name == "text/english.txt") {
            EXPECT_EQ(FirstBlockType(stream), s.textBlockType);
        }
        b.add(Deflated(c.name, c.bytes, std::move(stream)));
        expected.push_back({c.name, false, c.bytes});
    }
    Workspace ws;
    ws.write(b);
    ASSERT_EQ(ws.extract(), ZR_OK);
    ExpectExtraction(ws.recorder, ws.out, expected);
}

INSTANTIATE_TEST_SUITE_P(Deflate, ZlibStreams, ::testing::ValuesIn(ZlibSettings()),
                         [](const ::testing::TestParamInfo<ZlibSetting>& info) {
                             return CaseName(info.param.title);
                         });

// More than 4 MiB: stored blocks of 65535 bytes at level 0, and many dynamic blocks whose
// matches reach across every position of the window.
TEST(DeflateLarge, MemberOfMoreThanFourMiB) {
    const std::vector<uint8_t>& large = LargeContent();
    ArchiveBuilder b;
    std::vector<ExpectedMember> expected;
    for (const int level : {0, 6}) {
        const std::string name = "large-level" + std::to_string(level) + ".bin";
        b.add(Deflated(name, large, deflateRaw(large, level)));
        expected.push_back({name, false, large});
    }
    Workspace ws;
    ws.write(b);
    ASSERT_EQ(ws.extract(), ZR_OK);
    ExpectExtraction(ws.recorder, ws.out, expected);
}

// ---------------------------------------------------------------------------------------------
// Randomised differential runs against zlib. A failure names the seed and the case; the seed
// can be changed with ZIPEX_DEFLATE_SEED to explore further.

#ifdef _WIN32
constexpr uint32_t kDifferentialCases = 600;  // Wine creates files slowly
constexpr uint32_t kCorruptionCases = 120;
#else
constexpr uint32_t kDifferentialCases = 3000;
constexpr uint32_t kCorruptionCases = 400;
#endif
constexpr uint32_t kMembersPerArchive = 250;
constexpr int kDetailedFailures = 5;

uint64_t DifferentialSeed() {
    const char* text = std::getenv("ZIPEX_DEFLATE_SEED");
    return text != nullptr ? std::strtoull(text, nullptr, 0) : 0x2D1F1A7E5EEDull;
}

struct RandomCase {
    uint32_t index;
    std::vector<uint8_t> input;
    int level, strategy, windowBits, memLevel;
    std::vector<uint8_t> stream;

    std::string name() const {
        char text[16];
        std::snprintf(text, sizeof text, "c%05u.bin", index);
        return text;
    }
    std::string describe(uint64_t seed) const {
        std::ostringstream s;
        s << "seed 0x" << std::hex << seed << std::dec << ", case " << index << ": " << input.size()
          << " bytes, level " << level << ", strategy " << strategy << ", windowBits " << windowBits
          << ", memLevel " << memLevel << "\nstream (" << stream.size() << " bytes):\n"
          << Hex(stream);
        return s.str();
    }
};

// An input with matches to find: bytes from a small alphabet (1 to 256 symbols), often copying
// a stretch of what came before, overlapping or far back.
std::vector<uint8_t> RandomInput(Rng& rng, uint32_t maxLength) {
    static const uint32_t kAlphabetSizes[] = {1, 2, 3, 4, 8, 16, 64, 256};
    const uint32_t length = rng.percent(10) ? rng.below(17) : rng.below(maxLength + 1);
    std::vector<uint8_t> alphabet(kAlphabetSizes[rng.below(8)]);
    for (uint8_t& symbol : alphabet) symbol = rng.byte();
    const uint32_t copyPercent = rng.below(4) * 25;
    std::vector<uint8_t> out;
    while (out.size() < length) {
        if (!out.empty() && rng.percent(copyPercent)) {
            const size_t distance = 1 + rng.below(static_cast<uint32_t>(out.size()));
            for (uint32_t n = 3 + rng.below(300); n > 0 && out.size() < length; --n)
                out.push_back(out[out.size() - distance]);
        } else {
            out.push_back(alphabet[rng.below(static_cast<uint32_t>(alphabet.size()))]);
        }
    }
    return out;
}

// Case index of a run: its own generator, so that one case can be rebuilt alone.
RandomCase MakeRandomCase(uint64_t seed, uint32_t index, uint32_t maxLength) {
    Rng rng(seed ^ (0x9E3779B97F4A7C15ull * (index + 1)));
    RandomCase c;
    c.index = index;
    c.input = RandomInput(rng, maxLength);
    c.level = static_cast<int>(rng.below(10));
    c.strategy = kDeflateStrategies[rng.below(static_cast<uint32_t>(kDeflateStrategies.size()))];
    c.windowBits = 9 + static_cast<int>(rng.below(7));
    c.memLevel = 1 + static_cast<int>(rng.below(9));
    c.stream = deflateRaw(c.input, c.level, c.strategy, c.windowBits, c.memLevel);
    return c;
}

// Every stream zlib makes, zipex decodes to exactly the input (which is what zlib's own
// inflate gives back: checked first, so that a failure cannot be the oracle's).
TEST(DeflateDifferential, RandomShortInputsDecodeAsZlibDecodesThem) {
    const uint64_t seed = DifferentialSeed();
    int failures = 0;
    for (uint32_t first = 0; first < kDifferentialCases; first += kMembersPerArchive) {
        std::vector<RandomCase> cases;
        ArchiveBuilder b;
        for (uint32_t i = first; i < first + kMembersPerArchive && i < kDifferentialCases; ++i) {
            cases.push_back(MakeRandomCase(seed, i, 2000));
            const RandomCase& c = cases.back();
            ASSERT_EQ(inflateRaw(c.stream), c.input) << c.describe(seed);
            b.add(Deflated(c.name(), c.input, c.stream));
        }
        Workspace ws;
        ws.write(b);
        const uint16_t result = ws.extract(0);
        const std::vector<MemberReports> reported = ReportsByMember(ws.recorder);
        ASSERT_EQ(reported.size(), cases.size()) << "seed 0x" << std::hex << seed;
        for (size_t k = 0; k < cases.size(); ++k) {
            const RandomCase& c = cases[k];
            const std::string path = joinPath(ws.out, c.name());
            ::testing::AssertionResult ok = MemberReported(
                reported[k], c.name(), static_cast<uint32_t>(c.input.size()), ZN_MEMBER_DONE);
            if (ok)
                ok = fileExists(path) ? SameBytes(readFile(path), c.input)
                                      : ::testing::AssertionFailure() << "no file";
            if (!ok && ++failures <= kDetailedFailures)
                ADD_FAILURE() << ok.message() << "\n" << c.describe(seed);
        }
        EXPECT_EQ(result, ZR_OK) << "seed 0x" << std::hex << seed << ", cases from " << std::dec
                                 << first;
    }
    EXPECT_EQ(failures, 0) << "cases that failed, of " << kDifferentialCases << " (seed 0x"
                           << std::hex << seed << ")";
}

// What zlib makes of a stream with flipped bits.
enum class ZlibVerdict { Original, Different, Rejected };

// Valid streams with one to three bits flipped, in members that keep the CRC-32 and size of
// the original. What can soundly be asserted:
//  - every member ends as done or as bad data, and a member reported bad leaves no file;
//  - a member reported done left exactly the original bytes (its CRC-32 was checked);
//  - a stream zlib decodes completely to something else is bad data: a conforming decoder
//    produces the same, whose CRC-32 differs (or which exceeds the size);
//  - a stream zlib decodes completely to the non-empty original must be done. Of what zlib
//    accepts, zipex refuses only a literal/length code of one single code: it codes nothing
//    but the end of block, so its block is empty, and flipped bits practically never make
//    one in a stream that still decodes to the original.
// A stream zlib rejects may still be accepted: zipex reads zeros for distances before the
// start and ignores a bad distance code that no match uses.
TEST(DeflateDifferential, FlippedBitsNeverYieldWrongBytes) {
    const uint64_t seed = DifferentialSeed() + 1;
    std::vector<RandomCase> cases;
    std::vector<ZlibVerdict> verdicts;
    ArchiveBuilder b;
    for (uint32_t i = 0; i < kCorruptionCases; ++i) {
        RandomCase c = MakeRandomCase(seed, i, 6000);
        Rng rng(seed * 31 + i);
        for (uint32_t flips = 1 + rng.below(3); flips > 0; --flips)
            c.stream[rng.below(static_cast<uint32_t>(c.stream.size()))] ^=
                static_cast<uint8_t>(1u << rng.below(8));
        const std::optional<std::vector<uint8_t>> decoded = inflateRaw(c.stream);
        verdicts.push_back(!decoded              ? ZlibVerdict::Rejected
                           : *decoded == c.input ? ZlibVerdict::Original
                                                 : ZlibVerdict::Different);
        b.add(Deflated(c.name(), c.input, c.stream));
        cases.push_back(std::move(c));
    }
    // The flips do what they are meant to: some streams are refused, some decode to other bytes.
    ASSERT_NE(std::count(verdicts.begin(), verdicts.end(), ZlibVerdict::Rejected), 0);
    ASSERT_NE(std::count(verdicts.begin(), verdicts.end(), ZlibVerdict::Different), 0);

    Workspace ws;
    ws.write(b);
    const uint16_t result = ws.extract(0);
    const std::vector<MemberReports> reported = ReportsByMember(ws.recorder);
    ASSERT_EQ(reported.size(), cases.size()) << "seed 0x" << std::hex << seed;
    bool anyBad = false;
    for (size_t k = 0; k < cases.size(); ++k) {
        const RandomCase& c = cases[k];
        SCOPED_TRACE(c.describe(seed));
        const uint32_t size = static_cast<uint32_t>(c.input.size());
        const std::string path = joinPath(ws.out, c.name());
        const bool done = reported[k].event == ZN_MEMBER_DONE;
        anyBad = anyBad || !done;
        ASSERT_TRUE(
            MemberReported(reported[k], c.name(), size, done ? ZN_MEMBER_DONE : ZN_BAD_DATA));
        if (done) {
            ASSERT_TRUE(fileExists(path));
            EXPECT_TRUE(SameBytes(readFile(path), c.input));
        } else {
            EXPECT_FALSE(fileExists(path));
        }
        if (verdicts[k] == ZlibVerdict::Different) {
            EXPECT_FALSE(done) << "zlib decodes it to other bytes";
        }
        if (verdicts[k] == ZlibVerdict::Original && size > 0) {
            EXPECT_TRUE(done) << "zlib decodes it to the original";
        }
    }
    EXPECT_EQ(result, anyBad ? ZR_BAD_DATA : ZR_OK);
}

// ---------------------------------------------------------------------------------------------
// Archives of real tools: the table of contents written as a tree, compressed, extracted.

// One entry of an archive's central directory.
struct CentralEntry {
    std::string name;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint32_t compressedSize = 0;
    uint32_t size = 0;
    uint32_t localOffset = 0;
};

// The entries of an archive without a comment, read from its end record onwards.
std::vector<CentralEntry> CentralEntries(const std::vector<uint8_t>& zip) {
    size_t end = zip.size() - kEndRecordSize;
    while (end > 0 && readLE32(zip, end) != kEndRecordSignature) --end;
    std::vector<CentralEntry> entries;
    size_t at = readLE32(zip, end + end_field::kCentralDirectoryOffset);
    for (uint16_t n = readLE16(zip, end + end_field::kTotalEntries); n > 0; --n) {
        CentralEntry e;
        const size_t nameLength = readLE16(zip, at + central_field::kNameLength);
        e.name.assign(zip.begin() + at + kCentralHeaderSize,
                      zip.begin() + at + kCentralHeaderSize + nameLength);
        e.flags = readLE16(zip, at + central_field::kFlags);
        e.method = readLE16(zip, at + central_field::kMethod);
        e.crc = readLE32(zip, at + central_field::kCrc);
        e.compressedSize = readLE32(zip, at + central_field::kCompressedSize);
        e.size = readLE32(zip, at + central_field::kUncompressedSize);
        e.localOffset = readLE32(zip, at + central_field::kLocalHeaderOffset);
        entries.push_back(e);
        at += kCentralHeaderSize + nameLength + readLE16(zip, at + central_field::kExtraLength) +
              readLE16(zip, at + central_field::kCommentLength);
    }
    return entries;
}

bool IsFolder(const CentralEntry& e) { return !e.name.empty() && e.name.back() == '/'; }
bool IsEncrypted(const CentralEntry& e) { return (e.flags & kFlagEncrypted) != 0; }

// A password under which the check byte of every encrypted member fails (so that each one is
// refused, not decoded with the wrong keys).
std::string PasswordThatFailsEveryCheck(const std::vector<uint8_t>& zip,
                                        const std::vector<CentralEntry>& entries) {
    for (int attempt = 0;; ++attempt) {
        const std::string candidate = "wrong" + std::to_string(attempt);
        bool failsAll = true;
        for (const CentralEntry& e : entries) {
            if (!IsEncrypted(e)) continue;
            const size_t data = e.localOffset + kLocalHeaderSize +
                                readLE16(zip, e.localOffset + local_field::kNameLength) +
                                readLE16(zip, e.localOffset + local_field::kExtraLength);
            const std::vector<uint8_t> header(zip.begin() + data,
                                              zip.begin() + data + kEncryptionHeaderSize);
            failsAll = failsAll &&
                       decryptMember(header, candidate)[kEncryptionHeaderSize - 1] != (e.crc >> 24);
        }
        if (failsAll) return candidate;
    }
}

void WriteContentsTree(const std::string& root, bool withLarge) {
    for (const Content& c : Contents()) writeFile(joinPath(root, c.name), c.bytes);
    if (withLarge) writeFile(joinPath(root, "large/mixed.bin"), LargeContent());
}

// What extracting the archive made of source must give, entry by entry.
std::vector<ExpectedMember> ExpectedFromTree(const std::vector<CentralEntry>& entries,
                                             const std::string& source, bool wrongPassword) {
    std::vector<ExpectedMember> expected;
    for (const CentralEntry& e : entries) {
        ExpectedMember m;
        m.name = e.name;
        m.folder = IsFolder(e);
        if (!m.folder) m.bytes = readFile(joinPath(source, e.name));
        if (wrongPassword && IsEncrypted(e)) m.event = ZN_BAD_PASSWORD;
        expected.push_back(m);
    }
    return expected;
}

// Answers zipcloak's two password prompts through a pseudo-terminal, since zipcloak reads the
// password from the terminal only. zipcloak prints a prompt before it turns the terminal's echo
// off, which flushes what was typed: each answer waits for the echo to be off, so that a
// loaded machine cannot lose it. Arguments: archive, password.
const char kZipcloakDriver[] =
    "import os,pty,select,sys,termios,time\n"
    "def echo_off(fd):\n"
    "  for _ in range(500):\n"
    "    if not termios.tcgetattr(fd)[3]&termios.ECHO: return\n"
    "    time.sleep(0.01)\n"
    "archive,password=sys.argv[1],sys.argv[2]\n"
    "pid,fd=pty.fork()\n"
    "if pid==0:\n"
    "  os.execvp('zipcloak',['zipcloak',archive])\n"
    "seen,answered=b'',0\n"
    "while True:\n"
    "  ready,_,_=select.select([fd],[],[],20)\n"
    "  if not ready:\n"
    "    os.kill(pid,9); break\n"
    "  try: chunk=os.read(fd,1024)\n"
    "  except OSError: break\n"
    "  if not chunk: break\n"
    "  seen+=chunk.lower()\n"
    "  while answered<2 and seen.count(b'password')>answered:\n"
    "    echo_off(fd); os.write(fd,password.encode()+b'\\n'); answered+=1\n"
    "_,status=os.waitpid(pid,0)\n"
    "sys.exit(os.waitstatus_to_exitcode(status) if answered==2 else 99)\n";

// Writes the tree below source into archive with zipfile.ZIP_DEFLATED, the files at the
// compression levels 0 to 9 in turn (level 0 gives deflate's stored blocks). Arguments:
// source, archive.
const char kZipfileWriter[] =
    "import os,sys,zipfile\n"
    "src,dst=sys.argv[1],sys.argv[2]\n"
    "with zipfile.ZipFile(dst,'w',zipfile.ZIP_DEFLATED) as z:\n"
    "  level=0\n"
    "  for d,dirs,files in os.walk(src):\n"
    "    dirs.sort()\n"
    "    for n in dirs+sorted(files):\n"
    "      p=os.path.join(d,n)\n"
    "      z.write(p,os.path.relpath(p,src),compresslevel=level%10); level+=1\n";

using CommandMaker =
    std::function<std::string(const std::string& source, const std::string& archive)>;

CommandMaker InfoZip(const std::string& level) {
    return [level](const std::string& source, const std::string& archive) {
        return "cd " + shellQuote(source) + " && zip -q -r " + level + " " + shellQuote(archive) +
               " . >/dev/null";
    };
}

// zip compresses, then zipcloak encrypts every member in place, without data descriptors.
CommandMaker InfoZipThenZipcloak(const std::string& level, const std::string& password) {
    return [level, password](const std::string& source, const std::string& archive) {
        return InfoZip(level)(source, archive) + " && python3 -c " + shellQuote(kZipcloakDriver) +
               " " + shellQuote(archive) + " " + shellQuote(password) + " >/dev/null";
    };
}

CommandMaker SevenZip(const std::string& options) {
    return [options](const std::string& source, const std::string& archive) {
        return "cd " + shellQuote(source) + " && 7zz a -bd -tzip -mm=Deflate " + options + " " +
               shellQuote(archive) + " . >/dev/null";
    };
}

CommandMaker PythonZipfile() {
    return [](const std::string& source, const std::string& archive) {
        return "python3 -c " + shellQuote(kZipfileWriter) + " " + shellQuote(source) + " " +
               shellQuote(archive);
    };
}

struct ToolCase {
    const char* title;
    std::vector<std::string> tools;
    CommandMaker command;
    const char* password;  // null: no member is encrypted
    bool withLarge;        // the tree also holds the content of more than 4 MiB
};

// Info-ZIP's zip -P is absent on purpose: it writes a data descriptor behind every encrypted
// member, and the directory walk refuses such archives as a whole
// (InfoZip.EncryptedArchiveWithDataDescriptorsIsRefused); zipcloak encrypts without them.
std::vector<ToolCase> ToolCases() {
    return {
        {"zip -1", {"zip"}, InfoZip("-1"), nullptr, false},
        {"zip -6", {"zip"}, InfoZip("-6"), nullptr, true},
        {"zip -9", {"zip"}, InfoZip("-9"), nullptr, false},
        {"zip -9 then zipcloak",
         {"zip", "zipcloak", "python3"},
         InfoZipThenZipcloak("-9", "Cloak-42"),
         "Cloak-42",
         false},
        {"7-Zip -mx=1", {"7zz"}, SevenZip("-mx=1"), nullptr, false},
        {"7-Zip -mx=5", {"7zz"}, SevenZip("-mx=5"), nullptr, false},
        {"7-Zip -mx=9", {"7zz"}, SevenZip("-mx=9"), nullptr, false},
        {"7-Zip -mx=5 ZipCrypto",
         {"7zz"},
         SevenZip("-mx=5 -mem=ZipCrypto -pSeven-7"),
         "Seven-7",
         false},
        {"zipfile levels 0 to 9", {"python3"}, PythonZipfile(), nullptr, false},
    };
}

void PrintTo(const ToolCase& c, std::ostream* out) { *out << c.title; }

class ToolArchives : public ::testing::TestWithParam<ToolCase> {};

TEST_P(ToolArchives, ExtractAsTheSourceTree) {
    const ToolCase& c = GetParam();
    for (const std::string& tool : c.tools)
        if (!haveTool(tool)) GTEST_SKIP() << tool << " not available";
    Workspace ws;
    const std::string source = ws.root().file("src");
    WriteContentsTree(source, c.withLarge);
    ASSERT_EQ(runCommand(c.command(source, ws.archive)), 0);

    // The tool deflated, wrote only stored and deflated members, no data descriptor, and
    // encrypted every file when asked to.
    const std::vector<uint8_t> zip = readFile(ws.archive);
    const std::vector<CentralEntry> entries = CentralEntries(zip);
    ASSERT_FALSE(entries.empty());
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(),
                            [](const CentralEntry& e) { return e.method == 8; }));
    for (const CentralEntry& e : entries) {
        SCOPED_TRACE(e.name);
        EXPECT_TRUE(e.method == 0 || e.method == 8) << "method " << e.method;
        EXPECT_EQ(e.flags & kFlagDataDescriptor, 0);
        if (!IsFolder(e)) {
            EXPECT_EQ(IsEncrypted(e), c.password != nullptr);
        }
    }

    ASSERT_EQ(ws.extract(ZIPEX_KEEP_FOLDERS, c.password), ZR_OK);
    ExpectExtraction(ws.recorder, ws.out, ExpectedFromTree(entries, source, false));

    if (c.password == nullptr) return;
    Workspace wrong;
    writeArchive(wrong.archive, zip);
    const std::string password = PasswordThatFailsEveryCheck(zip, entries);
    EXPECT_EQ(wrong.extract(ZIPEX_KEEP_FOLDERS, password.c_str()), ZR_BAD_PASSWORD);
    ExpectExtraction(wrong.recorder, wrong.out, ExpectedFromTree(entries, source, true));
}

INSTANTIATE_TEST_SUITE_P(Deflate, ToolArchives, ::testing::ValuesIn(ToolCases()),
                         [](const ::testing::TestParamInfo<ToolCase>& info) {
                             return CaseName(info.param.title);
                         });

// ---------------------------------------------------------------------------------------------
// The legacy corpus: every archive whose members are all stored or deflated, with at least one
// deflated, extracts as Info-ZIP unzip extracts it.

bool OnlyStoredAndDeflated(const std::vector<CentralEntry>& entries) {
    const auto plain = [](const CentralEntry& e) {
        return (e.method == 0 || e.method == 8) &&
               (e.flags & (kFlagEncrypted | kFlagDataDescriptor)) == 0;
    };
    const auto deflated = [](const CentralEntry& e) { return e.method == 8; };
    return std::all_of(entries.begin(), entries.end(), plain) &&
           std::any_of(entries.begin(), entries.end(), deflated);
}

bool IsZipName(std::string name) {
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".zip") == 0;
}

TEST(DeflateCorpus, StoredAndDeflatedArchivesMatchUnzip) {
    if (!haveTool("unzip")) GTEST_SKIP() << "Info-ZIP unzip not available";
    const std::string corpus = ZIPEX_CORPUS_DIR;
    if (!folderExists(corpus)) GTEST_SKIP() << "legacy corpus not present";
    int compared = 0;
    for (const std::string& file : listFiles(corpus)) {
        const std::string archive = joinPath(corpus, file);
        if (!IsZipName(file) || !OnlyStoredAndDeflated(CentralEntries(readFile(archive)))) continue;
        SCOPED_TRACE(file);
        ++compared;
        TempDir tmp("zipex-corpus");
        const std::string theirs = tmp.file("theirs"), ours = tmp.file("ours");
        makeFolders(ours);
        ASSERT_EQ(runCommand("unzip -qq -o " + shellQuote(archive) + " -d " + shellQuote(theirs)),
                  0);
        EXPECT_EQ(
            ZIP_Decompress(archive.c_str(), ours.c_str(), nullptr, nullptr, ZIPEX_KEEP_FOLDERS),
            ZR_OK);
        ASSERT_EQ(listFiles(ours), listFiles(theirs));
        for (const std::string& f : listFiles(theirs))
            EXPECT_TRUE(SameBytes(readFile(joinPath(ours, f)), readFile(joinPath(theirs, f)))) << f;
    }
    if (compared == 0) GTEST_SKIP() << "no legacy archive holds only stored and deflated members";
}

}  // namespace
