// The tool on ZIP64 archives: a member of 5 GB stored and one deflated, two members of 2.2 GB
// with a small one past 4 GB behind them, and 70,000 tiny members. The archives are written by the test
// support's sparse writer, which seeks over the members' zeros, so that they take almost no
// disk space; each is checked first against unzip -l and 7-Zip's listing. The big members are
// read without being written (-t, and -p into a pipe), and extracted once, into a temporary
// folder removed afterwards.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "process.h"
#include "tests/support/archive_builder.h"

namespace {

using zipex_test::SparseZip64Writer;
using zipex_test::Zip64MemberSpec;

constexpr int ResultBadArchive = 1;
const std::string SevenZipPath = ZIPEX_7Z_PATH;

constexpr uint64_t GiB = 1ull << 30;
constexpr uint64_t FiveGiB = 5 * GiB;
constexpr uint64_t TwoPointTwoGB = 2200000000ull;
constexpr int ManyMembers = 70000;

const std::string AfterContent = "the member behind five gigabytes\n";
const std::string SmallContent = "a small member past 4 GB\n";

std::string ManyName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "many/%05d.txt", i);
    return name;
}

Zip64MemberSpec Zeros(const std::string& name, uint64_t count) {
    Zip64MemberSpec m;
    m.name = name;
    m.zeros = count;
    return m;
}

Zip64MemberSpec Content(const std::string& name, const std::string& text) {
    Zip64MemberSpec m;
    m.name = name;
    m.data = zipex_test::bytesOf(text);
    return m;
}

// The archives, written once for the whole suite.
class Zip64Test : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        temp_ = new TempDir();
        five_ = temp_->file("five.zip");
        SparseZip64Writer five(five_);
        five.add(Zeros("zeros.bin", FiveGiB));
        five.add(Content("after.txt", AfterContent));
        five.finish();

        two_ = temp_->file("two.zip");
        SparseZip64Writer two(two_);
        two.add(Zeros("first.bin", TwoPointTwoGB));
        Zip64MemberSpec second = Zeros("second.bin", TwoPointTwoGB);
        second.dataDescriptor = true;
        two.add(second);
        // Sizes in a data descriptor of 8-byte sizes, behind a local header with a ZIP64 field.
        Zip64MemberSpec small = Content("small.txt", SmallContent);
        small.dataDescriptor = true;
        small.forceZip64 = true;
        two.add(small);
        two.finish();

        deflated_ = temp_->file("deflated.zip");
        SparseZip64Writer deflated(deflated_);
        Zip64MemberSpec inflates = Zeros("inflates.bin", FiveGiB);
        inflates.deflated = zipex_test::deflatedZeros(FiveGiB);
        deflated.add(inflates);
        deflated.finish();

        many_ = temp_->file("many.zip");
        SparseZip64Writer many(many_);
        for (int i = 0; i < ManyMembers; ++i) many.add(Content(ManyName(i), std::to_string(i)));
        many.finish();
    }

    static void TearDownTestSuite() {
        delete temp_;
        temp_ = nullptr;
    }

    void SetUp() override {
        if (!HaveProgram(UnzipPath)) GTEST_SKIP() << "unzip is needed";
    }

    ProcessResult Tool(std::vector<std::string> args) {
        args.insert(args.begin(), ToolPath);
        return RunProcess(args);
    }

    static TempDir* temp_;
    static std::string five_;
    static std::string two_;
    static std::string deflated_;
    static std::string many_;
};

TempDir* Zip64Test::temp_ = nullptr;
std::string Zip64Test::five_;
std::string Zip64Test::two_;
std::string Zip64Test::deflated_;
std::string Zip64Test::many_;

// 7-Zip's technical listing: each member's path and size.
std::map<std::string, uint64_t> SevenZipSizes(const std::string& archive) {
    ProcessResult run = RunProcess({SevenZipPath, "l", "-slt", archive});
    EXPECT_EQ(run.status, 0) << run.err;
    std::map<std::string, uint64_t> sizes;
    std::istringstream in(run.out);
    std::string path;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Path = ", 0) == 0) path = line.substr(7);
        if (line.rfind("Size = ", 0) == 0 && !path.empty()) {
            sizes[path] = std::stoull(line.substr(7));
            path.clear();
        }
    }
    return sizes;
}

// The fixtures are what they claim to be, as two other readers see them, and zipex -l prints
// exactly what unzip -l prints.
TEST_F(Zip64Test, ListingsAgreeWithUnzipAndSevenZip) {
    const std::map<std::string, std::map<std::string, uint64_t>> expected = {
        {five_, {{"zeros.bin", FiveGiB}, {"after.txt", AfterContent.size()}}},
        {deflated_, {{"inflates.bin", FiveGiB}}},
        {two_,
         {{"first.bin", TwoPointTwoGB},
          {"second.bin", TwoPointTwoGB},
          {"small.txt", SmallContent.size()}}},
    };
    for (const auto& [archive, sizes] : expected) {
        SCOPED_TRACE(archive);
        if (HaveProgram(SevenZipPath)) {
            // The first line of 7-Zip's listing is the archive itself.
            std::map<std::string, uint64_t> listed = SevenZipSizes(archive);
            listed.erase(archive);
            EXPECT_EQ(listed, sizes);
        }
    }
    for (const std::string& archive : {five_, deflated_, two_, many_}) {
        SCOPED_TRACE(archive);
        ProcessResult theirs = RunProcess({UnzipPath, "-l", archive});
        ASSERT_EQ(theirs.status, 0) << theirs.err;
        ProcessResult ours = Tool({"-l", archive});
        EXPECT_EQ(ours.status, 0) << ours.err;
        EXPECT_EQ(ours.out, theirs.out);
    }
    ProcessResult manyTotals = Tool({"-l", many_});
    EXPECT_TRUE(Contains(manyTotals.out, std::to_string(ManyMembers) + " files")) << manyTotals.err;
    if (HaveProgram(SevenZipPath)) {
        const std::map<std::string, uint64_t> listed = SevenZipSizes(many_);
        EXPECT_EQ(listed.count(ManyName(0)), 1u);
        EXPECT_GE(listed.size(), static_cast<size_t>(ManyMembers));
        EXPECT_EQ(listed.at(ManyName(ManyMembers - 1)), std::to_string(ManyMembers - 1).size());
    }
}

