// What the host sees of a member's output file: at every progress report the file holds every
// complete 4096-byte window the decoder has produced, and a write that fails is found where the
// output window's order puts it, before the host hears of anything that came after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "bit_writer.h"
#include "base/progress.h"
#include "harness.h"
#include "size_limit.h"
#include "zlib_codec.h"

using namespace zipex_test;

namespace {

constexpr uint32_t kWindow = 4096;
// Stored members move through the decoder 4096 bytes at a time.
constexpr uint32_t kStoredTransfer = 4096;

// Text of a few letters and spaces: deflate makes ordinary compressed blocks of it, never
// stored ones.
std::vector<uint8_t> Text(size_t size, uint32_t seed) {
    static const char kLetters[] = "etaoin shrdlu cmfwyp";
    std::vector<uint8_t> bytes(size);
    uint32_t state = seed * 2654435761u + 7;
    for (auto& b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(kLetters[(state >> 24) % (sizeof kLetters - 1)]);
    }
    return bytes;
}

MemberSpec Member(const std::string& name, std::vector<uint8_t> data, uint16_t method) {
    MemberSpec m;
    m.name = name;
    m.data = std::move(data);
    m.method = method;
    return m;
}

// One literal per byte: every step of the decoder produces exactly one byte.
MemberSpec LiteralsOnly(const std::string& name, size_t size) {
    MemberSpec m = Member(name, Text(size, 3), 8);
    m.rawCompressed = deflateRaw(m.data, 6, Z_HUFFMAN_ONLY);
    return m;
}

// What the host saw of one call: the result, every report, and the size of the first member's
// output file while the callback ran (-1 when there was none).
struct HostView {
    uint16_t result = 0xFFFF;
    Reports reports;
    std::vector<int64_t> sizes;
};

// Extracts ws's archive, noting the size of out/name at every report; the host answers the
// first report for which stopAt is true with 0xFFFF.
HostView ExtractWatching(Workspace& ws, const std::string& name,
                         const std::function<bool(const Report&)>& stopAt = nullptr) {
    HostView view;
    const std::string path = joinPath(ws.out, name);
    bool stopped = false;
    ws.recorder.during = [&] { view.sizes.push_back(fileSize(path)); };
    ws.recorder.stopAt = [&](const Report& r, size_t) {
        if (stopped || !stopAt || !stopAt(r)) return false;
        stopped = true;
        return true;
    };
    view.result = ws.extract();
    view.reports = ws.recorder.reports;
    ws.recorder.during = nullptr;
    ws.recorder.stopAt = nullptr;
    return view;
}

// ---------------------------------------------------------------------------------------------
// The file at each report.

struct FileCase {
    const char* title;
    MemberSpec member;
};

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.title; }

class FileAtEachReport : public ::testing::TestWithParam<FileCase> {};

// A progress report tells the host how many bytes are still to come; every complete window of
// the bytes before it is in the file. For a stored member the reports fall on window
// boundaries, so the file then holds exactly the bytes counted.
TEST_P(FileAtEachReport, HoldsEveryCompleteWindowProduced) {
    const MemberSpec& m = GetParam().member;
    const int64_t size = static_cast<int64_t>(m.data.size());
    Workspace ws;
    ArchiveBuilder b;
    b.add(m);
    ws.write(b);

    const HostView view = ExtractWatching(ws, m.name);
    ASSERT_EQ(view.result, ZR_OK);
    ASSERT_EQ(view.sizes.size(), view.reports.size());
    // One report per countdown run out, then the final report and the loop's.
    ASSERT_GE(view.reports.size(), 2u + static_cast<size_t>(size / ProgressInterval));
    const size_t final = view.reports.size() - 2;
    for (size_t i = 0; i < final; ++i) {
        const int64_t produced = size - static_cast<uint32_t>(view.reports[i].value1);
        EXPECT_EQ(view.sizes[i], produced / kWindow * kWindow) << "report " << i;
        if (m.method == 0) {
            EXPECT_EQ(view.sizes[i], produced) << "report " << i;
        }
    }
    EXPECT_EQ(view.reports[final], (Report{0, static_cast<int32_t>(size)}));
    EXPECT_EQ(view.sizes[final], size) << "the final report follows the final flush";
    EXPECT_EQ(readFile(joinPath(ws.out, m.name)), m.data);
}

