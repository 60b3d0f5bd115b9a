/*
 * Compresses byte vectors through the one-shot buffer calls of libbz2, liblzma and libzstd. Each
 * function makes an output buffer with room to spare, has the library report how much it wrote and
 * cuts the buffer to that length; a failed compression throws std::runtime_error. The functions
 * share no state. Two do more than wrap a call: one rewrites the block header of a finished xz
 * stream, the other puts a short head and the LZMA properties in front of a raw stream.
 */
#include "library_codecs.h"

#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>

#include <cstdlib>
#include <stdexcept>

namespace zipex_test {

std::vector<uint8_t> Bzip2Compress(const std::vector<uint8_t>& data) {
    // Room for data that do not compress, one percent and 600 bytes over the input: 1000 bytes get
    // 1000 + 10 + 600 = 1610.
    std::vector<uint8_t> out(data.size() + data.size() / 100 + 600);
    unsigned length = static_cast<unsigned>(out.size());
    // The call takes a non-const source, hence a copy; the zero added to it is not counted in the
    // length passed.
    std::vector<uint8_t> in = data;
    in.push_back(0);  // libbz2 refuses a null source, even of no bytes
    if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &length,
                                 reinterpret_cast<char*>(in.data()),
                                 static_cast<unsigned>(data.size()), 9, 0, 0) != BZ_OK) {
        throw std::runtime_error("bzip2 compression failed");
    }
    out.resize(length);
    return out;
}

std::vector<uint8_t> XzCompress(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out(lzma_stream_buffer_bound(data.size()));
    size_t length = 0;
    if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, data.data(), data.size(),
                                out.data(), &length, out.size()) != LZMA_OK) {
        throw std::runtime_error("xz compression failed");
    }
    out.resize(length);
    return out;
}

std::vector<uint8_t> XzCompressAskingFor(const std::vector<uint8_t>& data, uint32_t dictionary) {
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 0);
    // Matches reach back at most 1 MiB, so a smaller dictionary value could leave distances the
    // decoder cannot resolve.
    options.dict_size = 1u << 20;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::vector<uint8_t> out(lzma_stream_buffer_bound(data.size()));
    size_t length = 0;
    if (lzma_stream_buffer_encode(const_cast<lzma_filter*>(filters), LZMA_CHECK_CRC32, nullptr,
                                  data.data(), data.size(), out.data(), &length,
                                  out.size()) != LZMA_OK) {
        throw std::runtime_error("xz compression failed");
    }
    out.resize(length);
    // The block header behind the stream header, written again with the dictionary asked for:
    // LZMA2 keeps its size in one byte of the filter's properties, so the header keeps its size.
    uint8_t* header = out.data() + LZMA_STREAM_HEADER_SIZE;
    lzma_filter found[LZMA_FILTERS_MAX + 1];
    lzma_block block = {};
    block.version = 0;
    block.check = LZMA_CHECK_CRC32;
    block.filters = found;
    // The decoder needs the header size beforehand; the first byte gives it as (byte + 1) * 4, so
    // 2 means 12 bytes.
    block.header_size = lzma_block_header_size_decode(header[0]);
    if (lzma_block_header_decode(&block, nullptr, header) != LZMA_OK) {
        throw std::runtime_error("xz block header unreadable");
    }
    static_cast<lzma_options_lzma*>(found[0].options)->dict_size = dictionary;
    // Encoding also renews the header's CRC32. The property byte holds only certain sizes and is
    // rounded up: 100 MiB becomes 128 MiB.
    const lzma_ret encoded = lzma_block_header_encode(&block, header);
    // The decoder allocated these options with malloc, as no allocator was given. They are freed
    // before the result is checked, so the throw leaks nothing.
    for (size_t i = 0; found[i].id != LZMA_VLI_UNKNOWN; ++i) free(found[i].options);
    if (encoded != LZMA_OK) throw std::runtime_error("xz block header not written");
    return out;
}

std::vector<uint8_t> ZstdCompress(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out(ZSTD_compressBound(data.size()));
    const size_t length = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
    // The returned size_t is either a length or an error code, so it must be tested before it
    // sizes the vector.
    if (ZSTD_isError(length)) throw std::runtime_error("zstd compression failed");
    out.resize(length);
    return out;
}

std::vector<uint8_t> LzmaZipCompress(const std::vector<uint8_t>& data) {
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    options.dict_size = 1u << 20;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options},
                                   {LZMA_VLI_UNKNOWN, nullptr}};
    uint32_t propertiesSize = 0;
    lzma_properties_size(&propertiesSize, filters);
    std::vector<uint8_t> out = {0x10, 0x02, static_cast<uint8_t>(propertiesSize), 0};
    out.resize(out.size() + propertiesSize);
    lzma_properties_encode(filters, out.data() + 4);
    const size_t start = out.size();
    out.resize(start + data.size() + data.size() / 2 + 4096);
    // The encoder writes from position on and moves it to the end of the stream. With five
    // property bytes it starts at 4 + 5 = 9.
    size_t position = start;
    if (lzma_raw_buffer_encode(filters, nullptr, data.data(), data.size(), out.data(), &position,
                               out.size()) != LZMA_OK) {
        throw std::runtime_error("LZMA compression failed");
    }
    out.resize(position);
    return out;
}

}  // namespace zipex_test
