// Copies of a few bytes, which dominate the decoders' back-references: done inline in words,
// where a call to the library's copy would cost more than the copy itself.
#ifndef ZIPEX_STREAM_COPY_H
#define ZIPEX_STREAM_COPY_H

#include <cstdint>
#include <cstring>

// Copies n bytes between ranges that do not overlap, writing nothing beyond dst + n. Up to 32
// bytes take two word moves of the widest size that fits, the second ending at the last byte:
// where they overlap they write the same bytes twice, which is harmless as the ranges are
// apart. So a copy costs the same few instructions whatever its length.
inline void CopyBytes(uint8_t* dst, const uint8_t* src, uint32_t n) {
    uint8_t head[16];
    uint8_t tail[16];
    if (n > 32) {
        std::memcpy(dst, src, n);
    } else if (n >= 16) {
        std::memcpy(head, src, 16);
        std::memcpy(tail, src + n - 16, 16);
        std::memcpy(dst, head, 16);
        std::memcpy(dst + n - 16, tail, 16);
    } else if (n >= 8) {
        std::memcpy(head, src, 8);
        std::memcpy(tail, src + n - 8, 8);
        std::memcpy(dst, head, 8);
        std::memcpy(dst + n - 8, tail, 8);
    } else if (n >= 4) {
        std::memcpy(head, src, 4);
        std::memcpy(tail, src + n - 4, 4);
        std::memcpy(dst, head, 4);
        std::memcpy(dst + n - 4, tail, 4);
    } else {
        for (; n > 0; --n) *dst++ = *src++;
    }
}

#endif
