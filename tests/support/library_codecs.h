// Compressed members for the builder, made by the libraries that write each method: bzip2
// (libbz2), xz and LZMA (liblzma), zstd (libzstd). Native only.
#ifndef ZIPEX_TESTS_SUPPORT_LIBRARY_CODECS_H
#define ZIPEX_TESTS_SUPPORT_LIBRARY_CODECS_H

#include <cstdint>
#include <vector>

namespace zipex_test {

std::vector<uint8_t> Bzip2Compress(const std::vector<uint8_t>& data);
std::vector<uint8_t> XzCompress(const std::vector<uint8_t>& data);
// An xz stream of one block whose header asks the decoder for a dictionary of dictionary bytes.
// The data are compressed with a small dictionary, whose distances any larger one holds too,
// so that a stream asking for hundreds of MiB is made in little time and memory.
std::vector<uint8_t> XzCompressAskingFor(const std::vector<uint8_t>& data, uint32_t dictionary);
std::vector<uint8_t> ZstdCompress(const std::vector<uint8_t>& data);
// The ZIP LZMA layout: version, properties size, properties, then the raw LZMA stream ended by
// the end marker (the member needs general-purpose flag bit 1).
std::vector<uint8_t> LzmaZipCompress(const std::vector<uint8_t>& data);

}  // namespace zipex_test

#endif
