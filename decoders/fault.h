// Why a decoder found a member's data bad: one fault per rule of the formats. Each rule a
// decoder enforces returns ZS_BAD_DATA through DecoderBadData, which notes the rule that the
// data broke. The status is all that the decoders' callers need; the fault is for a caller
// that wants to say why, and is read when a member ends with bad data. The enumeration names
// the built-in decoders' faults alone; a program that registers methods or a cipher of its own
// gives their faults values of the registered range and registers a text for each.
#ifndef ZIPEX_DECODERS_FAULT_H
#define ZIPEX_DECODERS_FAULT_H

#include <cstdint>

#include "base/status.h"

enum class DecoderFault : uint8_t {
    None,  // no bad data in the member so far

    // Every method.
    DataEndTooSoon,     // a bit needed lies past the end of the member's compressed data
    PastSize,           // the data give more bytes than the member's uncompressed size
    SizeUnderHeader,    // an encrypted member's compressed size is below its 12-byte header
    MissingCode,        // a code that leads to no symbol (a distance code that is not complete)

    // Stored members.
    StoredSizesDiffer,  // the compressed size is not the uncompressed size (+12 encrypted)

    // Deflate.
    ReservedBlockType,      // block type 3
    StoredLengthCheck,      // a stored block's NLEN is not the complement of its LEN
    LengthSymbol,           // literal/length symbol 286 or 287
    DistanceSymbol,         // distance symbol 30 or 31
    CodeLengthCodeLengths,  // the code-length code is over-subscribed or incomplete
    LiteralCodeLengths,     // the literal/length code is over-subscribed or incomplete
    TooManyCodeLengths,     // a repeat of the code-length code runs past the last length
    EndsShortOfSize,        // the last block ends with bytes of the member still owed

    // Implode.
    TreeDescriptionSize,  // a tree description gives other than its tree's number of lengths
    TreeLengths,          // the lengths of a tree are over-subscribed or incomplete

    // Reduce.
    FollowerCount,  // a follower set of more than 32 bytes
    FollowerIndex,  // an index at or beyond the size of its follower set

    // Shrink.
    FirstCodeNotByte,    // the first code names a string, where there can be none yet
    UnknownControlCode,  // a control code's sub-code other than 1 (wider) and 2 (clear)
    WidthPast13,         // a widening beyond 13 bits
    FreeEntry,           // a code or a prefix naming a free entry (other than the next one)
    StringChainLoops,    // a string's chain of prefixes longer than any string can be
};

// The faults of the methods and ciphers a program registers take the values from here up; the
// built-in decoders' faults all lie below.
constexpr uint8_t DecoderFaultRegisteredFirst = 128;

// The registered range's fault of the given place in it (0 is the range's first).
constexpr DecoderFault DecoderFaultRegistered(uint8_t place) {
    return static_cast<DecoderFault>(DecoderFaultRegisteredFirst + place);
}

// Registers the words that say why of a fault of the registered range, for every following
// run of the process. False, changing nothing, for a fault below the range (a built-in one), a
// null text, or a fault that has another text already; registering the same text again is
// true.
bool DecoderFaultRegister(DecoderFault fault, const char* text);
// The text registered for the fault; nullptr for a built-in fault and for one of the range
// that none was registered for.
const char* DecoderFaultText(DecoderFault fault);
// Takes back every registered text.
void DecoderFaultUnregisterAll();

// Notes the rule the data broke, for the member being decoded.
void DecoderFaultNote(DecoderFault fault);

// Notes the rule and returns ZS_BAD_DATA, the decoder's status. Inline, so that the compiler
// sees the status a caller tests.
inline ZipStatus DecoderBadData(DecoderFault fault) {
    DecoderFaultNote(fault);
    return ZS_BAD_DATA;
}

// The rule noted since the member's decoding began (DecodeMember resets it); None when none.
DecoderFault DecoderFaultNoted();
void DecoderFaultReset();

#endif
