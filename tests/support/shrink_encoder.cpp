#include "shrink_encoder.h"

#include <stdexcept>

#include "bit_writer.h"

namespace zipex_test {

namespace {

constexpr unsigned kCodeCount = 8192;  // 13-bit codes
constexpr unsigned kControlCode = 256;
constexpr unsigned kFirstEntry = 257;
constexpr unsigned kMaxWidth = 13;
constexpr unsigned kWiden = 1;
constexpr unsigned kPartialClear = 2;
constexpr unsigned kNone = 0;  // no entry: byte code 0 is never the code of an extension

// The encoder's dictionary mirrors the decoder's, one entry ahead: the decoder defines the
// entry "previous string + first byte of this string" only when it reads the code after the
// one the encoder just sent.
class ShrinkEncoder {
public:
    explicit ShrinkEncoder(ShrinkStats& stats)
        : stats_(stats), child_(kCodeCount * 256, kNone), prefix_(kCodeCount, 0),
          suffix_(kCodeCount, 0), children_(kCodeCount, 0), inUse_(kCodeCount, false) {}

    std::vector<uint8_t> encode(const std::vector<uint8_t>& data) {
        if (data.empty()) return {};
        unsigned string = data[0];
        size_t i = 1;
        while (i < data.size()) {
            const uint8_t byte = data[i];
            const unsigned longer = child_[string * 256 + byte];
            if (longer != kNone) {
                string = longer;
                ++i;
            } else if (next_ == kNone && isLeaf(string)) {
                // The entry to be defined next clears the dictionary first, which would free
                // string. Its prefix survives (string is its child), so it is sent in its place
                // and the last byte starts the next string.
                sendString(prefix_[string]);
                define(prefix_[string], suffix_[string]);
                string = suffix_[string];
            } else {
                sendString(string);
                define(string, byte);
                string = byte;
                ++i;
            }
        }
        sendString(string);
        return out_.bytes();
    }

private:
    void sendCode(unsigned code) { out_.putBits(code, width_); }

    void sendControl(unsigned subCode) {
        sendCode(kControlCode);
        sendCode(subCode);
    }

    // A code is sent at the current width, widened first as often as the code needs.
    void sendString(unsigned code) {
        while (code >= (1u << width_)) {
            if (width_ == kMaxWidth) throw std::logic_error("shrink code beyond 13 bits");
            sendControl(kWiden);
            ++width_;
            ++stats_.widthIncreases;
        }
        if (code == lastDefined_) ++stats_.codesNotYetDefined;
        sendCode(code);
        ++stats_.codes;
        if (width_ > stats_.maxWidth) stats_.maxWidth = width_;
    }

    bool isLeaf(unsigned code) const { return code >= kFirstEntry && children_[code] == 0; }

    // The entry previous + byte, where previous is the code just sent. A full dictionary is
    // cleared partly first: the decoder defines nothing while it is full and must not read a
    // code in that state, so the clearing comes before the next code. previous is never freed
    // by it (the encoding loop sends no leaf while the dictionary is full), as the decoder still
    // uses it as the prefix of the entry it defines next.
    void define(unsigned previous, uint8_t byte) {
        lastDefined_ = kNone;
        if (next_ == kNone) {
            sendControl(kPartialClear);
            clearLeaves();
            ++stats_.partialClears;
            if (!inUse_[previous] && previous >= kFirstEntry) {
                throw std::logic_error("shrink clearing freed the previous code");
            }
        }
        const unsigned code = next_;
        inUse_[code] = true;
        prefix_[code] = previous;
        suffix_[code] = byte;
        child_[previous * 256 + byte] = static_cast<uint16_t>(code);
        ++children_[previous];
        lastDefined_ = code;
        next_ = lowestFreeFrom(code + 1);
    }

    // Frees every entry that is the prefix of no other, all judged before any is freed.
    void clearLeaves() {
        std::vector<unsigned> leaves;
        for (unsigned code = kFirstEntry; code < kCodeCount; ++code) {
            if (inUse_[code] && children_[code] == 0) leaves.push_back(code);
        }
        for (unsigned code : leaves) {
            inUse_[code] = false;
            child_[prefix_[code] * 256 + suffix_[code]] = kNone;
            --children_[prefix_[code]];
        }
        next_ = lowestFreeFrom(kFirstEntry);
    }

    unsigned lowestFreeFrom(unsigned code) const {
        while (code < kCodeCount && inUse_[code]) ++code;
        return code < kCodeCount ? code : kNone;
    }

    ShrinkStats& stats_;
    BitWriter out_;
    std::vector<uint16_t> child_;  // [prefix * 256 + byte]: the entry extending prefix by byte
    std::vector<unsigned> prefix_;
    std::vector<uint8_t> suffix_;
    std::vector<unsigned> children_;  // entries whose prefix is this code
    std::vector<bool> inUse_;
    unsigned width_ = 9;
    unsigned next_ = kFirstEntry;
    unsigned lastDefined_ = kNone;  // the entry the decoder has not defined yet
};

}  // namespace

std::vector<uint8_t> shrink(const std::vector<uint8_t>& data, ShrinkStats* stats) {
    ShrinkStats local;
    ShrinkEncoder encoder(stats != nullptr ? *stats : local);
    return encoder.encode(data);
}

}  // namespace zipex_test
