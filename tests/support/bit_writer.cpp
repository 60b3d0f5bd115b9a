/*
 * Turns lengths, distances and code-length sets into symbols and canonical codes, packs them into
 * a growing byte vector, and mirrors literals, matches and stored blocks in the output a decoder
 * should give. BitWriter looks symbols up in a PrefixCode and sends its bits through putBits,
 * except for the whole bytes that putBytes copies. DeflateStream needs a fixed or dynamic block
 * opened before any literal or match, because the block sets the two codes that later calls share.
 * Its expected output doubles as the window that matches copy from.
 */
#include "bit_writer.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "lcg.h"

namespace zipex_test {

namespace {

// RFC 1951 section 3.2.5: base lengths of the symbols 257-285 and their extra bits.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Base distances of the symbols 0-29 and their extra bits.
constexpr uint16_t kDistanceBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Deflate codes stop at 15 bits, but the implode encoder also takes its codes from canonicalCodes
// and allows 16.
constexpr unsigned kMaxCodeBits = 16;

// Bits of the repeat count that follows a code-length symbol.
unsigned repeatBits(uint8_t symbol) {
    switch (symbol) {
        case 16: return 2;
        case 17: return 3;
        case 18: return 7;
        default: return 0;
    }
}

const PrefixCode& fixedLiteralCode() {
    static const PrefixCode code(fixedLiteralLengths());
    return code;
}

const PrefixCode& fixedDistanceCode() {
    static const PrefixCode code(fixedDistanceLengths());
    return code;
}


}  // namespace

const uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                      11, 4,  12, 3, 13, 2, 14, 1, 15};

