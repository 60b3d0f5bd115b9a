// The legacy archives beside the project, made by old compressors: every one extracts with
// result 0, each member equal to its plain file (where the corpus has one; otherwise the
// CRC-32 check stands for it).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"

using namespace zipex_test;

namespace {

// One archive and the members it must extract to, listed in the order listFiles returns them,
// since the test compares the two lists as they stand.
struct CorpusCase {
    const char* archive;
    std::vector<std::pair<std::string, std::string>> members;  // name, plain file or ""
};

// GoogleTest finds this overload by argument-dependent lookup and names the case by its archive.
void PrintTo(const CorpusCase& c, std::ostream* out) { *out << c.archive; }

const std::vector<std::pair<std::string, std::string>> kTestData = {
    {"TESTDAT1.TXT", "TESTDAT1.TXT"},
    {"TESTDAT2.TXT", "TESTDAT2.TXT"},
    {"TESTDAT3.TXT", "TESTDAT3.TXT"},
};

class LegacyArchives : public ::testing::TestWithParam<CorpusCase> {};

// A missing archive skips the case.
TEST_P(LegacyArchives, ExtractsWithResult0) {
    const CorpusCase& c = GetParam();
    const std::optional<std::string> archive = corpusFile(c.archive);
    if (!archive) GTEST_SKIP() << "legacy corpus not present";
    TempDir out("zipex-corpus");
    // EXPECT rather than ASSERT, so after a wrong result the files are still compared.
    EXPECT_EQ(ZIP_Decompress(archive->c_str(), out.path().c_str(), nullptr, nullptr, 0), ZR_OK);
    std::vector<std::string> names;
    for (const auto& [name, plain] : c.members) {
        names.push_back(name);
        // The name is already recorded, so a member without a plain file must still appear in the
        // final listing.
        if (plain.empty()) continue;
        const std::optional<std::string> expected = corpusFile(plain);
        // With the archive present, a missing plain file is a failure, not a skip; stopping here
        // also keeps the dereference below valid.
        ASSERT_TRUE(expected) << plain;
        EXPECT_EQ(readFile(joinPath(out.path(), name)), readFile(*expected)) << name;
    }
    // Equality of the whole lists also catches files that no member accounts for.
    EXPECT_EQ(listFiles(out.path()), names);
}

INSTANTIATE_TEST_SUITE_P(
    Extract, LegacyArchives,
    ::testing::Values(CorpusCase{"HWSHRINK.ZIP", kTestData}, CorpusCase{"HWREDUCE.ZIP", kTestData},
                      CorpusCase{"HWIMPODE.ZIP", kTestData},
                      CorpusCase{"first-shrink.zip", {{"FIRST.TXT", "first.txt"}}},
                      CorpusCase{"first-reduce.zip", {{"first.txt", "first.txt"}}},
                      CorpusCase{"first-implode.zip", {{"first.txt", "first.txt"}}},
                      CorpusCase{"example-s.zip", {{"S.BIN", ""}}},
                      CorpusCase{"example-r.zip", {{"R.BIN", ""}}},
                      CorpusCase{"example-i.zip", {{"I.BIN", ""}}}),
    [](const ::testing::TestParamInfo<CorpusCase>& info) { return CaseName(info.param.archive); });

}  // namespace
