// The decoders' small copy: every length up to and past the word moves, at every alignment,
// copies exactly its bytes and writes nothing before or after them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "stream/copy.h"

namespace {

TEST(CopyBytes, EveryLengthAndAlignmentCopiesExactlyItsBytes) {
    constexpr uint32_t Guard = 24;
    for (uint32_t n = 0; n <= 80; ++n) {
        for (uint32_t offset = 0; offset < 8; ++offset) {
            std::vector<uint8_t> source(n + 2 * Guard);
            for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7 + 1);
            std::vector<uint8_t> dest(n + 2 * Guard + 8, 0xEE);
            CopyBytes(dest.data() + Guard + offset, source.data() + Guard, n);
            for (size_t i = 0; i < dest.size(); ++i) {
                const bool inside = i >= Guard + offset && i < Guard + offset + n;
                const uint8_t expected = inside ? source[i - offset] : 0xEE;
                ASSERT_EQ(dest[i], expected) << "length " << n << ", offset " << offset
                                             << ", byte " << i;
            }
        }
    }
}

}  // namespace
