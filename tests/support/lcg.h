// A small deterministic generator for test contents: the same seed gives the same bytes on
// every platform.
#ifndef ZIPEX_TESTS_SUPPORT_LCG_H
#define ZIPEX_TESTS_SUPPORT_LCG_H

#include <cstdint>

namespace zipex_test {

struct Lcg {
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    uint32_t below(uint32_t n) { return next() % n; }
};

}  // namespace zipex_test

#endif
