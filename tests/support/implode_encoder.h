// An imploding compressor (ZIP method 6) for tests: a greedy sliding-dictionary match finder
// whose literals, match lengths and high distance bits are coded with Shannon-Fano trees sent
// at the start of the data.
//
// Two general-purpose flag bits choose the variant: bit 1, an 8 KiB window with 7 low distance
// bits (else 4 KiB with 6); bit 2, a literal tree and a minimum match length of 3 (else
// literals are 8 plain bits and the minimum match length is 2). Every tree gives all of its
// symbols (256 literals, 64 length codes, 64 high distance values) a code of 1 to 16 bits,
// the lengths chosen from the symbols' frequencies so that they form a complete code.
#ifndef ZIPEX_TESTS_SUPPORT_IMPLODE_ENCODER_H
#define ZIPEX_TESTS_SUPPORT_IMPLODE_ENCODER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zipex_test {

// The general-purpose flag bits of a member imploded with these options.
uint16_t implodeFlags(bool bigWindow, bool literalTree);

// What one implode run sent, for tests that must know the stream exercises a feature.
struct ImplodeStats {
    size_t literals = 0;
    size_t matches = 0;
    size_t extendedLengths = 0;  // matches sent as length code 63 and an extra byte
    size_t shortestMatches = 0;  // matches of the minimum length (length code 0)
    unsigned longestMatch = 0;
    unsigned farthestDistance = 0;
};

// The compressed data of an imploded member holding data: the tree descriptions, then the
// literals and matches. Only the descriptions for empty data.
std::vector<uint8_t> implode(const std::vector<uint8_t>& data, bool bigWindow, bool literalTree,
                             ImplodeStats* stats = nullptr);

}  // namespace zipex_test

#endif
