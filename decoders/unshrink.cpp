// Unshrink. The compressed data are a sequence of codes, least significant bit first, each as
// wide as the current width (9 bits at the start). Codes 0 to 255 are the bytes; 256 is the
// control code, followed by a sub-code of the same width: 1 widens the codes by one bit, 2
// frees every dictionary entry that is no other entry's prefix. Every other code names a
// dictionary entry: a prefix code and a suffix byte. After each string the decoder adds the
// entry "previous string + first byte of this string" at the lowest free code, as the
// compressor did one step earlier; so a code may name the very entry about to be added.
// The format has no end marker: the member's size ends decoding.
//
// Strings are written into a history of the member's recent output and go to the output from
// there. An entry's string never changes while the entry is in use, as long as every entry was
// added with a prefix in use: a clearing keeps the prefix of every entry it keeps. Each entry
// therefore records its length and where its string last appeared in the history, and is
// copied from there; only a string that has left the history is assembled from its prefix
// chain. Sound data made by real shrinking compressors also add entries from a prefix that a
// clearing had freed: a clearing that follows a string whose code is no entry's prefix frees
// that previous code, and the next string's entry is made from it (TESTDAT3.TXT of the legacy
// archives' HWSHRINK.ZIP does so). Such an entry can change meaning once the freed code takes
// a new string: from then on every string is assembled from its chain, each link checked, as
// the format's own description reads.
#include "decoders/unshrink.h"

#include <cstdint>
#include <cstring>

#include "base/alloc.h"
#include "decoders/cursor_reader.h"
#include "decoders/fault.h"
#include "decoders/member_run.h"
#include "stream/copy.h"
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
constexpr uint32_t EntryCount = CodeCount - FirstEntry;
// The prefix of an entry that is free; no code is that large.
constexpr uint16_t Free = 0xFFFF;
// Every entry has a prefix: a string is at most one byte and a chain through every entry.
constexpr uint32_t LongestString = CodeCount - FirstEntry + 1;

// The history: the output of the last HistoryKept bytes at least, in one run, with room for
// a whole string behind it. When a string might not fit, the last HistoryKept bytes move to
// the front. Copies may run up to 8 bytes past a string's end.
constexpr uint32_t HistoryKept = 16384;
constexpr uint32_t HistorySize = 65536;
constexpr uint32_t CopySlack = 8;

// What the decoding loop needs of an entry, in one place.
struct ShrinkEntry {
    uint16_t prefix;  // Free for an entry not in use; unused for the byte codes
    uint16_t length;  // bytes of its string
    uint32_t seenAt;  // where the string last appeared, in output bytes of the member
};

struct ShrinkTables {
    ShrinkEntry entry[CodeCount];
    uint8_t suffix[CodeCount];
    uint16_t children[CodeCount];    // entries in use that have this code as their prefix
    uint16_t freeCodes[EntryCount];  // after a clearing, the free entries in ascending order
    uint8_t string[LongestString];   // a string, assembled from its last byte back
    uint8_t history[HistorySize + CopySlack];
};

struct ShrinkState {
    ShrinkTables* t;
    CursorReader reader;
    uint8_t width;
    bool chainsOnly;    // an entry was added with a free prefix: strings from their chains
    uint16_t nextCode;  // the lowest free entry; CodeCount when the dictionary is full
    uint16_t freeNext;  // the entry of freeCodes that follows nextCode
    uint16_t freeCount;
    uint16_t previous;
    uint32_t previousAt;  // history offset of the previous string
    uint32_t base;        // output bytes of the member before the history's first byte
    uint32_t at;          // the history's write offset
    MemberCount count;
};

bool IsEntryInUse(const ShrinkState& s, uint16_t code) {
    return code < FirstEntry || s.t->entry[code].prefix != Free;
}

// Reads one code at the current width.
ZipStatus ReadCode(CursorReader* r, uint16_t* code, uint8_t width) {
    return CursorReaderBits(r, width, code);
}

// Every entry is free; they will be taken in ascending order.
void StartDictionary(ShrinkState* s) {
    ShrinkTables* const t = s->t;
    for (uint32_t code = 0; code < CodeCount; ++code) {
        t->entry[code] = ShrinkEntry{Free, 1, 0};
        t->children[code] = 0;
    }
    for (uint32_t i = 0; i < EntryCount; ++i) {
        t->freeCodes[i] = static_cast<uint16_t>(FirstEntry + i);
    }
    s->freeCount = EntryCount;
    s->freeNext = 1;
    s->nextCode = FirstEntry;
}

