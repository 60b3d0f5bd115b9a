#include "stream/input.h"

#include <cstring>

#include "base/context.h"
#include "base/records.h"
#include "platform/file.h"
#include "stream/crypt.h"

namespace {

constexpr uint8_t InputWordBits = 16;
constexpr uint8_t InputByteBits = 8;

InputDecrypt otherDecrypt = nullptr;
void* otherDecryptSelf = nullptr;

// Bytes of the buffer that hold the member's data: the last whole word starts two bytes
// before their end. Zero or less once the reader has moved past the data.
int32_t InputBytesHeld() { return zipContext.inEnd + 2; }

// Bytes up to and including the last one from which at least one bit has been taken.
int32_t InputBytesTouched() {
    int32_t touched = zipContext.inPtr;
    if (zipContext.bitCount > 0) ++touched;
    if (zipContext.bitCount > InputByteBits) ++touched;
    return touched;
}

// A bit taken from a byte the buffer does not hold lies beyond the compressed data: while
// data remain in the archive the buffer is full, so this happens only after the last byte.
void InputNoteBitsPastEnd() {
    if (InputBytesTouched() > InputBytesHeld()) zipContext.inPastEnd = true;
}

// Reads up to 4096 - keep bytes behind the keep bytes already at the front, never more than
// the member has left. New bytes are decrypted once, on arrival; the kept bytes are plain
// already. Everything after the data becomes zero, which is what the reader delivers past
// the end of the member.
ZipStatus InputFill(int32_t keep) {
    uint32_t want = InputBufferSize - static_cast<uint32_t>(keep);
    if (zipContext.inRemaining < want) want = static_cast<uint32_t>(zipContext.inRemaining);
    uint8_t* const arrival = zipContext.inBuffer + keep;
    if (want > 0) {
        ZipStatus status = FileRead(zipContext.archiveFile, arrival, want, nullptr);
        if (status != ZS_OK) return status;
        if ((zipContext.flags & FLAG_ENCRYPTED) != 0) CryptBuffer(arrival, want, 0);
        if (otherDecrypt != nullptr) status = otherDecrypt(otherDecryptSelf, arrival, want);
        if (status != ZS_OK) return status;
    }
    std::memset(arrival + want, 0, InputBufferSize - static_cast<uint32_t>(keep) - want);
    zipContext.inPtr = 0;
    zipContext.inEnd = keep + static_cast<int32_t>(want) - 2;
    zipContext.bitWord = static_cast<uint16_t>(InputWordAt(0) >> zipContext.bitCount);
    zipContext.inRemaining -= want;
    return ZS_OK;
}

// Moves the current word to the front and fills the rest. The word carries 2 valid bytes
// while data remain, 1 after a final block of odd length, none once the reader is past the
// data; the callers run this only when the current word is the last whole one or beyond.
ZipStatus InputRefill() {
    zipContext.inBuffer[0] = zipContext.inBuffer[zipContext.inPtr];
    zipContext.inBuffer[1] = zipContext.inBuffer[zipContext.inPtr + 1];
    int32_t keep = InputBytesHeld() - zipContext.inPtr;
    if (keep < 0) keep = 0;
    return InputFill(keep);
}

// Copies whole bytes that lie before the last whole word in one move. Right after a refill
// that left no whole word, copies the single byte at the buffer start: the last byte of an
// odd-length member, or a zero beyond the data.
uint32_t InputCopyBytes(uint8_t* dst, uint32_t n) {
    if (zipContext.inPtr < zipContext.inEnd) {
        uint32_t run = static_cast<uint32_t>(zipContext.inEnd - zipContext.inPtr);
        if (run > n) run = n;
        std::memcpy(dst, zipContext.inBuffer + zipContext.inPtr, run);
        zipContext.inPtr += static_cast<int32_t>(run);
        return run;
    }
    if (zipContext.inPtr >= InputBytesHeld()) zipContext.inPastEnd = true;
    *dst = zipContext.inBuffer[zipContext.inPtr];
    ++zipContext.inPtr;
    return 1;
}

// Bit reading works on words at even offsets. After an odd number of whole bytes the word
// starts one byte earlier, with its low 8 bits counted as consumed.
void InputResumeBits() {
    if ((zipContext.inPtr & 1) != 0) {
        zipContext.bitWord = zipContext.inBuffer[zipContext.inPtr];
        --zipContext.inPtr;
        zipContext.bitCount = InputByteBits;
        return;
    }
    zipContext.bitWord = InputWordAt(zipContext.inPtr);
    zipContext.bitCount = 0;
}

}  // namespace

