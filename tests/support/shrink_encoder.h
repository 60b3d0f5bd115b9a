// A shrinking compressor (ZIP method 1) for tests: dynamic LZW with codes of 9 to 13 bits,
// packed least significant bit first.
//
// Code 256 is the control code and is followed by a sub-code at the same width: 1 widens every
// later code by one bit, 2 clears the dictionary partly (every entry that is the prefix of no
// other entry becomes free, and new entries take the lowest free codes again). The encoder is a
// greedy LZW: it widens the codes as soon as a code it must send no longer fits, and clears
// partly once all 8192 codes are in use, so long inputs fill and clear the dictionary many times.
// The clearing is sent before the decoder would read a code with its dictionary full, and never
// frees the code sent just before it (while full, an entry that would be freed is sent as its
// prefix and its last byte), so that Info-ZIP unzip reads every stream.
#ifndef ZIPEX_TESTS_SUPPORT_SHRINK_ENCODER_H
#define ZIPEX_TESTS_SUPPORT_SHRINK_ENCODER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zipex_test {

// What one shrink run sent, for tests that must know the stream exercises a feature.
struct ShrinkStats {
    size_t codes = 0;               // string codes, control sequences not counted
    unsigned widthIncreases = 0;    // 256,1 sequences
    unsigned maxWidth = 9;          // the widest code sent
    unsigned partialClears = 0;     // 256,2 sequences
    size_t codesNotYetDefined = 0;  // codes equal to the code the decoder defines next
};

// The compressed data of a shrunk member holding data; empty for empty data.
std::vector<uint8_t> shrink(const std::vector<uint8_t>& data, ShrinkStats* stats = nullptr);

}  // namespace zipex_test

#endif
