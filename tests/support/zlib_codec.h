// CRC-32 and raw deflate streams (RFC 1951, no zlib or gzip wrapper) made with zlib, so that
// tests can build members and inflate fixtures at every compression level and strategy.
#ifndef ZIPEX_TESTS_SUPPORT_ZLIB_CODEC_H
#define ZIPEX_TESTS_SUPPORT_ZLIB_CODEC_H

#include <zlib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace zipex_test {

// The CRC-32 that ZIP headers carry (already complemented).
uint32_t crc32Of(const uint8_t* data, size_t size);
uint32_t crc32Of(const std::vector<uint8_t>& data);

// Every strategy zlib's deflate offers; with levels 0 to 9 they give stored, fixed and dynamic
// blocks of many shapes.
constexpr std::array<int, 5> kDeflateStrategies = {Z_DEFAULT_STRATEGY, Z_FILTERED,
                                                   Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};

// A complete raw deflate stream of data. level 0-9 (or Z_DEFAULT_COMPRESSION), windowBits 9-15,
// memLevel 1-9. Throws std::runtime_error when zlib refuses the parameters.
std::vector<uint8_t> deflateRaw(const std::vector<uint8_t>& data, int level = 6,
                                int strategy = Z_DEFAULT_STRATEGY, int windowBits = 15,
                                int memLevel = 8);

// Inflates one raw deflate stream. nullopt when the stream is invalid or ends before its last
// block; *consumed (when given) receives the number of input bytes the stream used.
std::optional<std::vector<uint8_t>> inflateRaw(const std::vector<uint8_t>& stream,
                                               size_t* consumed = nullptr);

}  // namespace zipex_test

#endif
