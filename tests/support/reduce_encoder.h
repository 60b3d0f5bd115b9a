// A reducing compressor (ZIP methods 2 to 5, compression factors 1 to 4) for tests. Matches
// become DLE (144) V [extra length] distance-byte sequences, a literal DLE becomes DLE 0; the
// intermediate bytes are then coded with follower sets: for each byte value up to 32 of the
// bytes that most often follow it, picked by index (one bit for a set of one byte), others
// announced by a 1 bit and sent as 8 plain bits.
//
// No tool at hand decodes reduced members, so this encoder is proven only by the round trips
// through zipex and, independently, by the reduced archives of the legacy corpus.
#ifndef ZIPEX_TESTS_SUPPORT_REDUCE_ENCODER_H
#define ZIPEX_TESTS_SUPPORT_REDUCE_ENCODER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zipex_test {

// What one reduce run sent, for tests that must know the stream exercises a feature.
struct ReduceStats {
    size_t matches = 0;
    size_t longLengths = 0;    // matches whose length needed the extra byte
    size_t literalDles = 0;    // DLE sent as DLE 0
    size_t longestMatch = 0;
    size_t farthestDistance = 0;
    size_t indexedBytes = 0;   // intermediate bytes picked from a follower set
};

// factor: 1 to 4 (the method less one).
std::vector<uint8_t> reduce(const std::vector<uint8_t>& data, unsigned factor,
                            ReduceStats* stats = nullptr);

}  // namespace zipex_test

#endif