// For lengths {2, 1, 3, 3} the first codes come out as 0, 2 and 6 for 1, 2 and 3 bits, which gives
// the symbols 10, 0, 110 and 111.
std::vector<uint16_t> canonicalCodes(const std::vector<uint8_t>& lengths) {
    // Step 1: the number of codes of each length.
    uint32_t count[kMaxCodeBits + 1] = {};
    for (uint8_t length : lengths) {
        if (length > kMaxCodeBits) throw std::logic_error("code length beyond 16 bits");
        if (length != 0) ++count[length];
    }
    // Step 2: the first code of each length.
    uint32_t next[kMaxCodeBits + 2] = {};
    uint32_t code = 0;
    for (unsigned bits = 1; bits <= kMaxCodeBits; ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    // Step 3: consecutive codes within one length, in symbol order.
    std::vector<uint16_t> codes(lengths.size(), 0);
    for (size_t symbol = 0; symbol < lengths.size(); ++symbol) {
        // An oversubscribed set can run past its length, as with three one-bit codes 0, 1 and 2;
        // putCode then sends only the low bits.
        if (lengths[symbol] != 0) codes[symbol] = static_cast<uint16_t>(next[lengths[symbol]]++);
    }
    return codes;
}

std::vector<uint8_t> fixedLiteralLengths() {
    std::vector<uint8_t> lengths(288);
    // 152 codes of 8 bits, 112 of 9 and 24 of 7 fill the code space exactly; 286 and 287 are
    // needed for that.
    for (size_t i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    return lengths;
}

std::vector<uint8_t> fixedDistanceLengths() { return std::vector<uint8_t>(32, 5); }

// Five symbols need bits = 3, so 8 - 5 = 3 of them get 2 bits and the other two get 3: 3/4 + 2/8 =
// 1. The symbols in used must be distinct, since a repeat overwrites the earlier length and leaves
// the set incomplete.
std::vector<uint8_t> completeLengths(size_t alphabetSize, const std::vector<unsigned>& used) {
    std::vector<uint8_t> lengths(alphabetSize, 0);
    const size_t n = used.size();
    if (n == 0) return lengths;
    unsigned bits = 1;
    while ((size_t{1} << bits) < n) ++bits;
    // 2^bits - n symbols take one bit less; the Kraft sum is then exactly 1.
    const size_t shorter = n == 1 ? 0 : (size_t{1} << bits) - n;
    for (size_t i = 0; i < n; ++i) {
        if (used[i] >= alphabetSize) throw std::logic_error("symbol outside the alphabet");
        lengths[used[i]] = static_cast<uint8_t>(i < shorter ? bits - 1 : bits);
    }
    return lengths;
}

// The codes are computed from the member lengths, not from the moved-from argument, so lengths
// must stay declared before codes.
PrefixCode::PrefixCode(std::vector<uint8_t> codeLengths)
    : lengths(std::move(codeLengths)), codes(canonicalCodes(lengths)) {}

SymbolAndExtra lengthSymbol(unsigned length) {
    if (length < 3 || length > 258) throw std::logic_error("match length outside 3-258");
    // Symbol 284 could reach 258 as 227 + 31, but deflate reserves 285 for it; the search below
    // therefore starts at 284, index 27.
    if (length == 258) return {285, 0, 0};
    unsigned i = 27;
    while (kLengthBase[i] > length) --i;
    // Length 20 stops at base 19, index 12: symbol 269 with 2 extra bits of value 1.
    return {static_cast<uint16_t>(257 + i), kLengthExtra[i],
            static_cast<uint16_t>(length - kLengthBase[i])};
}

SymbolAndExtra distanceSymbol(unsigned distance) {
    if (distance < 1 || distance > 32768) throw std::logic_error("distance outside 1-32768");
    // The base of 1 at index 0 ends the search for any accepted distance. Distance 100 stops at
    // base 97, giving symbol 13 with 5 extra bits of value 3.
    unsigned i = 29;
    while (kDistanceBase[i] > distance) --i;
    return {static_cast<uint16_t>(i), kDistanceExtra[i],
            static_cast<uint16_t>(distance - kDistanceBase[i])};
}

SymbolAndExtra deflate64LengthSymbol(unsigned length, bool via285) {
    if (length < 3 || length > 3 + 65535) throw std::logic_error("match length outside 3-65538");
    if (via285 || length > 258) return {285, 16, static_cast<uint16_t>(length - 3)};
    // Must come before lengthSymbol, whose 285 without extra bits would make a Deflate64 decoder
    // read 16 further bits as part of the length.
    if (length == 258) return {284, 5, 31};
    return lengthSymbol(length);
}

SymbolAndExtra deflate64DistanceSymbol(unsigned distance) {
    if (distance < 1 || distance > 65536) throw std::logic_error("distance outside 1-65536");
    if (distance <= 32768) return distanceSymbol(distance);
    // 40000 gives symbol 30 with extra 7231, and 65536 gives symbol 31 with extra 16383, the
    // largest 14-bit value.
    const unsigned symbol = distance < 49153 ? 30 : 31;
    const unsigned base = symbol == 30 ? 32769 : 49153;
    return {static_cast<uint16_t>(symbol), 14, static_cast<uint16_t>(distance - base)};
}

// Cuts the list into maximal runs and spends each one completely; i and run move together, so i +
// run stays at the end of the run. 140 zeros become symbol 18 with value 127 for 138 of them, then
// two plain zeros.
std::vector<CodeLengthSymbol> runLengthSymbols(const std::vector<uint8_t>& lengths) {
    std::vector<CodeLengthSymbol> symbols;
    size_t i = 0;
    while (i < lengths.size()) {
        const uint8_t length = lengths[i];
        size_t run = 1;
        while (i + run < lengths.size() && lengths[i + run] == length) ++run;
        if (length == 0) {
            while (run >= 11) {
                const size_t take = std::min<size_t>(run, 138);
                symbols.push_back({18, static_cast<uint8_t>(take - 11)});
                run -= take;
                i += take;
            }
            // At most 10 zeros are left here, just what symbol 17 can carry.
            if (run >= 3) {
                symbols.push_back({17, static_cast<uint8_t>(run - 3)});
                i += run;
                run = 0;
            }
        } else {
            // Symbol 16 copies the length before it, so the first of a run is written out. Ten 8s
            // become 8, then 16 for six and 16 for three.
            symbols.push_back({length, 0});
            ++i;
            --run;
            while (run >= 3) {
                const size_t take = std::min<size_t>(run, 6);
                symbols.push_back({16, static_cast<uint8_t>(take - 3)});
                run -= take;
                i += take;
            }
        }
        for (; run > 0; --run, ++i) symbols.push_back({length, 0});
    }
    return symbols;
}

std::vector<uint8_t> fullCodeLengthLengths() {
    std::vector<uint8_t> lengths(19, 0);
    // 13/16 + 6/32 = 1, so the set is complete, and both lengths fit the 3-bit fields of the
    // header.
    for (size_t i = 0; i < 19; ++i) lengths[kCodeLengthOrder[i]] = i < 13 ? 4 : 5;
    return lengths;
}

DynamicHeader dynamicHeaderFor(const std::vector<uint8_t>& literalLengths,
                               const std::vector<uint8_t>& distanceLengths) {
    DynamicHeader header;
    header.hlit = static_cast<unsigned>(literalLengths.size());
    header.hdist = static_cast<unsigned>(distanceLengths.size());
    header.codeLengthLengths = fullCodeLengthLengths();
    header.hclen = 19;
    std::vector<uint8_t> all = literalLengths;
    all.insert(all.end(), distanceLengths.begin(), distanceLengths.end());
    header.symbols = runLengthSymbols(all);
    return header;
}

// Keeps bytes_ at as many bytes as bits_ needs, rounded up. With 6 bits used, the five-bit value
// 10110 puts its low 10 in the top of the last byte and 101 at the bottom of a new one. Bits of
// value above count are dropped.
void BitWriter::putBits(uint32_t value, unsigned count) {
    if (count > 32) throw std::logic_error("more than 32 bits at once");
    // Up to a byte at a time: the free high bits of the last byte take the next low bits.
    while (count > 0) {
        const unsigned used = bits_ % 8;
        if (used == 0) bytes_.push_back(0);
        const unsigned take = std::min(8 - used, count);
        const uint32_t part = value & ((1u << take) - 1);
        bytes_.back() = static_cast<uint8_t>(bytes_.back() | (part << used));
        value >>= take;
        count -= take;
        bits_ += take;
    }
}

void BitWriter::putCode(uint32_t code, unsigned length) {
    if (length > 32) throw std::logic_error("more than 32 bits at once");
    // Most significant bit first is the reversed code sent least significant bit first.
    uint32_t reversed = 0;
    // Code 110 turns into 011, which putBits sends as 1, 1, 0.
    for (unsigned i = 0; i < length; ++i) reversed = reversed << 1 | ((code >> i) & 1u);
    putBits(reversed, length);
}

void BitWriter::putSymbol(const PrefixCode& code, unsigned symbol) {
    if (symbol >= code.lengths.size() || code.lengths[symbol] == 0) {
        throw std::logic_error("symbol without a code");
    }
    putCode(code.codes[symbol], code.lengths[symbol]);
}

void BitWriter::alignToByte() {
    while (bits_ % 8 != 0) putBits(0, 1);
}

void BitWriter::putBytes(const std::vector<uint8_t>& bytes) {
    alignToByte();
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    // The bytes bypass putBits, so the count is advanced here; otherwise the next putBits would
    // misjudge where the last byte ends.
    bits_ += 8 * bytes.size();
}

void BitWriter::blockHeader(bool last, unsigned type) {
    putBits(last ? 1 : 0, 1);
    putBits(type, 2);
}

void BitWriter::storedLengths(uint16_t len, uint16_t nlen) {
    alignToByte();
    putBits(len, 16);
    putBits(nlen, 16);
}

void BitWriter::fixedLiteral(unsigned symbol) { putSymbol(fixedLiteralCode(), symbol); }

void BitWriter::fixedLength(unsigned length) {
    const SymbolAndExtra s = lengthSymbol(length);
    fixedLiteral(s.symbol);
    putBits(s.extra, s.extraBits);
}

void BitWriter::fixedDistanceSymbol(unsigned symbol) { putSymbol(fixedDistanceCode(), symbol); }

void BitWriter::fixedDistance(unsigned distance) {
    const SymbolAndExtra s = distanceSymbol(distance);
    fixedDistanceSymbol(s.symbol);
    putBits(s.extra, s.extraBits);
}

void BitWriter::dynamicHeader(const DynamicHeader& header) {
    if (header.hlit < 257 || header.hlit > 288 || header.hdist < 1 || header.hdist > 32 ||
        header.hclen < 4 || header.hclen > 19 || header.codeLengthLengths.size() != 19) {
        throw std::logic_error("dynamic header fields out of range");
    }
    putBits(header.hlit - 257, 5);
    putBits(header.hdist - 1, 5);
    putBits(header.hclen - 4, 4);
    // Only the lengths written describe the code; the rest are 0 for the decoder.
    std::vector<uint8_t> effective(19, 0);
    for (unsigned i = 0; i < header.hclen; ++i) {
        const uint8_t symbol = kCodeLengthOrder[i];
        putBits(header.codeLengthLengths[symbol], 3);
        effective[symbol] = header.codeLengthLengths[symbol];
    }
    // Built from the written lengths alone, so a symbol whose length hclen cut off makes putSymbol
    // throw.
    const PrefixCode code(effective);
    for (const CodeLengthSymbol& s : header.symbols) {
        putSymbol(code, s.symbol);
        putBits(s.repeat, repeatBits(s.symbol));
    }
}

void DeflateStream::step(uint32_t produced, size_t written) {
    steps_.push_back({produced, bits_.bitCount(), written});
}

void DeflateStream::fixedBlock(bool last) {
    bits_.blockHeader(last, 1);
    literalCode_ = fixedLiteralCode();
    distanceCode_ = fixedDistanceCode();
}

void DeflateStream::dynamicBlock(bool last, const std::vector<uint8_t>& literalLengths,
                                 const std::vector<uint8_t>& distanceLengths) {
    dynamicBlock(last, dynamicHeaderFor(literalLengths, distanceLengths), literalLengths,
                 distanceLengths);
}

// The header is written as given and not compared with the two length lists, so a test may declare
// one code and write symbols in another; for a decodable block they must agree.
void DeflateStream::dynamicBlock(bool last, const DynamicHeader& header,
                                 const std::vector<uint8_t>& literalLengths,
                                 const std::vector<uint8_t>& distanceLengths) {
    bits_.blockHeader(last, 2);
    bits_.dynamicHeader(header);
    literalCode_ = PrefixCode(literalLengths);
    distanceCode_ = PrefixCode(distanceLengths);
}

void DeflateStream::literal(uint8_t byte) {
    bits_.putSymbol(literalCode_, byte);
    expected_.push_back(byte);
    step(1, expected_.size());
}

void DeflateStream::match(unsigned length, unsigned distance) {
    if (deflate64_) {
        putMatch(length, distance, deflate64LengthSymbol(length),
                 deflate64DistanceSymbol(distance));
    } else {
        putMatch(length, distance, lengthSymbol(length), distanceSymbol(distance));
    }
}

void DeflateStream::matchVia285(unsigned length, unsigned distance) {
    putMatch(length, distance, deflate64LengthSymbol(length, true),
             deflate64DistanceSymbol(distance));
}

void DeflateStream::putMatch(unsigned length, unsigned distance, const SymbolAndExtra& l,
                             const SymbolAndExtra& d) {
    bits_.putSymbol(literalCode_, l.symbol);
    bits_.putBits(l.extra, l.extraBits);
    bits_.putSymbol(distanceCode_, d.symbol);
    bits_.putBits(d.extra, d.extraBits);
    // The window starts as zeros: a distance beyond the first byte reads them.
    for (unsigned i = 0; i < length; ++i) {
        // Tested anew for each byte because the output grows as it is copied. After "ab", distance
        // 2 and length 5 add "ababa"; distance 3 and length 3 add a zero, then "ab".
        const bool inside = expected_.size() >= distance;
        expected_.push_back(inside ? expected_[expected_.size() - distance] : 0);
    }
    step(length, expected_.size());
}

void DeflateStream::endOfBlock() { bits_.putSymbol(literalCode_, 256); }

void DeflateStream::rawLiteralSymbol(unsigned symbol) { bits_.putSymbol(literalCode_, symbol); }

void DeflateStream::rawDistanceSymbol(unsigned symbol) { bits_.putSymbol(distanceCode_, symbol); }

void DeflateStream::storedBlock(bool last, const std::vector<uint8_t>& data) {
    storedBlockWithNlen(last, data, static_cast<uint16_t>(~data.size()));
}

void DeflateStream::storedBlockWithNlen(bool last, const std::vector<uint8_t>& data,
                                        uint16_t nlen) {
    if (data.size() > 0xFFFF) throw std::logic_error("stored block longer than 65535 bytes");
    bits_.blockHeader(last, 0);
    bits_.storedLengths(static_cast<uint16_t>(data.size()), nlen);
    // Stands between the lengths and the data: moved below, both the bit position and the written
    // count would include the block's bytes.
    step(static_cast<uint32_t>(data.size()), expected_.size());
    bits_.putBytes(data);
    expected_.insert(expected_.end(), data.begin(), data.end());
}

// Needs an open fixed or dynamic block whose codes cover every symbol drawn, and leaves the
// end-of-block symbol to the caller.
void DeflateStream::mixedContent(size_t count, uint32_t seed) {
    Lcg random{seed};
    const size_t target = expected_.size() + count;
    while (expected_.size() < target) {
        const size_t left = target - expected_.size();
        const uint32_t kind = random.below(8);
        // A match needs at least one byte of output behind it and three still to fill.
        if (expected_.empty() || left < 3 || kind < 3) {
            literal(static_cast<uint8_t>(random.next()));
            continue;
        }
        // Short, medium and window-long distances, never before the first byte.
        const uint32_t reach[3] = {16, 1024, 32768};
        // With kind from 3 to 7, the reaches 16 and 1024 are each picked by two values and 32768
        // by one.
        const size_t limit = std::min<size_t>(expected_.size(), reach[kind % 3]);
        const unsigned distance = 1 + random.below(static_cast<uint32_t>(limit));
        // At least 3 bytes are left here, so the cap never makes a match too short, and the last
        // one cannot overshoot target.
        const unsigned length =
            static_cast<unsigned>(std::min<size_t>(left, 3 + random.below(256)));
        match(length, distance);
    }
}

}  // namespace zipex_test
