/*
 * Compresses in two passes, for a factor of 1 to 4. The first turns the data into an intermediate
 * byte stream of literals and DLE-led matches, found through hash chains. The second counts which
 * bytes follow which in that stream, writes the resulting follower sets, and then codes each byte
 * as an index into its predecessor's set where it can. The whole stream must exist before the
 * second pass, since the sets precede it in the output.
 */
#include "reduce_encoder.h"

#include <algorithm>
#include <array>

#include "bit_writer.h"
#include "match_length.h"

namespace zipex_test {

namespace {

constexpr uint8_t kDle = 144;
constexpr size_t kMaxFollowers = 32;
constexpr size_t kMinMatch = 3;
constexpr size_t kHashSize = 1 << 15;
constexpr int kChainLimit = 48;

struct Limits {
    unsigned factor;
    uint32_t lengthMask;   // V's low bits
    size_t longestMatch;   // mask + 255 + 3
    size_t farthest;       // (V's high bits all ones + 1) * 256
};

// The factor splits the V byte: its top factor bits go to the distance, the rest to the length.
// Factor 1 gives mask 127, lengths up to 385 and distances up to 512; factor 4 gives mask 15, 273
// and 4096.
Limits LimitsOf(unsigned factor) {
    const uint32_t mask = (1u << (8 - factor)) - 1;
    return {factor, mask, mask + 255 + kMinMatch, ((0xFFu >> (8 - factor)) + 1) * 256};
}

// Needs i + 2 < d.size(). Different triples may share a hash, so LongestMatch compares the bytes
// themselves.
uint32_t Hash3(const std::vector<uint8_t>& d, size_t i) {
    return ((d[i] << 10) ^ (d[i + 1] << 5) ^ d[i + 2]) & (kHashSize - 1);
}

// The intermediate bytes of a match: V holds the length's low part (all ones when an extra
// byte follows) and the distance's high bits; the last byte is the distance's low byte.
void PutMatch(std::vector<uint8_t>& out, const Limits& l, size_t length, size_t distance,
              ReduceStats& stats) {
    const uint32_t count = static_cast<uint32_t>(length - kMinMatch);
    const uint32_t d = static_cast<uint32_t>(distance - 1);
    const uint32_t high = d >> 8;
    // With factor 4, length 20 and distance 1000, count is 17 and d is 999, so high is 3 and the
    // low part is capped at 15. The bytes are 144, 63, 2, 231. A count of exactly 15 still needs
    // the extra byte, as 0.
    const uint32_t lowLength = count < l.lengthMask ? count : l.lengthMask;
    out.push_back(kDle);
    out.push_back(static_cast<uint8_t>((high << (8 - l.factor)) | lowLength));
    if (lowLength == l.lengthMask) {
        out.push_back(static_cast<uint8_t>(count - l.lengthMask));
        ++stats.longLengths;
    }
    out.push_back(static_cast<uint8_t>(d & 0xFF));
    ++stats.matches;
    stats.longestMatch = std::max(stats.longestMatch, length);
    stats.farthestDistance = std::max(stats.farthestDistance, distance);
}

void PutLiteral(std::vector<uint8_t>& out, uint8_t byte, ReduceStats& stats) {
    out.push_back(byte);
    if (byte == kDle) {
        // The zero tells this byte from the start of a match, whose V is never 0.
        out.push_back(0);
        ++stats.literalDles;
    }
}

// The longest earlier match within the factor's reach. A match whose V byte would be 0 (length
// 3 from at most 256 back) would read as DLE 0, a literal DLE: such a match is not taken.
size_t LongestMatch(const std::vector<uint8_t>& d, size_t i, const Limits& l,
                    const std::vector<int64_t>& head, const std::vector<int64_t>& previous,
                    size_t* distance) {
    size_t best = 0;
    int chain = kChainLimit;
    for (int64_t j = head[Hash3(d, i)]; j >= 0 && chain-- > 0; j = previous[j]) {
        const size_t dist = i - static_cast<size_t>(j);
        // Chains run from the newest position to the oldest, so every later candidate is farther
        // away still.
        if (dist > l.farthest) break;
        const size_t most = std::min(l.longestMatch, d.size() - i);
        // Nothing can be longer, and stopping here also keeps d[i + best] below inside the data.
        if (best >= most) break;
        // Only a candidate that agrees one byte past the best so far can beat it.
        if (best > 0 && d[static_cast<size_t>(j) + best] != d[i + best]) continue;
        const size_t n = matchLength(d.data() + j, d.data() + i, most);
        const bool encodable = !(n == kMinMatch && dist <= 256);
        // Only a strictly longer match replaces the best, so among equal lengths the nearest wins.
        if (n >= kMinMatch && encodable && n > best) {
            best = n;
            *distance = dist;
        }
    }
    return best;
}

std::vector<uint8_t> Expansion(const std::vector<uint8_t>& d, const Limits& l,
                               ReduceStats& stats) {
    std::vector<uint8_t> out;
    std::vector<int64_t> head(kHashSize, -1);
    std::vector<int64_t> previous(d.size(), -1);
    auto insert = [&](size_t i) {
        // The last two positions have no three bytes to hash.
        if (i + 2 >= d.size()) return;
        const uint32_t h = Hash3(d, i);
        previous[i] = head[h];
        head[h] = static_cast<int64_t>(i);
    };
    for (size_t i = 0; i < d.size();) {
        size_t distance = 0;
        const size_t length =
            i + 2 < d.size() ? LongestMatch(d, i, l, head, previous, &distance) : 0;
        if (length >= kMinMatch) {
            PutMatch(out, l, length, distance, stats);
            // Positions inside the match are entered too, so later matches can start there. This
            // comes after the search, which keeps each distance at least 1.
            for (size_t k = 0; k < length; ++k) insert(i + k);
            i += length;
        } else {
            PutLiteral(out, d[i], stats);
            insert(i);
            ++i;
        }
    }
    return out;
}

using FollowerSets = std::array<std::vector<uint8_t>, 256>;

// For each byte, the bytes that follow it most often in the intermediate stream, at most 32.
FollowerSets FollowersOf(const std::vector<uint8_t>& stream) {
    std::vector<std::array<uint32_t, 256>> counts(256);
    for (auto& row : counts) row.fill(0);
    // The first byte counts as following 0; reduce() starts from the same value, and the two must
    // agree.
    uint8_t last = 0;
    for (uint8_t c : stream) {
        ++counts[last][c];
        last = c;
    }
    FollowerSets sets;
    for (size_t value = 0; value < 256; ++value) {
        std::vector<uint8_t> order;
        for (size_t c = 0; c < 256; ++c) {
            // Each follower costs 8 bits in the set table, so one seen only once is left out.
            if (counts[value][c] > 1) order.push_back(static_cast<uint8_t>(c));
        }
        std::stable_sort(order.begin(), order.end(), [&](uint8_t a, uint8_t b) {
            return counts[value][a] > counts[value][b];
        });
        if (order.size() > kMaxFollowers) order.resize(kMaxFollowers);
        sets[value] = order;
    }
    return sets;
}

// The bits needed for indexes 0 to n - 1, but at least 1: sets of 1 or 2 take 1 bit, 3 take 2, and
// 32 take 5.
unsigned IndexWidth(size_t n) {
    unsigned width = 1;
    while ((size_t{1} << width) < n) ++width;
    return width;
}

}  // namespace

std::vector<uint8_t> reduce(const std::vector<uint8_t>& data, unsigned factor,
                            ReduceStats* stats) {
    ReduceStats local;
    // The counters are added to what the caller's struct already holds.
    ReduceStats& s = stats != nullptr ? *stats : local;
    const std::vector<uint8_t> stream = Expansion(data, LimitsOf(factor), s);
    const FollowerSets sets = FollowersOf(stream);
    BitWriter w;
    // Sets are written from 255 down to 0, each with a 6-bit count, enough for 32. Empty data
    // gives 256 zero counts and nothing else.
    for (int value = 255; value >= 0; --value) {
        w.putBits(static_cast<uint32_t>(sets[value].size()), 6);
        for (uint8_t b : sets[value]) w.putBits(b, 8);
    }
    uint8_t last = 0;
    for (uint8_t c : stream) {
        const std::vector<uint8_t>& set = sets[last];
        const auto at = std::find(set.begin(), set.end(), c);
        // Without followers there is no flag bit. Otherwise 1 announces a plain byte and 0 an
        // index: in a set of five, a member takes 4 bits and any other byte 9.
        if (set.empty()) {
            w.putBits(c, 8);
        } else if (at == set.end()) {
            w.putBits(1, 1);
            w.putBits(c, 8);
        } else {
            w.putBits(0, 1);
            w.putBits(static_cast<uint32_t>(at - set.begin()), IndexWidth(set.size()));
            ++s.indexedBytes;
        }
        last = c;
    }
    return w.bytes();
}

}  // namespace zipex_test
