// Hand-built deflate streams (RFC 1951) for the tests of the decoding trees and of inflate.
//
// BitWriter packs values least significant bit first, the order in which deflate and implode
// streams are read, and Huffman codes most significant bit first, as RFC 1951 packs them. It
// knows the block headers and the fixed codes, and writes dynamic headers from raw code-length
// symbols, so that a test can build headers no encoder would produce.
//
// DeflateStream sits on top: it writes literals, matches and stored blocks with the codes of
// the current block and keeps, beside the bits, what a correct decoder must produce (a window
// that starts as zeros) and where each step ends, for the progress and position checks.
#ifndef ZIPEX_TESTS_SUPPORT_BIT_WRITER_H
#define ZIPEX_TESTS_SUPPORT_BIT_WRITER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zipex_test {

// The canonical Huffman codes of RFC 1951 section 3.2.2: codes[i] is the code of symbol i,
// lengths[i] bits long (0: the symbol has no code). Computed as the RFC does for any set of
// lengths, valid or not, so that hostile sets can be written too.
std::vector<uint16_t> canonicalCodes(const std::vector<uint8_t>& lengths);

// The fixed code lengths of RFC 1951 section 3.2.6: 288 literal/length, 32 distance.
std::vector<uint8_t> fixedLiteralLengths();
std::vector<uint8_t> fixedDistanceLengths();

// Lengths of alphabetSize entries giving every symbol in used a code, and the set exactly
// complete (a single symbol gets one code of length 1); the other entries are 0.
std::vector<uint8_t> completeLengths(size_t alphabetSize, const std::vector<unsigned>& used);

// A prefix code: lengths and the canonical codes that go with them.
struct PrefixCode {
    PrefixCode() = default;
    explicit PrefixCode(std::vector<uint8_t> codeLengths);
    std::vector<uint8_t> lengths;
    std::vector<uint16_t> codes;
};

// A length (3-258) or distance (1-32768) as the symbol and extra bits of RFC 1951 section 3.2.5.
struct SymbolAndExtra {
    uint16_t symbol;
    uint8_t extraBits;
    uint16_t extra;
};
SymbolAndExtra lengthSymbol(unsigned length);
SymbolAndExtra distanceSymbol(unsigned distance);

// Deflate64's (method 9): a length of 3-65538, through symbol 285 (a base of 3 with 16 extra
// bits) when longer than 258 or when via285 asks for it, else as deflate writes it (up to 258
// through 284 with all five extra bits set); a distance of 1-65536, symbols 30 and 31 (bases
// 32769 and 49153, 14 extra bits) past 32768.
SymbolAndExtra deflate64LengthSymbol(unsigned length, bool via285 = false);
SymbolAndExtra deflate64DistanceSymbol(unsigned distance);

// One symbol of the code-length code of a dynamic header, with the value of its repeat bits
// (2 bits for 16, 3 for 17, 7 for 18; ignored for 0-15).
struct CodeLengthSymbol {
    uint8_t symbol;
    uint8_t repeat;
};

// The order of RFC 1951 section 3.2.7 in which the code-length code's lengths are written.
extern const uint8_t kCodeLengthOrder[19];

// A dynamic block header as it stands in the stream.
struct DynamicHeader {
    unsigned hlit = 257;                     // literal/length lengths: 257-288
    unsigned hdist = 1;                      // distance lengths: 1-32
    std::vector<uint8_t> codeLengthLengths;  // 19, indexed by code-length symbol
    unsigned hclen = 19;                     // how many of them are written, in RFC order: 4-19
    std::vector<CodeLengthSymbol> symbols;   // the coded lengths
};

// The code-length symbols for a list of lengths: 17 and 18 for runs of zeros, 16 for repeats of
// the previous length; runs may cross from the literal/length into the distance lengths.
std::vector<CodeLengthSymbol> runLengthSymbols(const std::vector<uint8_t>& lengths);

// A code-length code that gives all 19 symbols a code (13 of 4 bits, 6 of 5 bits).
std::vector<uint8_t> fullCodeLengthLengths();

// The header describing these lengths, written with fullCodeLengthLengths() and HCLEN 19.
DynamicHeader dynamicHeaderFor(const std::vector<uint8_t>& literalLengths,
                               const std::vector<uint8_t>& distanceLengths);

