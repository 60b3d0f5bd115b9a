/*
 * Writes the input as one final fixed-code block, greedily taking the longest match at the
 * candidate distances, or a literal when none reaches 3 bytes. DeflateStream rebuilds the output
 * along the way, and that copy must equal the input before the stream is returned. Empty input
 * yields just the header and the end-of-block symbol.
 */
#include "deflate64_encoder.h"

#include <stdexcept>

#include "bit_writer.h"

namespace zipex_test {

namespace {

// The distances tried at each position: runs, short periods, and the far reach of the window.
constexpr unsigned kCandidateDistances[] = {1, 2, 3, 4, 7, 8, 16, 200, 1400, 40000, 65536};
constexpr size_t kLongestMatch = 3 + 65535;

// The distance must be from 1 to at, or the index would wrap below zero. A match may overlap its
// source, as runs at distance 1 do.
size_t MatchLength(const std::vector<uint8_t>& data, size_t at, size_t distance) {
    size_t length = 0;
    while (at + length < data.size() && length < kLongestMatch &&
           data[at + length] == data[at + length - distance]) {
        ++length;
    }
    return length;
}

}  // namespace

std::vector<uint8_t> Deflate64Compress(const std::vector<uint8_t>& data) {
    DeflateStream s;
    s.useDeflate64();
    s.fixedBlock(true);
    size_t at = 0;
    while (at < data.size()) {
        size_t best = 0;
        unsigned bestDistance = 0;
        for (const unsigned distance : kCandidateDistances) {
            // The distances ascend, so the rest would also reach before the start of data.
            if (distance > at) break;
            const size_t length = MatchLength(data, at, distance);
            if (length > best) {
                best = length;
                bestDistance = distance;
            }
        }
        if (best >= 3) {
            s.match(static_cast<unsigned>(best), bestDistance);
            at += best;
        } else {
            s.literal(data[at++]);
        }
    }
    s.endOfBlock();
    if (s.expected() != data) throw std::logic_error("the Deflate64 stream decodes otherwise");
    return s.stream();
}

}  // namespace zipex_test
