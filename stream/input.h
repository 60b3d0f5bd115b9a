// Input buffer and bit reader: one member's compressed data in blocks of up to 4096 bytes,
// decrypted on arrival, delivered as bits (least significant first) or whole bytes.
#ifndef ZIPEX_STREAM_INPUT_H
#define ZIPEX_STREAM_INPUT_H

#include <cstdint>
#include <cstring>

#include "base/context.h"
#include "base/status.h"

// Entry n: the low n bits set. Defined here, so that a read of a constant width needs no load.
inline constexpr uint16_t BitMask[17] = {
    0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F, 0x007F, 0x00FF,
    0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF,
};

// count: the most bytes the reader may take from the archive from the current position.
ZipStatus InputStart(uint64_t count);
// A decryption of the bytes arriving in the buffer, other than the traditional one (which the
// member's flags ask for), for the following members until it is set back to null. It returns
// ZS_OK, or the status of bytes it could not decrypt: the fill then fails with that status, so
// that no decoder ever takes them. self is handed back to it with every call.
using InputDecrypt = ZipStatus (*)(void* self, uint8_t* bytes, uint32_t count);
void InputSetDecrypt(InputDecrypt decrypt, void* self);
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

// A cursor for decoders that read many codes in a row: a 64-bit bit buffer topped up with
// 8-byte loads from the input buffer, kept in registers, and written back to the reader's
// state when the decoder is done with it. It takes bytes only before the buffer's last whole
// word, so that it never needs a refill of the buffer or the end-of-data bookkeeping; where
// that is not possible InputCursorBegin and InputCursorRefill decline (false) and the
// decoder goes on through the careful reads.
struct InputCursor {
    uint64_t bits;   // the next bits, next one in bit 0
    uint32_t avail;  // valid bits in bits
    int32_t pos;     // the first byte of the buffer not yet loaded into bits
};

// Bits a cursor always holds after a successful refill.
constexpr uint32_t InputCursorReserve = 56;

inline uint64_t InputLoad64(int32_t offset) {
    uint64_t eight;
    std::memcpy(&eight, zipContext.inBuffer + offset, sizeof eight);
    return InputLittleEndian64(eight);
}

inline bool InputCursorBegin(InputCursor* cursor) {
    const ZipContext& c = zipContext;
    if (c.inPtr > c.inEnd) return false;
    const int32_t byte = c.inPtr + (c.bitCount >> 3);
    if (byte + 8 > c.inEnd) return false;
    const uint32_t skip = c.bitCount & 7u;
    cursor->bits = InputLoad64(byte) >> skip;
    cursor->avail = 64u - skip;
    cursor->pos = byte + 8;
    return true;
}

// Tops a cursor holding fewer than InputCursorReserve bits up to at least that many. The bits
// of a byte only partly taken in are loaded again with the next top-up, in the same place.
inline bool InputCursorRefill(InputCursor* cursor) {
    if (cursor->pos + 8 > zipContext.inEnd) return false;
    cursor->bits |= InputLoad64(cursor->pos) << cursor->avail;
    cursor->pos += static_cast<int32_t>((63u - cursor->avail) >> 3);
    cursor->avail |= InputCursorReserve;
    return true;
}

inline uint32_t InputCursorTake(InputCursor* cursor, uint32_t n) {
    const uint32_t value = static_cast<uint32_t>(cursor->bits) & BitMask[n];
    cursor->bits >>= n;
    cursor->avail -= n;
    return value;
}

// The reader's state as as many one-bit reads would have left it: a word used to its end
// stays current with all 16 bits consumed.
inline void InputCursorEnd(const InputCursor* cursor) {
    ZipContext& c = zipContext;
    const uint32_t before = static_cast<uint32_t>(c.inPtr) * 8u + c.bitCount;
    const uint32_t next = static_cast<uint32_t>(cursor->pos) * 8u - cursor->avail;
    if (next == before) return;
    const uint32_t words = (next - 1) / 16;
    c.inPtr = static_cast<int32_t>(2 * words);
    c.bitCount = static_cast<uint8_t>(next - 16 * words);
    c.bitWord = static_cast<uint16_t>(
        c.bitCount >= 16 ? 0 : static_cast<uint32_t>(InputWordAt(c.inPtr)) >> c.bitCount);
}

#endif
