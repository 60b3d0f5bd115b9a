// Control characters in caret and \x notation, and members' names as stored and as shown.
#include "cli/display_escape.h"

#include <cstdio>

#include "platform/system_path.h"

namespace {

bool IsEightBitControl(unsigned value) { return value >= 0x80 && value <= 0x9F; }

void AppendHex(std::string* out, unsigned value) {
    char text[8];
    snprintf(text, sizeof text, "\\x%02x", value);
    out->append(text);
}

// The length of the well-formed UTF-8 sequence at text[at], 0 when there is none.
size_t Utf8Length(const std::string& text, size_t at) {
    const unsigned lead = static_cast<unsigned char>(text[at]);
    // A lead of 0xF5 or more also lands on 3 here, so the next line has to refuse it by value.
    // Stray continuation bytes and 0xC0 and 0xC1 give 0.
    size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (lead >= 0xF5 || length == 0 || at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 0;
    }
    return length;
}

}  // namespace

std::string EscapeControls(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const unsigned byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x20 || byte == 0x7F) {
            shown += '^';
            // ESC, 0x1B, becomes 0x5B, which is '['. DEL plus 0x40 would be 0xBF, outside ASCII,
            // hence its own case.
            shown += byte == 0x7F ? '?' : static_cast<char>(byte + 0x40);
            ++at;
            continue;
        }
        if (byte < 0x80) {
            shown += static_cast<char>(byte);
            ++at;
            continue;
        }
        const size_t length = Utf8Length(text, at);
        if (length == 0) {
            if (IsEightBitControl(byte)) {
                AppendHex(&shown, byte);
            } else {
                shown += static_cast<char>(byte);
            }
            // Only one byte is passed over, so the byte after a broken lead is still tried as the
            // start of a sequence.
            ++at;
            continue;
        }
        // U+0080 to U+009F are C2 80 to C2 9F.
        const unsigned second = static_cast<unsigned char>(text[at + 1]);
        if (length == 2 && byte == 0xC2 && IsEightBitControl(second)) {
            AppendHex(&shown, second);
        } else {
            shown.append(text, at, length);
        }
        at += length;
    }
    return shown;
}

std::string StoredName(const char* name) {
    const std::string engine = name != nullptr ? name : "";
    std::string stored(engine.size() + 1, '\0');
    PathForLinux(PathSpellingWithNameBackslashes, engine.c_str(), &stored[0], stored.size());
    // Drops the extra byte that held the NUL. This relies on the conversion keeping the name's
    // length.
    stored.resize(engine.size());
    return stored;
}

std::string ShownMemberName(const char* name) {
    if (name == nullptr) return "?";
    // Converting must come before escaping: the backslash that starts an escape such as \x9b would
    // otherwise be taken for a separator and become a slash.
    return EscapeControls(StoredName(name));
}