// -v gives the sizes in full too: member lines and the totals.
TEST_F(Zip64Test, VerboseListingShowsFullSizes) {
    ProcessResult run = Tool({"-v", two_});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, std::to_string(TwoPointTwoGB) + "  Stored " +
                                      std::to_string(TwoPointTwoGB)))
        << run.out;
    const uint64_t total = 2 * TwoPointTwoGB + SmallContent.size();
    EXPECT_TRUE(Contains(run.out, std::to_string(total) + "         " + std::to_string(total)))
        << run.out;
    ProcessResult theirs = RunProcess({UnzipPath, "-v", two_});
    ASSERT_EQ(theirs.status, 0);
    // unzip -v prints the same columns; zipex's lines are among unzip's.
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) {
        EXPECT_TRUE(Contains(theirs.out, line)) << line << "\n" << theirs.out;
    }
}

// -t decodes the 5 GB member and checks its CRC-32, and the member behind it, which starts
// past 5 GB.
TEST_F(Zip64Test, TestModeChecksTheWholeFiveGigabytes) {
    ProcessResult run = Tool({"-t", five_});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(Contains(run.out, "No errors detected")) << run.out;
    EXPECT_TRUE(Contains(run.out, "zeros.bin")) << run.out;
    EXPECT_TRUE(Contains(run.out, "after.txt")) << run.out;
}

// A deflated member of 5 GB: inflate counts its output in full, to the CRC-32 of 5 GB of zeros.
TEST_F(Zip64Test, TestModeInflatesFiveGigabytes) {
    ProcessResult run = Tool({"-t", deflated_});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(Contains(run.out, "No errors detected")) << run.out;
}

// -p gives all 5 GB of the member, and nothing else; the count is taken by wc from a pipe, so
// nothing is written to disk.
TEST_F(Zip64Test, PipeModeGivesEveryByte) {
    ProcessResult run = RunProcess(
        {"/bin/sh", "-c", "\"$0\" -p \"$1\" zeros.bin | wc -c", ToolPath, five_});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(std::stoull(run.out), FiveGiB);
    ProcessResult after = Tool({"-p", five_, "after.txt"});
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(after.out, AfterContent);
}

// Two members of 2.2 GB and one that starts past 4.4 GB, extracted once: the sizes in full, the
// ends of the big files, and the small member's content. The folder goes at the end of the test.
TEST_F(Zip64Test, ExtractsMembersOverAndPast4GB) {
    TempDir out;
    ProcessResult run = Tool({"-q", "-d", out.path(), two_});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    for (const char* name : {"first.bin", "second.bin"}) {
        SCOPED_TRACE(name);
        const fs::path path = fs::path(out.path()) / name;
        ASSERT_EQ(fs::file_size(path), TwoPointTwoGB);
        std::ifstream file(path, std::ios::binary);
        std::string tail(4096, 'x');
        file.seekg(static_cast<std::streamoff>(TwoPointTwoGB - tail.size()));
        file.read(&tail[0], static_cast<std::streamsize>(tail.size()));
        EXPECT_EQ(tail, std::string(tail.size(), '\0'));
    }
    EXPECT_EQ(ReadFile(fs::path(out.path()) / "small.txt"), SmallContent);
}

// 70,000 members: every one is tested, and the last ones, beyond 65,535, extract.
TEST_F(Zip64Test, MoreThan65535Members) {
    ProcessResult test = Tool({"-t", many_});
    EXPECT_EQ(test.status, 0) << test.err;
    EXPECT_TRUE(Contains(test.out, "No errors detected")) << test.out.substr(test.out.size() - 400);
    TempDir out;
    ProcessResult run = Tool({"-q", "-d", out.path(), many_, "many/6999?.txt"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Tree tree = ReadTree(out.path());
    EXPECT_EQ(tree.size(), 11u);  // the folder and ten files
    EXPECT_EQ(tree.at(ManyName(ManyMembers - 1)), std::to_string(ManyMembers - 1));
    EXPECT_EQ(tree.at(ManyName(69990)), "69990");
}

// The sequential scan, which the library and the DLL use, refuses ZIP64 archives as before.
TEST_F(Zip64Test, SequentialScanStillRefusesZip64) {
    for (const std::string& archive : {five_, many_}) {
        SCOPED_TRACE(archive);
        TempDir out;
        ProcessResult run = Tool({"--sequential", "-d", out.path(), archive});
        EXPECT_EQ(run.status, ResultBadArchive) << run.out << run.err;
        EXPECT_TRUE(Contains(run.err, "ZIP64")) << run.err;
        EXPECT_TRUE(fs::is_empty(out.path()));
    }
}

}  // namespace