INSTANTIATE_TEST_SUITE_P(
    Members, FileAtEachReport,
    ::testing::Values(FileCase{"stored", Member("big.bin", Text(200000, 1), 0)},
                      FileCase{"deflated", Member("big.txt", Text(200000, 2), 8)},
                      FileCase{"literals_only", LiteralsOnly("lit.txt", 100000)}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.title); });

#ifndef _WIN32
// ---------------------------------------------------------------------------------------------
// Where a failed write falls. The process's file size limit cuts the member's output short at
// a chosen byte, as a full disk would; a small member after it shows whether the run went on.

// A deflated member whose uncompressed size claims less than its data hold: the decoder makes
// claimed bytes and a little more, then finds the data bad.
MemberSpec ClaimsLess(const std::string& name, size_t size, uint32_t claimed) {
    MemberSpec m = Member(name, Text(size, 4), 8);
    m.uncompressedSize = claimed;
    return m;
}

// Deflate's stored blocks are counted whole before their bytes are read: a block of 65535
// bytes hands fifteen full windows to the output window between two reports.
MemberSpec LongStoredBlocks(const std::string& name, size_t size) {
    MemberSpec m = Member(name, Text(size, 5), 8);
    DeflateStream s;
    s.storedBlock(false, std::vector<uint8_t>(m.data.begin(), m.data.begin() + 65535));
    s.storedBlock(true, std::vector<uint8_t>(m.data.begin() + 65535, m.data.end()));
    m.rawCompressed = s.stream();
    return m;
}

// The progress reports of a member of size bytes whose decoder counts the given steps, from a
// countdown of ProgressInterval, before its final report.
Reports MidMemberReports(uint32_t size, const std::vector<uint32_t>& steps) {
    Reports reports;
    int64_t remaining = size;
    int64_t countdown = ProgressInterval;
    for (uint32_t produced : steps) {
        remaining -= produced;
        countdown -= produced;
        if (countdown > 0) continue;
        reports.push_back({static_cast<int32_t>(remaining), static_cast<int32_t>(size)});
        countdown = ProgressInterval;
    }
    return reports;
}

std::vector<uint32_t> EvenSteps(uint32_t size, uint32_t step) {
    std::vector<uint32_t> steps;
    for (uint32_t done = 0; done < size; done += step) steps.push_back(std::min(step, size - done));
    return steps;
}

// A progress value before the member's final report: bytes still to come.
bool IsMidMemberReport(const Report& r) { return r.value1 > 0; }

// A HostView as the numbers a child process hands back, and back again.
std::vector<int64_t> Encode(const HostView& view) {
    std::vector<int64_t> numbers{view.result};
    for (size_t i = 0; i < view.reports.size(); ++i) {
        numbers.push_back(view.reports[i].value1);
        numbers.push_back(view.reports[i].value2);
        numbers.push_back(view.sizes[i]);
    }
    return numbers;
}

HostView Decode(const std::vector<int64_t>& numbers) {
    HostView view;
    if (numbers.empty()) return view;
    view.result = static_cast<uint16_t>(numbers[0]);
    for (size_t i = 1; i + 2 < numbers.size(); i += 3) {
        view.reports.push_back(
            {static_cast<int32_t>(numbers[i]), static_cast<int32_t>(numbers[i + 1])});
        view.sizes.push_back(numbers[i + 2]);
    }
    return view;
}

enum class Stop { Never, AtFirstMidMemberReport };

struct FailureCase {
    const char* title;
    MemberSpec member;
    std::vector<uint32_t> steps;  // what the decoder counts, for its progress reports
    uint64_t limit;               // bytes any file may hold
    Stop stop;
    size_t reportsSeen;           // progress reports the host gets before the final one
    int32_t event;                // the loop's report for the member
    uint16_t result;
    bool laterMemberWritten;
    // false when a report comes before the bytes it counts (deflate's stored blocks)
    bool fileFollowsReports = true;
};

