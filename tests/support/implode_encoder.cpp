#include "implode_encoder.h"

#include <algorithm>
#include <functional>
#include <queue>
#include <stdexcept>
#include <utility>

#include "bit_writer.h"
#include "match_length.h"

namespace zipex_test {

namespace {

constexpr uint16_t kFlagBigWindow = 0x0002;
constexpr uint16_t kFlagLiteralTree = 0x0004;
constexpr unsigned kLiteralSymbols = 256;
constexpr unsigned kLengthSymbols = 64;
constexpr unsigned kDistanceSymbols = 64;
constexpr unsigned kExtendedLengthCode = 63;  // followed by a byte added to the length
constexpr unsigned kMaxCodeBits = 16;
constexpr unsigned kMaxChain = 256;  // candidates the match finder tries per position

struct Options {
    unsigned window;
    unsigned lowBits;  // distance bits sent as they stand, below the coded high bits
    unsigned minLength;
    unsigned maxLength;
    bool literalTree;
};

Options optionsFor(bool bigWindow, bool literalTree) {
    Options o;
    o.window = bigWindow ? 8192 : 4096;
    o.lowBits = bigWindow ? 7 : 6;
    o.minLength = literalTree ? 3 : 2;
    o.maxLength = o.minLength + kExtendedLengthCode + 255;
    o.literalTree = literalTree;
    return o;
}

// A literal (length 0) or a match.
struct Token {
    unsigned length;
    unsigned distance;
    uint8_t literal;
};

// Greedy matching over hash chains of the positions whose first minLength bytes agree.
class MatchFinder {
public:
    MatchFinder(const std::vector<uint8_t>& data, const Options& options)
        : data_(data), options_(options), head_(1u << 16, -1), previous_(data.size(), -1) {}

    std::vector<Token> tokens() {
        std::vector<Token> out;
        size_t pos = 0;
        while (pos < data_.size()) {
            const Token token = longestMatch(pos);
            if (token.length >= options_.minLength) {
                out.push_back(token);
            } else {
                out.push_back({0, 0, data_[pos]});
            }
            const size_t step = std::max<size_t>(token.length, 1);
            for (size_t i = 0; i < step; ++i) insert(pos + i);
            pos += step;
        }
        return out;
    }

private:
    bool hashable(size_t pos) const { return pos + options_.minLength <= data_.size(); }

    unsigned key(size_t pos) const {
        if (options_.minLength == 2) return unsigned{data_[pos]} << 8 | data_[pos + 1];
        const uint32_t three = uint32_t{data_[pos]} << 16 | uint32_t{data_[pos + 1]} << 8 |
                               data_[pos + 2];
        return (three * 2654435761u) >> 16;
    }

    void insert(size_t pos) {
        if (!hashable(pos)) return;
        const unsigned k = key(pos);
        previous_[pos] = head_[k];
        head_[k] = static_cast<int32_t>(pos);
    }

    Token longestMatch(size_t pos) const {
        Token best{0, 0, 0};
        if (!hashable(pos)) return best;
        const size_t limit = std::min<size_t>(options_.maxLength, data_.size() - pos);
        int32_t candidate = head_[key(pos)];
        for (unsigned tries = 0; candidate >= 0 && tries < kMaxChain; ++tries) {
            const size_t distance = pos - static_cast<size_t>(candidate);
            if (distance > options_.window) break;
            // Only a candidate that agrees one byte past the best so far can beat it.
            const uint8_t* here = data_.data() + pos;
            const uint8_t* there = data_.data() + candidate;
            if (best.length > 0 && there[best.length] != here[best.length]) {
                candidate = previous_[static_cast<size_t>(candidate)];
                continue;
            }
            const size_t length = matchLength(there, here, limit);
            if (length > best.length) {
                best = {static_cast<unsigned>(length), static_cast<unsigned>(distance), 0};
                if (length == limit) break;
            }
            candidate = previous_[static_cast<size_t>(candidate)];
        }
        return best;
    }

    const std::vector<uint8_t>& data_;
    const Options& options_;
    std::vector<int32_t> head_;
    std::vector<int32_t> previous_;
};

// Huffman code lengths for the weights (all at least 1): every symbol gets a code and the set
// is complete.
std::vector<uint8_t> huffmanLengths(const std::vector<size_t>& weights) {
    using Node = std::pair<size_t, size_t>;  // weight, node index
    std::priority_queue<Node, std::vector<Node>, std::greater<Node>> queue;
    std::vector<size_t> parent(weights.size());
    for (size_t i = 0; i < weights.size(); ++i) queue.push({weights[i], i});
    while (queue.size() > 1) {
        const Node a = queue.top();
        queue.pop();
        const Node b = queue.top();
        queue.pop();
        const size_t joined = parent.size();
        parent.push_back(0);
        parent[a.second] = joined;
        parent[b.second] = joined;
        queue.push({a.first + b.first, joined});
    }
    // Parents follow their children, so depths are known walking down from the root.
    std::vector<unsigned> depth(parent.size(), 0);
    for (size_t i = parent.size() - 1; i-- > 0;) depth[i] = depth[parent[i]] + 1;
    return std::vector<uint8_t>(depth.begin(), depth.begin() + weights.size());
}

// Lengths of at most 16 bits following the frequencies: rarer symbols are made more alike until
// the deepest code fits.
std::vector<uint8_t> codeLengths(const std::vector<size_t>& frequencies) {
    std::vector<size_t> weights(frequencies.size());
    for (size_t i = 0; i < weights.size(); ++i) weights[i] = frequencies[i] + 1;
    for (;;) {
        std::vector<uint8_t> lengths = huffmanLengths(weights);
        if (*std::max_element(lengths.begin(), lengths.end()) <= kMaxCodeBits) return lengths;
        for (size_t& w : weights) w = w / 2 + 1;
    }
}

// A tree as the stream describes it: runs of equal lengths, at most 16 symbols a byte, the
// length minus one in the low half and the run minus one in the high half, preceded by the
// number of bytes minus one.
void writeDescription(BitWriter& out, const std::vector<uint8_t>& lengths) {
    std::vector<uint8_t> bytes;
    size_t i = 0;
    while (i < lengths.size()) {
        size_t run = 1;
        while (run < 16 && i + run < lengths.size() && lengths[i + run] == lengths[i]) ++run;
        bytes.push_back(static_cast<uint8_t>((run - 1) << 4 | (lengths[i] - 1u)));
        i += run;
    }
    out.putBits(static_cast<uint32_t>(bytes.size() - 1), 8);
    for (uint8_t b : bytes) out.putBits(b, 8);
}

// A Shannon-Fano code of the implode method: the bitwise complement of the canonical code of the
// same lengths, sent first bit first (the longest code of the highest symbol is all zeros).
class ShannonFanoCode {
public:
    explicit ShannonFanoCode(std::vector<uint8_t> lengths)
        : lengths_(std::move(lengths)), codes_(canonicalCodes(lengths_)) {}

