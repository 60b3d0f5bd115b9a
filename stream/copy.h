// Copies of a few bytes, which dominate the decoders' back-references: done inline in words,
// where a call to the library's copy would cost more than the copy itself.
#ifndef ZIPEX_STREAM_COPY_H
#define ZIPEX_STREAM_COPY_H

#include <cstdint>
#include <cstring>

// Copies n bytes between ranges that do not overlap, writing nothing beyond dst + n.
inline void CopyBytes(uint8_t* dst, const uint8_t* src, uint32_t n) {
    if (n > 32) {
        std::memcpy(dst, src, n);
        return;
    }
    for (; n >= 8; n -= 8, dst += 8, src += 8) std::memcpy(dst, src, 8);
    if (n >= 4) {
        std::memcpy(dst, src, 4);
        n -= 4;
        dst += 4;
        src += 4;
    }
    for (; n > 0; --n) *dst++ = *src++;
}

#endif