std::vector<FailureCase> FailureCases() {
    const uint32_t big = 200000;
    const uint32_t literals = 100000;
    const MemberSpec stored = Member("big.bin", Text(big, 1), 0);
    const std::vector<uint32_t> storedSteps = EvenSteps(big, kStoredTransfer);
    const std::vector<uint32_t> literalSteps = EvenSteps(literals, 1);
    return {
        {"nothing fails below a limit above the member", stored, storedSteps, 2 * big,
         Stop::Never, 6, ZN_MEMBER_DONE, ZR_OK, true},
        {"stored: the third window, inside the first batch", stored, storedSteps, 2 * kWindow,
         Stop::Never, 0, ZN_MEMBER_DONE, ZR_WRITE_FAILED, false},
        {"stored: the last window before a report, at a batch's end", stored, storedSteps,
         7 * kWindow, Stop::Never, 0, ZN_MEMBER_DONE, ZR_WRITE_FAILED, false},
        {"stored: inside the batch after a report", stored, storedSteps, 10 * kWindow,
         Stop::Never, 1, ZN_MEMBER_DONE, ZR_WRITE_FAILED, false},
        {"stored: the partial window at the final flush", stored, storedSteps, 48 * kWindow,
         Stop::Never, 6, ZN_MEMBER_DONE, ZR_WRITE_FAILED, false},
        {"deflated: fifteen windows of one stored block", LongStoredBlocks("big.bin", 100000),
         {65535, 100000 - 65535}, 2 * kWindow, Stop::Never, 1, ZN_MEMBER_DONE, ZR_WRITE_FAILED,
         false, false},
        {"deflated: full windows made before bad data", ClaimsLess("big.bin", 30000, 20000), {},
         2 * kWindow, Stop::Never, 0, ZN_MEMBER_DONE, ZR_WRITE_FAILED, false},
        {"deflated: the partial window after bad data", ClaimsLess("big.bin", 30000, 20000), {},
         4 * kWindow, Stop::Never, 0, ZN_BAD_DATA, ZR_BAD_DATA, true},
        {"deflated: a window made before a stop request", LiteralsOnly("big.bin", literals),
         literalSteps, 6 * kWindow, Stop::AtFirstMidMemberReport, 0, ZN_MEMBER_DONE,
         ZR_WRITE_FAILED, false},
        {"deflated: the partial window after a stop request", LiteralsOnly("big.bin", literals),
         literalSteps, 7 * kWindow, Stop::AtFirstMidMemberReport, 1, ZN_MEMBER_DONE, ZR_ABORTED,
         false},
    };
}

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.title; }

class WriteFailurePoint : public ::testing::TestWithParam<FailureCase> {};

// The host sees the reports the output window's order allows and no more: none after the
// failed write, whatever the decoder did after it; a failure that stops the run ends it with
// its member's ZN_MEMBER_DONE and deletes its output.
TEST_P(WriteFailurePoint, OutcomeAsIfEachWindowWereWrittenWhenFull) {
    const FailureCase& c = GetParam();
    const uint32_t size = c.member.uncompressedSize.value_or(
        static_cast<uint32_t>(c.member.data.size()));
    Workspace ws;
    ArchiveBuilder b;
    b.add(c.member).add(Stored("later.txt", "later"));
    ws.write(b);

    const auto numbers = RunWithFileSizeLimit(c.limit, [&] {
        const auto stopAt = c.stop == Stop::Never ? std::function<bool(const Report&)>()
                                                  : IsMidMemberReport;
        return Encode(ExtractWatching(ws, c.member.name, stopAt));
    });
    ASSERT_TRUE(numbers.has_value()) << "the child did not finish";
    const HostView view = Decode(*numbers);

    Reports expected = MidMemberReports(size, c.steps);
    ASSERT_LE(c.reportsSeen, expected.size());
    expected.resize(c.reportsSeen);
    expected.push_back({0, static_cast<int32_t>(size)});
    expected.push_back({c.event, -1});
    if (c.laterMemberWritten) expected = Concat({expected, Done(5)});
    EXPECT_EQ(view.result, c.result);
    EXPECT_EQ(view.reports, expected);
    const std::vector<std::string> files =
        c.laterMemberWritten ? (c.result == ZR_OK ? std::vector<std::string>{"big.bin", "later.txt"}
                                                  : std::vector<std::string>{"later.txt"})
                             : std::vector<std::string>{};
    EXPECT_EQ(listEntries(ws.out), files);
    if (!c.fileFollowsReports) return;
    for (size_t i = 0; i < c.reportsSeen && i < view.reports.size(); ++i) {
        const int64_t produced = size - static_cast<uint32_t>(view.reports[i].value1);
        EXPECT_EQ(view.sizes[i], produced / kWindow * kWindow) << "report " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Points, WriteFailurePoint, ::testing::ValuesIn(FailureCases()),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return CaseName(info.param.title); });
#endif

}  // namespace