    const std::vector<uint8_t>& lengths() const { return lengths_; }

    void put(BitWriter& out, unsigned symbol) const {
        const unsigned length = lengths_.at(symbol);
        out.putCode(~uint32_t{codes_[symbol]} & ((1u << length) - 1), length);
    }

private:
    std::vector<uint8_t> lengths_;
    std::vector<uint16_t> codes_;
};

unsigned lengthCode(const Token& t, const Options& o) {
    return std::min(t.length - o.minLength, kExtendedLengthCode);
}

unsigned highDistance(const Token& t, const Options& o) { return (t.distance - 1) >> o.lowBits; }

struct Trees {
    std::vector<size_t> literals = std::vector<size_t>(kLiteralSymbols, 0);
    std::vector<size_t> lengths = std::vector<size_t>(kLengthSymbols, 0);
    std::vector<size_t> distances = std::vector<size_t>(kDistanceSymbols, 0);
};

Trees frequencies(const std::vector<Token>& tokens, const Options& o) {
    Trees f;
    for (const Token& t : tokens) {
        if (t.length == 0) {
            ++f.literals[t.literal];
        } else {
            ++f.lengths[lengthCode(t, o)];
            ++f.distances[highDistance(t, o)];
        }
    }
    return f;
}

void count(ImplodeStats& stats, const Token& t, const Options& o) {
    if (t.length == 0) {
        ++stats.literals;
        return;
    }
    ++stats.matches;
    if (lengthCode(t, o) == kExtendedLengthCode) ++stats.extendedLengths;
    if (t.length == o.minLength) ++stats.shortestMatches;
    stats.longestMatch = std::max(stats.longestMatch, t.length);
    stats.farthestDistance = std::max(stats.farthestDistance, t.distance);
}

// The literals and matches after the descriptions: a 1 bit and a literal, or a 0 bit, the low
// distance bits, the high distance bits and the length code.
class TokenWriter {
public:
    TokenWriter(BitWriter& out, const Options& o, const Trees& f)
        : out_(out), options_(o), literals_(codeLengths(f.literals)),
          lengths_(codeLengths(f.lengths)), distances_(codeLengths(f.distances)) {}

    void descriptions() {
        if (options_.literalTree) writeDescription(out_, literals_.lengths());
        writeDescription(out_, lengths_.lengths());
        writeDescription(out_, distances_.lengths());
    }

    void put(const Token& t) {
        if (t.length == 0) {
            out_.putBits(1, 1);
            if (options_.literalTree) {
                literals_.put(out_, t.literal);
            } else {
                out_.putBits(t.literal, 8);
            }
            return;
        }
        out_.putBits(0, 1);
        out_.putBits((t.distance - 1) & ((1u << options_.lowBits) - 1), options_.lowBits);
        distances_.put(out_, highDistance(t, options_));
        const unsigned code = lengthCode(t, options_);
        lengths_.put(out_, code);
        if (code == kExtendedLengthCode) {
            out_.putBits(t.length - options_.minLength - kExtendedLengthCode, 8);
        }
    }

private:
    BitWriter& out_;
    const Options& options_;
    ShannonFanoCode literals_;
    ShannonFanoCode lengths_;
    ShannonFanoCode distances_;
};

}  // namespace

uint16_t implodeFlags(bool bigWindow, bool literalTree) {
    return static_cast<uint16_t>((bigWindow ? kFlagBigWindow : 0) |
                                 (literalTree ? kFlagLiteralTree : 0));
}

std::vector<uint8_t> implode(const std::vector<uint8_t>& data, bool bigWindow, bool literalTree,
                             ImplodeStats* stats) {
    const Options options = optionsFor(bigWindow, literalTree);
    const std::vector<Token> tokens = MatchFinder(data, options).tokens();
    BitWriter out;
    TokenWriter writer(out, options, frequencies(tokens, options));
    writer.descriptions();
    ImplodeStats local;
    for (const Token& t : tokens) {
        writer.put(t);
        count(stats != nullptr ? *stats : local, t, options);
    }
    return out.bytes();
}

}  // namespace zipex_test
