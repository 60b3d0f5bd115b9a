// A small Deflate64 encoder (method 9) for test members: one fixed-code block, each match the
// longest found at a handful of distances (runs, short periods, and distances past 32 KiB).
// No packaged library writes Deflate64; this one lets the tests make members of any content.
#ifndef ZIPEX_TESTS_SUPPORT_DEFLATE64_ENCODER_H
#define ZIPEX_TESTS_SUPPORT_DEFLATE64_ENCODER_H

#include <cstdint>
#include <vector>

namespace zipex_test {

// The raw Deflate64 stream of data; throws std::logic_error if the stream would not decode to
// data.
std::vector<uint8_t> Deflate64Compress(const std::vector<uint8_t>& data);

}  // namespace zipex_test

#endif
