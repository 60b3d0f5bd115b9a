// Compressed members for the builder, made by the libraries that write each method: bzip2
// (libbz2), xz and LZMA (liblzma), zstd (libzstd). Native only.
#ifndef ZIPEX_TESTS_SUPPORT_LIBRARY_CODECS_H
#define ZIPEX_TESTS_SUPPORT_LIBRARY_CODECS_H

#include <cstdint>
#include <vector>

namespace zipex_test {

std::vector<uint8_t> Bzip2Compress(const std::vector<uint8_t>& data);
std::vector<uint8_t> XzCompress(const std::vector<uint8_t>& data);
std::vector<uint8_t> ZstdCompress(const std::vector<uint8_t>& data);
// The ZIP LZMA layout: version, properties size, properties, then the raw LZMA stream ended by
// the end marker (the member needs general-purpose flag bit 1).
std::vector<uint8_t> LzmaZipCompress(const std::vector<uint8_t>& data);

}  // namespace zipex_test

#endif