// The free entries ascend, and only the lowest is ever taken, until the next clearing.
inline void TakeNextCode(ShrinkState* s) {
    if (s->freeNext < s->freeCount) {
        s->nextCode = s->t->freeCodes[s->freeNext++];
    } else {
        s->nextCode = CodeCount;
    }
}

// Partial clearing: an entry that is some entry's prefix stays, every other entry goes free.
// Which entries are prefixes is decided before any is freed. The free entries are listed in
// ascending order as they are found; the leaves among them are then freed, which takes them
// off their prefixes' counts.
void ClearLeaves(ShrinkState* s) {
    ShrinkTables* const t = s->t;
    uint32_t n = 0;
    for (uint32_t code = FirstEntry; code < CodeCount; ++code) {
        t->freeCodes[n] = static_cast<uint16_t>(code);
        n += t->entry[code].prefix == Free || t->children[code] == 0;
    }
    for (uint32_t i = 0; i < n; ++i) {
        ShrinkEntry& leaf = t->entry[t->freeCodes[i]];
        if (leaf.prefix == Free) continue;
        --t->children[leaf.prefix];
        leaf.prefix = Free;
    }
    s->freeCount = static_cast<uint16_t>(n);
    s->freeNext = 0;
    TakeNextCode(s);
}

// The control code's sub-code: a wider code, or a partial clearing. Any other value, and a
// width beyond 13 bits, is not part of the format.
ZipStatus Control(ShrinkState* s) {
    uint16_t subCode;
    const ZipStatus status = ReadCode(&s->reader, &subCode, s->width);
    if (status != ZS_OK) return status;
    if (subCode == WidenCode) {
        if (s->width == LastWidth) return DecoderBadData(DecoderFault::WidthPast13);
        ++s->width;
        return ZS_OK;
    }
    if (subCode == ClearCode) {
        ClearLeaves(s);
        return ZS_OK;
    }
    return DecoderBadData(DecoderFault::UnknownControlCode);
}

// Keeps the last HistoryKept bytes, moved to the front, when a string might not fit behind
// the write offset.
void MakeRoomForString(ShrinkState* s) {
    if (s->at + LongestString <= HistorySize) return;
    const uint32_t drop = s->at - HistoryKept;
    std::memmove(s->t->history, s->t->history + drop, HistoryKept);
    s->base += drop;
    s->at = HistoryKept;
    s->previousAt -= drop;
}

// Copies up to 8 bytes more than n, which the history's room allows; a source that ends at or
// before the destination never reads bytes of the copy that belong to the string.
inline void CopyString(uint8_t* dest, const uint8_t* source, uint32_t n) {
    if (n > 32) {
        std::memcpy(dest, source, n);
        return;
    }
    for (uint32_t i = 0; i < n; i += 8) std::memcpy(dest + i, source + i, 8);
}

// Writes the string of an entry in use from its last byte back to its first, following the
// prefixes, which in a sound dictionary all lead to a byte within the entry's length.
void WriteChain(const ShrinkTables* t, uint16_t code, uint8_t* dest) {
    uint8_t* end = dest + t->entry[code].length;
    uint32_t walk = code;
    while (walk >= FirstEntry) {
        *--end = t->suffix[walk];
        walk = t->entry[walk].prefix;
    }
    *--end = static_cast<uint8_t>(walk);
}

// The string of code at the write offset; *length receives its length. An entry in use is
// copied from where it last appeared, while that lies in the history; the next code, not yet
// in use, is the previous string, just written, and its first byte.
inline ZipStatus WriteString(ShrinkState* s, uint16_t code, uint32_t* length) {
    ShrinkTables* const t = s->t;
    uint8_t* const dest = t->history + s->at;
    if (code < FirstEntry) {
        *dest = static_cast<uint8_t>(code);
        *length = 1;
        return ZS_OK;
    }
    ShrinkEntry& e = t->entry[code];
    if (e.prefix != Free) {
        const uint32_t back = s->base + s->at - e.seenAt;
        if (back <= s->at) {
            CopyString(dest, dest - back, e.length);
        } else {
            WriteChain(t, code, dest);
        }
        *length = e.length;
        e.seenAt = s->base + s->at;
        return ZS_OK;
    }
    if (code != s->nextCode || !IsEntryInUse(*s, s->previous)) {
        return DecoderBadData(DecoderFault::FreeEntry);
    }
    const uint32_t previousLength = t->entry[s->previous].length;
    const uint8_t* const previous = t->history + s->previousAt;
    CopyString(dest, previous, previousLength);
    dest[previousLength] = previous[0];
    *length = previousLength + 1;
    return ZS_OK;
}