class BitWriter {
public:
    // count bits of value, bit 0 first (count up to 32).
    void putBits(uint32_t value, unsigned count);
    // A Huffman code of length bits, most significant bit first.
    void putCode(uint32_t code, unsigned length);
    // The code of symbol; throws std::logic_error when the symbol has no code.
    void putSymbol(const PrefixCode& code, unsigned symbol);
    // Zero bits up to the next byte boundary.
    void alignToByte();
    // Aligns, then whole bytes.
    void putBytes(const std::vector<uint8_t>& bytes);

    // The 3-bit block header: the last-block flag, then the type (0 stored, 1 fixed,
    // 2 dynamic, 3 reserved).
    void blockHeader(bool last, unsigned type);
    // Aligns, then LEN and NLEN, least significant byte first.
    void storedLengths(uint16_t len, uint16_t nlen);
    // Symbols of the fixed codes, with a length's or a distance's extra bits.
    void fixedLiteral(unsigned symbol);         // 0-287
    void fixedLength(unsigned length);          // 3-258
    void fixedDistanceSymbol(unsigned symbol);  // 0-31
    void fixedDistance(unsigned distance);      // 1-32768
    // HLIT, HDIST, HCLEN, the first HCLEN code-length lengths in RFC order, then the symbols
    // coded with the code those HCLEN lengths describe (the lengths not written count as 0).
    void dynamicHeader(const DynamicHeader& header);

    size_t bitCount() const { return bits_; }
    // The stream so far, its last byte padded with zero bits.
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    size_t bits_ = 0;
};

// A deflate stream and the output it must decode to.
class DeflateStream {
public:
    // One step of the stream as the decoder counts it for progress: a literal, a match, or a
    // stored block (counted once its LEN has been read, before its bytes).
    struct Step {
        uint32_t produced;  // bytes the step counts
        size_t bitsAfter;   // stream bits consumed when the step is counted
        size_t written;     // output bytes already handed on when the step is counted
    };

    BitWriter& bits() { return bits_; }

    // Block headers. The codes of a block are used by literal(), match() and endOfBlock().
    void fixedBlock(bool last);
    void dynamicBlock(bool last, const std::vector<uint8_t>& literalLengths,
                      const std::vector<uint8_t>& distanceLengths);
    // A raw header; the block's symbols are then written with these lengths.
    void dynamicBlock(bool last, const DynamicHeader& header,
                      const std::vector<uint8_t>& literalLengths,
                      const std::vector<uint8_t>& distanceLengths);
    // From here on, matches follow Deflate64's rules (lengths to 65538, distances to 65536).
    void useDeflate64() { deflate64_ = true; }
    void literal(uint8_t byte);
    void match(unsigned length, unsigned distance);
    // A Deflate64 match written through length symbol 285 whatever its length.
    void matchVia285(unsigned length, unsigned distance);
    void endOfBlock();
    // A literal/length symbol or a distance symbol as it stands, for symbols without meaning.
    void rawLiteralSymbol(unsigned symbol);
    void rawDistanceSymbol(unsigned symbol);
    // A whole stored block: header, LEN, NLEN (~LEN unless given), the data.
    void storedBlock(bool last, const std::vector<uint8_t>& data);
    void storedBlockWithNlen(bool last, const std::vector<uint8_t>& data, uint16_t nlen);

    // Repeats pieces of the output until it has grown by count bytes: literals and matches of
    // many lengths and distances, chosen from seed.
    void mixedContent(size_t count, uint32_t seed);

    const std::vector<uint8_t>& stream() const { return bits_.bytes(); }
    const std::vector<uint8_t>& expected() const { return expected_; }
    const std::vector<Step>& steps() const { return steps_; }

private:
    void step(uint32_t produced, size_t written);
    void putMatch(unsigned length, unsigned distance, const SymbolAndExtra& l,
                  const SymbolAndExtra& d);

    BitWriter bits_;
    PrefixCode literalCode_;
    PrefixCode distanceCode_;
    std::vector<uint8_t> expected_;
    std::vector<Step> steps_;
    bool deflate64_ = false;
};

}  // namespace zipex_test

#endif
