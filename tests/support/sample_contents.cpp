#include "sample_contents.h"

#include <stdexcept>
#include <string>

#include "archive_builder.h"
#include "lcg.h"

namespace zipex_test {

namespace {


std::vector<uint8_t> runOf(size_t size, uint8_t byte) { return std::vector<uint8_t>(size, byte); }

// Words of a small vocabulary in a pseudo-random order: long repeats at many distances.
std::vector<uint8_t> text(size_t size, uint32_t seed) {
    static const char* const kWords[] = {"the ",    "archive ", "member ",  "holds ",
                                         "a ",      "window ",  "of ",      "bytes, ",
                                         "and ",    "every ",   "code ",    "tree ",
                                         "length ", "reads ",   "back.\n", "distance "};
    Lcg lcg{seed};
    std::vector<uint8_t> out;
    while (out.size() < size) {
        const std::string word = kWords[lcg.below(16)];
        out.insert(out.end(), word.begin(), word.end());
    }
    out.resize(size);
    return out;
}

// Little-endian records of a counter, a small field and padding, as in a binary file.
std::vector<uint8_t> binary(size_t size) {
    std::vector<uint8_t> out;
    for (uint32_t i = 0; out.size() < size; ++i) {
        putLE32(out, i * 37);
        putLE16(out, static_cast<uint16_t>(i % 300));
        out.insert(out.end(), {0, 0, 0xFF, static_cast<uint8_t>(i)});
    }
    out.resize(size);
    return out;
}

std::vector<uint8_t> pseudoRandom(size_t size, uint32_t seed) {
    Lcg lcg{seed};
    std::vector<uint8_t> out(size);
    for (uint8_t& b : out) b = static_cast<uint8_t>(lcg.next());
    return out;
}

// Bytes of a 200-symbol alphabet, the low ones more frequent: few long strings repeat, so an LZW
// dictionary fills quickly, over and over.
std::vector<uint8_t> largeAlphabetText(size_t size, uint32_t seed) {
    Lcg lcg{seed};
    std::vector<uint8_t> out(size);
    for (uint8_t& b : out) {
        const uint32_t r = lcg.below(200);
        b = static_cast<uint8_t>(32 + (r * r) / 200);
    }
    return out;
}

}  // namespace

const std::vector<SampleContent>& sampleContents() {
    static const std::vector<SampleContent> table = {
        {"empty", {}},
        {"one-byte", {0x5A}},
        {"run-100000", runOf(100000, 'a')},
        {"text", text(20000, 1)},
        {"binary", binary(30000)},
        {"pseudo-random", pseudoRandom(20000, 2)},
        {"over-64k", text(200000, 3)},
        {"large-alphabet-1m", largeAlphabetText(1 << 20, 4)},
    };
    return table;
}

const std::vector<uint8_t>& sampleContent(const std::string& name) {
    for (const SampleContent& c : sampleContents()) {
        if (c.name == name) return c.data;
    }
    throw std::out_of_range("no sample content " + name);
}

}  // namespace zipex_test