// Assembles the string of code back to front, checking every link; *start receives its
// first byte's position. A chain longer than any string can be (entries whose prefixes loop)
// is invalid data.
ZipStatus Spell(const ShrinkState& s, uint16_t code, uint32_t* start) {
    uint8_t* const string = s.t->string;
    uint32_t at = LongestString;
    uint16_t walk = code;
    if (code == s.nextCode && code >= FirstEntry) {
        walk = s.previous;
        --at;  // the last byte, the string's own first byte, is filled in below
    } else if (!IsEntryInUse(s, code)) {
        return DecoderBadData(DecoderFault::FreeEntry);
    }
    while (walk >= FirstEntry) {
        if (at == 0) return DecoderBadData(DecoderFault::StringChainLoops);
        if (s.t->entry[walk].prefix == Free) return DecoderBadData(DecoderFault::FreeEntry);
        string[--at] = s.t->suffix[walk];
        walk = s.t->entry[walk].prefix;
    }
    if (at == 0) return DecoderBadData(DecoderFault::StringChainLoops);
    string[--at] = static_cast<uint8_t>(walk);
    if (code == s.nextCode && code >= FirstEntry) string[LongestString - 1] = string[at];
    *start = at;
    return ZS_OK;
}

// The entry the compressor added one step before: the previous string and this string's
// first byte, at the lowest free code. Its string lies where the previous one was written.
inline void AddEntry(ShrinkState* s, uint8_t firstByte) {
    if (s->nextCode >= CodeCount) return;
    ShrinkTables* const t = s->t;
    const uint16_t previous = s->previous;
    if (!IsEntryInUse(*s, previous)) s->chainsOnly = true;
    ShrinkEntry& e = t->entry[s->nextCode];
    e.prefix = previous;
    e.length = static_cast<uint16_t>(t->entry[previous].length + 1);
    e.seenAt = s->base + s->previousAt;
    t->suffix[s->nextCode] = firstByte;
    ++t->children[previous];
    TakeNextCode(s);
}

// One code through the history: its string goes to the output, the dictionary grows.
ZipStatus DecodeInHistory(ShrinkState* s, uint16_t code, uint32_t* length) {
    MakeRoomForString(s);
    ZipStatus status = WriteString(s, code, length);
    if (status != ZS_OK) return status;
    const uint8_t* const string = s->t->history + s->at;
    status = OutputPutBytes(string, *length);
    if (status != ZS_OK) return status;
    AddEntry(s, string[0]);
    s->previousAt = s->at;
    s->at += *length;
    return ZS_OK;
}

// The same for a dictionary that may hold entries of changing meaning.
ZipStatus DecodeFromChain(ShrinkState* s, uint16_t code, uint32_t* length) {
    uint32_t start;
    ZipStatus status = Spell(*s, code, &start);
    if (status != ZS_OK) return status;
    *length = LongestString - start;
    status = OutputPutBytes(s->t->string + start, *length);
    if (status != ZS_OK) return status;
    AddEntry(s, s->t->string[start]);
    return ZS_OK;
}

// One code: its string goes to the output, the dictionary grows, progress is counted.
ZipStatus DecodeString(ShrinkState* s, uint16_t code) {
    uint32_t length = 0;
    const ZipStatus status = s->chainsOnly ? DecodeFromChain(s, code, &length)
                                           : DecodeInHistory(s, code, &length);
    if (status != ZS_OK) return status;
    s->previous = code;
    return MemberCountAdd(&s->count, length);
}

// The first code has no previous string: it can only be a byte.
ZipStatus DecodeFirst(ShrinkState* s) {
    uint16_t code;
    ZipStatus status = ReadCode(&s->reader, &code, s->width);
    if (status != ZS_OK) return status;
    if (code > 0xFF) return DecoderBadData(DecoderFault::FirstCodeNotByte);
    const uint8_t byte = static_cast<uint8_t>(code);
    status = OutputPutByte(byte);
    if (status != ZS_OK) return status;
    s->t->history[0] = byte;
    s->previousAt = 0;
    s->at = 1;
    s->previous = code;
    return MemberCountAdd(&s->count, 1);
}

ZipStatus UnshrinkCodes(ShrinkState* s) {
    if (s->count.remaining <= 0) return ZS_OK;
    CursorReaderStart(&s->reader, PastEnd::BadAtOnce);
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
        StartDictionary(&s);
        s.width = FirstWidth;
        s.count = MemberCountStart();
        status = MemberRun([&s] { return UnshrinkCodes(&s); });
    }
    MemFree(s.t);
    return MemberFinalReport(status);
}