void InputSetDecrypt(InputDecrypt decrypt, void* self) {
    otherDecrypt = decrypt;
    otherDecryptSelf = self;
}

ZipStatus InputStart(uint64_t count) {
    zipContext.inRemaining = count;
    zipContext.bitCount = 0;
    zipContext.inPastEnd = false;
    return InputFill(0);
}

// Bits leave the current word from bit 0 upward. A value that runs past the word takes its
// high bits from the next word; when that is the last whole word in the buffer, the buffer
// is refilled behind it.
ZipStatus InputGetBitsCarefully(uint16_t* out, uint8_t n) {
    if (n > InputWordBits) n = InputWordBits;
    const uint8_t old = zipContext.bitCount;
    zipContext.bitCount = static_cast<uint8_t>(old + n);
    uint32_t value;
    if (zipContext.bitCount <= InputWordBits) {
        value = zipContext.bitWord & BitMask[n];
        zipContext.bitWord = static_cast<uint16_t>(static_cast<uint32_t>(zipContext.bitWord) >> n);
    } else {
        zipContext.bitCount = static_cast<uint8_t>(zipContext.bitCount - InputWordBits);
        zipContext.inPtr += 2;
        const uint32_t next = InputWordAt(zipContext.inPtr);
        value = ((next << (InputWordBits - old)) | zipContext.bitWord) & BitMask[n];
        if (zipContext.inPtr < zipContext.inEnd) {
            zipContext.bitWord = static_cast<uint16_t>(next >> zipContext.bitCount);
        } else {
            const ZipStatus status = InputRefill();
            if (status != ZS_OK) return status;
        }
    }
    *out = static_cast<uint16_t>(value);
    InputNoteBitsPastEnd();
    return ZS_OK;
}

ZipStatus InputGetBitsWide(uint16_t* out, int32_t n) {
    if (n <= 0) {
        out[0] = 0;
        return ZS_OK;
    }
    while (n > 0) {
        const uint8_t take = static_cast<uint8_t>(n < InputWordBits ? n : InputWordBits);
        const ZipStatus status = InputGetBits(out, take);
        if (status != ZS_OK) return status;
        ++out;
        n -= take;
    }
    return ZS_OK;
}

// A byte from which any bit was taken counts as consumed. The refill test runs once more
// after the last byte, so that the word at inPtr is valid when bit reading resumes.
ZipStatus InputReadBytes(uint8_t* dst, int32_t n) {
    if (zipContext.bitCount > 0) ++zipContext.inPtr;
    if (zipContext.bitCount > InputByteBits) ++zipContext.inPtr;
    zipContext.bitCount = 0;
    uint32_t left = n > 0 ? static_cast<uint32_t>(n) : 0;
    for (;;) {
        if (zipContext.inPtr >= zipContext.inEnd) {
            const ZipStatus status = InputRefill();
            if (status != ZS_OK) return status;
        }
        if (left == 0) break;
        const uint32_t copied = InputCopyBytes(dst, left);
        dst += copied;
        left -= copied;
    }
    InputResumeBits();
    return ZS_OK;
}

// The archive stands just after the last byte read into the buffer; the bytes held from
// which nothing was taken go back, so that the position ends after the last byte used.
ZipStatus InputGiveBack() {
    const int32_t unread = InputBytesHeld() - InputBytesTouched();
    if (unread <= 0) return ZS_OK;
    return FileSeek(zipContext.archiveFile, -static_cast<int64_t>(unread), FILE_ORIGIN_CURRENT,
                    nullptr);
}

