/*
 * Wraps zlib for checksums and for raw deflate streams held in memory. deflateRaw compresses in a
 * single call into a buffer sized beforehand, while inflateRaw, which cannot know the output size,
 * collects it chunk by chunk. Bad parameters throw in deflateRaw; a bad stream is an expected
 * outcome in inflateRaw and gives nullopt.
 */
#include "zlib_codec.h"

#include <stdexcept>

namespace zipex_test {

uint32_t crc32Of(const uint8_t* data, size_t size) {
    // This call returns zlib's starting value, 0, which is also the result for empty data. Passing
    // crc back in with each slice gives the same checksum as one call over the whole buffer.
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes the length as uInt: feed large buffers in slices.
    while (size > 0) {
        const uInt slice = size > 0x40000000u ? 0x40000000u : static_cast<uInt>(size);
        crc = crc32(crc, data, slice);
        data += slice;
        size -= slice;
    }
    return static_cast<uint32_t>(crc);
}

uint32_t crc32Of(const std::vector<uint8_t>& data) { return crc32Of(data.data(), data.size()); }

std::vector<uint8_t> deflateRaw(const std::vector<uint8_t>& data, int level, int strategy,
                                int windowBits, int memLevel) {
    z_stream zs{};
    // A negative window size asks zlib for a raw stream without header or trailer.
    if (deflateInit2(&zs, level, Z_DEFLATED, -windowBits, memLevel, strategy) != Z_OK) {
        throw std::runtime_error("deflateInit2 refused the parameters");
    }
    // deflateBound covers the worst case for these parameters, so one Z_FINISH call can complete
    // the stream; any result but Z_STREAM_END is therefore an error.
    std::vector<uint8_t> out(deflateBound(&zs, static_cast<uLong>(data.size())) + 16);
    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    const uLong produced = zs.total_out;
    // Runs before the check so that zlib's state is freed on the throwing path too.
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) {
        throw std::runtime_error("deflate did not finish the stream");
    }
    out.resize(produced);
    return out;
}

std::optional<std::vector<uint8_t>> inflateRaw(const std::vector<uint8_t>& stream,
                                               size_t* consumed) {
    z_stream zs{};
    // Raw streams do not state their window size; 15, the largest, reads streams made with any
    // smaller one.
    if (inflateInit2(&zs, -15) != Z_OK) {
        return std::nullopt;
    }
    std::vector<uint8_t> out;
    std::vector<uint8_t> chunk(1 << 16);
    zs.next_in = const_cast<Bytef*>(stream.data());
    zs.avail_in = static_cast<uInt>(stream.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = chunk.data();
        zs.avail_out = static_cast<uInt>(chunk.size());
        rc = inflate(&zs, Z_NO_FLUSH);
        // next_out now points just past the last byte written, so only the filled part of chunk is
        // copied. A full chunk with no input left goes round again, as zlib may still hold output.
        out.insert(out.end(), chunk.data(), zs.next_out);
        // Out of input and no progress: the stream is cut short.
        if (rc == Z_BUF_ERROR || (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0)) {
            rc = Z_DATA_ERROR;
        }
    }
    const uLong used = zs.total_in;
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) {
        return std::nullopt;
    }
    // Bytes behind the last block are left unread, and used tells where they begin. On failure
    // *consumed is not written.
    if (consumed != nullptr) {
        *consumed = used;
    }
    return out;
}

}  // namespace zipex_test
