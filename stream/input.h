// Input buffer and bit reader: one member's compressed data in blocks of up to 4096 bytes,
// decrypted on arrival, delivered as bits (least significant first) or whole bytes.
#ifndef ZIPEX_STREAM_INPUT_H
#define ZIPEX_STREAM_INPUT_H

#include <cstdint>
#include <cstring>

#include "api/status.h"
#include "engine/context.h"

constexpr uint32_t InputBufferSize = 4096;
extern const uint16_t BitMask[17];

// count: the most bytes the reader may take from the archive from the current position.
ZipStatus InputStart(uint32_t count);
// n bits, 16 to a unit of out.
ZipStatus InputGetBitsWide(uint16_t* out, int32_t n);
// Drops the rest of a partly used byte, then copies n whole bytes.
ZipStatus InputReadBytes(uint8_t* dst, int32_t n);
// Seeks the archive back over the buffered bytes of which nothing was taken.
ZipStatus InputGiveBack();

// True once a bit or byte from beyond the member's compressed data has been delivered: a
// decoder that needed it has met invalid data.
inline bool InputPastEnd() { return zipContext.inPastEnd; }

// The general bit read: moves to the next word, refills the buffer and notes reads past the
// end of the data as needed.
ZipStatus InputGetBitsCarefully(uint16_t* out, uint8_t n);

// Most reads take their bits from the current word while it lies wholly within the data:
// those need neither a move to the next word nor the end-of-data bookkeeping. Inline, since
// the decoders read bits all the time.
inline bool InputBitsAtHand(uint8_t n) {
    return zipContext.bitCount + n <= 16 && zipContext.inPtr <= zipContext.inEnd;
}

// The next n bits, n from 0 to 16, in the low bits of out.
inline ZipStatus InputGetBits(uint16_t* out, uint8_t n) {
    if (!InputBitsAtHand(n)) return InputGetBitsCarefully(out, n);
    *out = static_cast<uint16_t>(zipContext.bitWord & BitMask[n]);
    zipContext.bitWord = static_cast<uint16_t>(static_cast<uint32_t>(zipContext.bitWord) >> n);
    zipContext.bitCount = static_cast<uint8_t>(zipContext.bitCount + n);
    return ZS_OK;
}

inline ZipStatus InputGetBit(uint16_t* out) { return InputGetBits(out, 1); }

// The little-endian 16-bit word that starts at offset in the buffer.
inline uint16_t InputWordAt(int32_t offset) {
    const uint8_t* at = zipContext.inBuffer + offset;
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

// Bytes loaded as one 64-bit value are in the machine's order; the stream's is little-endian.
inline uint64_t InputLittleEndian64(uint64_t loaded) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&loaded);
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | b[i];
    return value;
}

// Runs of bits for the tree walks, which take one bit per step and would otherwise pay a read
// per bit. InputTakeRun hands out the current word's undelivered bits followed by the words
// after it that lie before the buffer's last whole word: at least 1 and up to 64 bits, the
// next one in bit 0. It declines (false) where the careful path is needed, near the end of
// the buffered data. InputEndRun(used) then consumes the first used bits of the run; the
// reader ends in the state that as many one-bit reads would have left.
// Far from the end of the buffered data, one 8-byte load at the current byte gives the run.
inline bool InputTakeRun(uint64_t* bits, uint32_t* left) {
    const ZipContext& c = zipContext;
    if (c.inPtr > c.inEnd) return false;
    const int32_t byte = c.inPtr + (c.bitCount >> 3);
    if (byte + 8 <= c.inEnd) {
        uint64_t eight;
        std::memcpy(&eight, c.inBuffer + byte, sizeof eight);
        const uint32_t skip = c.bitCount & 7u;
        *bits = InputLittleEndian64(eight) >> skip;
        *left = 64u - skip;
        return true;
    }
    uint64_t run = c.bitWord;
    uint32_t have = 16u - c.bitCount;
    for (int32_t next = c.inPtr + 2; next < c.inEnd && have <= 48; next += 2) {
        run |= static_cast<uint64_t>(InputWordAt(next)) << have;
        have += 16;
    }
    if (have == 0) return false;
    *bits = run;
    *left = have;
    return true;
}

// A run consumed to the end of a word leaves that word current with all 16 bits used, as a
// one-bit read does: the move to the next word waits for the next read.
inline void InputEndRun(uint32_t used) {
    if (used == 0) return;
    ZipContext& c = zipContext;
    const uint32_t position = c.bitCount + used;
    const uint32_t words = (position - 1) / 16;
    c.inPtr += static_cast<int32_t>(2 * words);
    c.bitCount = static_cast<uint8_t>(position - 16 * words);
    c.bitWord = static_cast<uint16_t>(
        c.bitCount >= 16 ? 0 : static_cast<uint32_t>(InputWordAt(c.inPtr)) >> c.bitCount);
}

#endif
