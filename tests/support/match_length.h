// The length of the common start of two byte strings, for the match finders of the test
// encoders: eight bytes compared at once while they agree, the last few one by one.
#ifndef ZIPEX_TESTS_SUPPORT_MATCH_LENGTH_H
#define ZIPEX_TESTS_SUPPORT_MATCH_LENGTH_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zipex_test {

// How many bytes of a and b agree from the start, at most limit.
inline size_t matchLength(const uint8_t* a, const uint8_t* b, size_t limit) {
    size_t n = 0;
    for (; n + 8 <= limit; n += 8) {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) break;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

}  // namespace zipex_test

#endif
