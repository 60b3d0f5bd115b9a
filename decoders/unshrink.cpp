// Unshrink. The compressed data are a sequence of codes, least significant bit first, each as
// wide as the current width (9 bits at the start). Codes 0 to 255 are the bytes; 256 is the
// control code, followed by a sub-code of the same width: 1 widens the codes by one bit, 2
// frees every dictionary entry that is no other entry's prefix. Every other code names a
// dictionary entry: a prefix code and a suffix byte. After each string the decoder adds the
// entry "previous string + first byte of this string" at the lowest free code, as the
// compressor did one step earlier; so a code may name the very entry about to be added.
// The format has no end marker: the member's uncompressed size ends decoding.
#include "decoders/unshrink.h"

#include <cstdint>

#include "base/alloc.h"
#include "decoders/cursor_reader.h"
#include "decoders/member_run.h"
#include "stream/input.h"
#include "stream/output.h"

namespace {

constexpr uint32_t CodeCount = 8192;
constexpr uint16_t ControlCode = 256;
constexpr uint16_t FirstEntry = 257;
constexpr uint8_t FirstWidth = 9;
constexpr uint8_t LastWidth = 13;
constexpr uint16_t WidenCode = 1;
constexpr uint16_t ClearCode = 2;
// The prefix of an entry that is free; no code is that large.
constexpr uint16_t Free = 0xFFFF;
// Every entry has a prefix: a string is at most one byte and a chain through every entry.
constexpr uint32_t LongestString = CodeCount - FirstEntry + 1;

struct ShrinkTables {
    uint16_t prefix[CodeCount];  // Free for an entry not in use; unused for the byte codes
    uint8_t suffix[CodeCount];
    uint8_t string[LongestString];  // a string, assembled from its last byte back
    bool isPrefix[CodeCount];       // the partial clearing's marks
};

struct ShrinkState {
    ShrinkTables* t;
    CursorReader reader;
    uint8_t width;
    uint16_t nextCode;  // the lowest free entry; CodeCount when the dictionary is full
    uint16_t previous;
    MemberCount count;
};

bool IsEntryInUse(const ShrinkState& s, uint16_t code) {
    return code < FirstEntry || s.t->prefix[code] != Free;
}

// Reads one code at the current width.
ZipStatus ReadCode(CursorReader* r, uint16_t* code, uint8_t width) {
    return CursorReaderBits(r, width, code);
}

uint16_t LowestFreeFrom(const ShrinkState& s, uint32_t code) {
    while (code < CodeCount && s.t->prefix[code] != Free) ++code;
    return static_cast<uint16_t>(code);
}

// Partial clearing: an entry that is some entry's prefix stays, every other entry goes free.
void ClearLeaves(ShrinkState* s) {
    bool* const isPrefix = s->t->isPrefix;
    for (uint32_t code = FirstEntry; code < CodeCount; ++code) isPrefix[code] = false;
    for (uint32_t code = FirstEntry; code < CodeCount; ++code) {
        const uint16_t prefix = s->t->prefix[code];
        if (prefix != Free && prefix >= FirstEntry) isPrefix[prefix] = true;
    }
    for (uint32_t code = FirstEntry; code < CodeCount; ++code) {
        if (!isPrefix[code]) s->t->prefix[code] = Free;
    }
    s->nextCode = LowestFreeFrom(*s, FirstEntry);
}

// The control code's sub-code: a wider code, or a partial clearing. Any other value, and a
// width beyond 13 bits, is not part of the format.
ZipStatus Control(ShrinkState* s) {
    uint16_t subCode;
    const ZipStatus status = ReadCode(&s->reader, &subCode, s->width);
    if (status != ZS_OK) return status;
    if (subCode == WidenCode) {
        if (s->width == LastWidth) return ZS_BAD_DATA;
        ++s->width;
        return ZS_OK;
    }
    if (subCode == ClearCode) {
        ClearLeaves(s);
        return ZS_OK;
    }
    return ZS_BAD_DATA;
}

// Assembles the string of code back to front; *start receives its first byte's position.
// The next code, not yet in use, stands for the previous string and that string's first
// byte. A chain longer than any string can be (entries whose prefixes loop) is invalid data.
ZipStatus Spell(const ShrinkState& s, uint16_t code, uint32_t* start) {
    uint8_t* const string = s.t->string;
    uint32_t at = LongestString;
    uint16_t walk = code;
    if (code == s.nextCode && code >= FirstEntry) {
        walk = s.previous;
        --at;  // the last byte, the string's own first byte, is filled in below
    } else if (!IsEntryInUse(s, code)) {
        return ZS_BAD_DATA;
    }
    while (walk >= FirstEntry) {
        if (at == 0 || s.t->prefix[walk] == Free) return ZS_BAD_DATA;
        string[--at] = s.t->suffix[walk];
        walk = s.t->prefix[walk];
    }
    if (at == 0) return ZS_BAD_DATA;
    string[--at] = static_cast<uint8_t>(walk);
    if (code == s.nextCode && code >= FirstEntry) string[LongestString - 1] = string[at];
    *start = at;
    return ZS_OK;
}

// The entry the compressor added one step before: the previous string and this string's
// first byte, at the lowest free code.
void AddEntry(ShrinkState* s, uint8_t firstByte) {
    if (s->nextCode >= CodeCount) return;
    s->t->prefix[s->nextCode] = s->previous;
    s->t->suffix[s->nextCode] = firstByte;
    s->nextCode = LowestFreeFrom(*s, s->nextCode + 1u);
}

// One code: its string goes to the output, the dictionary grows, progress is counted.
ZipStatus DecodeString(ShrinkState* s, uint16_t code) {
    uint32_t start;
    ZipStatus status = Spell(*s, code, &start);
    if (status != ZS_OK) return status;
    const uint32_t length = LongestString - start;
    status = OutputPutBytes(s->t->string + start, length);
    if (status != ZS_OK) return status;
    AddEntry(s, s->t->string[start]);
    s->previous = code;
    return MemberCountAdd(&s->count, length);
}

// The first code has no previous string: it can only be a byte.
ZipStatus DecodeFirst(ShrinkState* s) {
    uint16_t code;
    ZipStatus status = ReadCode(&s->reader, &code, s->width);
    if (status != ZS_OK) return status;
    if (code > 0xFF) return ZS_BAD_DATA;
    const uint8_t byte = static_cast<uint8_t>(code);
    status = OutputPutByte(byte);
    if (status != ZS_OK) return status;
    s->previous = code;
    return MemberCountAdd(&s->count, 1);
}

ZipStatus UnshrinkCodes(ShrinkState* s) {
    if (s->count.remaining <= 0) return ZS_OK;
    CursorReaderStart(&s->reader);
    ZipStatus status = DecodeFirst(s);
    while (status == ZS_OK && s->count.remaining > 0) {
        uint16_t code;
        status = ReadCode(&s->reader, &code, s->width);
        if (status != ZS_OK) break;
        status = code == ControlCode ? Control(s) : DecodeString(s, code);
    }
    CursorReaderStop(&s->reader);
    return status;
}

}  // namespace

// The tables live for the whole member; every way out releases them and makes the final
// report, whose stop request overrides any other outcome.
ZipStatus Unshrink() {
    ShrinkState s{};
    s.t = static_cast<ShrinkTables*>(MemAlloc(sizeof(ShrinkTables)));
    ZipStatus status = ZS_NO_MEMORY;
    if (s.t != nullptr) {
        for (uint32_t code = 0; code < CodeCount; ++code) s.t->prefix[code] = Free;
        s.width = FirstWidth;
        s.nextCode = FirstEntry;
        s.count = MemberCountStart();
        status = MemberRun([&s] { return UnshrinkCodes(&s); });
    }
    MemFree(s.t);
    return MemberFinalReport(status);
}
