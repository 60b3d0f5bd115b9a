// The Cmpr column of -v over sizes of every range: unzip's figures where unzip's own
// arithmetic holds them (the ordinary rows and the growth rows were read off unzip -v), its
// largest figure where a member grew further, and no overflow for ZIP64 sizes near 2^64.
#include "cli/list_ratio.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct RatioCase {
    uint64_t size;
    uint64_t compressed;
    const char* shown;
};

constexpr uint64_t Top = UINT64_MAX;

const RatioCase RatioCases[] = {
    // Ordinary members, rounded at the half.
    {1000, 720, "28%"},
    {3, 4, "-33%"},
    {1000, 995, "1%"},
    {1000, 1004, "-0%"},
    {2000000, 1000000, "50%"},
    {1, 2, "100%"},  // twice its size: -100% rounded, shown without the sign
    // Either size 0.
    {0, 0, "0%"},
    {0, 5, "0%"},
    {5, 0, "100%"},
    {0xFFFFFFFF, 0, "100%"},
    // Grown far beyond the size, as unzip -v shows it.
    {1, 3, "-200%"},
    {1, 1000000, "-99999900%"},
    {10, 1000000, "-9999900%"},
    {3000000, 0xFFFFFFFF, "-143066%"},
    {2000001, 0xFFFFFFFF, "-214648%"},
    {0xFFFFFFFF, 0xFFFFFFFF, "0%"},
    // Beyond what unzip's count holds: its largest figure, which unzip itself shows for 1
    // byte in 2^28 + 1 (and wraps round to "101%" for 100 bytes in 4 GiB - 1).
    {1, (1ull << 28) + 1, "-214748365%"},
    {100, 0xFFFFFFFF, "-214748365%"},
    // ZIP64 sizes.
    {1, Top, "-214748365%"},
    {2000000, Top, "-214748365%"},
    {2000001, Top, "-214748365%"},
    {Top, 0, "100%"},
    {Top, 1, "100%"},
    {Top, Top, "0%"},
    {Top, 1ull << 63, "50%"},
    {1ull << 63, Top, "100%"},  // grown to twice its size, as {1, 2}
    {5ull << 30, 5ull << 30, "0%"},
};

TEST(ListRatioTest, EveryRangeOfSizes) {
    for (const RatioCase& c : RatioCases) {
        EXPECT_EQ(ListedRatio(c.size, c.compressed), c.shown)
            << "size " << c.size << ", compressed " << c.compressed;
    }
}

}  // namespace
