// The end sequence every decoder shares, on real files: which status a member ends with when
// the output's last writes fail after the decoder's own outcome.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "base/context.h"
#include "decoders/member_run.h"
#include "stream/crc.h"
#include "stream/input.h"
#include "stream/output.h"
#include "tests/decoders/decoder_fixture.h"
#include "tests/stream/context_files.h"
#include "tests/support/test_files.h"

namespace {

using zipex_test::ArchiveOnDisk;
using zipex_test::OutputFile;
using zipex_test::OutputOnDisk;
using zipex_test::patternBytes;
using zipex_test::TempDir;

struct FinishCase {
    const char* title;
    uint32_t staged;  // bytes the decoder put before it stopped
    ZipStatus decoderStatus;
    OutputFile output;
    ZipStatus expected;
};

void PrintTo(const FinishCase& c, std::ostream* out) { *out << c.title; }

// The full windows among the staged bytes were complete before the decoder's outcome, so their
// failed write comes first; the partial window is flushed after it, and then the decoder's
// outcome is the first failure.
const FinishCase kFinishCases[] = {
    {"full windows fail before bad data", 2 * 4096 + 10, ZS_BAD_DATA, OutputFile::RefusesWrites,
     ZS_WRITE_FAILED},
    {"full windows fail before a read failure", 3 * 4096, ZS_READ_FAILED,
     OutputFile::RefusesWrites, ZS_WRITE_FAILED},
    {"partial window fails after bad data", 10, ZS_BAD_DATA, OutputFile::RefusesWrites,
     ZS_BAD_DATA},
    {"partial window fails after a stop request", 4095, ZS_ABORTED, OutputFile::RefusesWrites,
     ZS_ABORTED},
    {"partial window fails after a good decode", 10, ZS_OK, OutputFile::RefusesWrites,
     ZS_WRITE_FAILED},
    {"nothing staged, nothing written", 0, ZS_OK, OutputFile::RefusesWrites, ZS_OK},
    {"written windows keep bad data", 2 * 4096 + 10, ZS_BAD_DATA, OutputFile::Writable,
     ZS_BAD_DATA},
    {"written windows and a good decode", 5 * 4096 + 1, ZS_OK, OutputFile::Writable, ZS_OK},
};

class DecoderFinishCase : public ::testing::TestWithParam<FinishCase> {
protected:
    void SetUp() override { zipContext.crc = 0xFFFFFFFF; }
    TempDir dir_;
};

TEST_P(DecoderFinishCase, RanksTheWritesAgainstTheDecodersOutcome) {
    const FinishCase& c = GetParam();
    const std::vector<uint8_t> data = patternBytes(c.staged, c.staged);
    ArchiveOnDisk archive(dir_, patternBytes(5000, 1), zipex_test::kPrefix);
    ASSERT_TRUE(archive.ok());
    ASSERT_EQ(InputStart(100), ZS_OK);

    OutputOnDisk output(dir_, c.output);
    ASSERT_TRUE(output.ok());
    OutputReset();
    ASSERT_EQ(OutputPutBytesSlow(data.data(), c.staged), ZS_OK);

    EXPECT_EQ(DecoderFinish(c.decoderStatus), c.expected);
    // Whatever failed, the input was given back: the archive stands where the member began.
    EXPECT_EQ(archive.position(), static_cast<int64_t>(zipex_test::kPrefix));
    EXPECT_EQ(zipContext.outPtr, 0u);
    EXPECT_EQ(zipContext.crc, CrcUpdate(data.data(), c.staged, 0xFFFFFFFF))
        << "every staged byte is in the CRC";
    const std::vector<uint8_t> written = output.contents();
    if (c.output == OutputFile::Writable) {
        EXPECT_EQ(written, data);
    } else {
        EXPECT_EQ(std::string(written.begin(), written.end()), "present");
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, DecoderFinishCase, ::testing::ValuesIn(kFinishCases),
                         [](const ::testing::TestParamInfo<FinishCase>& info) {
                             std::string name;
                             for (const char* p = info.param.title; *p != '\0'; ++p) {
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

}  // namespace
