// Character widths from the C library's UTF-8 locale (mbrtowc, then wcwidth), taken for this
// thread only, so that the rest of the tool keeps the locale it runs in. Without that locale a
// character counts one column.
#include "cli/text_width.h"

#include <locale.h>
#include <wchar.h>

#include <cstring>
#include <vector>

namespace {

constexpr const char* Ellipsis = "...";
constexpr int EllipsisColumns = 3;

struct Character {
    size_t offset;
    int columns;
};

locale_t Utf8Locale() {
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return utf8;
}

// Byte length of the UTF-8 sequence a lead byte starts; 1 for a byte that starts none.
size_t SequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2) return 2;
    return 1;
}

// Without the UTF-8 locale: a whole sequence is one column.
std::vector<Character> SplitWithoutLocale(const std::string& text) {
    std::vector<Character> characters;
    for (size_t at = 0; at < text.size();) {
        characters.push_back({at, 1});
        size_t length = SequenceLength(static_cast<unsigned char>(text[at]));
        size_t next = at + 1;
        while (next < text.size() && next < at + length &&
               (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) {
            ++next;
        }
        at = next;
    }
    return characters;
}

// A character the C library cannot print (wcwidth -1) still takes a column on the screen.
std::vector<Character> SplitWithLocale(const std::string& text, locale_t utf8) {
    std::vector<Character> characters;
    locale_t previous = uselocale(utf8);
    mbstate_t state;
    std::memset(&state, 0, sizeof state);
    for (size_t at = 0; at < text.size();) {
        wchar_t wide = 0;
        size_t length = mbrtowc(&wide, text.data() + at, text.size() - at, &state);
        if (length == static_cast<size_t>(-1) || length == static_cast<size_t>(-2) ||
            length == 0) {
            std::memset(&state, 0, sizeof state);
            characters.push_back({at, 1});
            at += 1;
            continue;
        }
        int columns = wcwidth(wide);
        characters.push_back({at, columns < 0 ? 1 : columns});
        at += length;
    }
    uselocale(previous);
    return characters;
}

std::vector<Character> Split(const std::string& text) {
    locale_t utf8 = Utf8Locale();
    if (utf8 == static_cast<locale_t>(0)) return SplitWithoutLocale(text);
    return SplitWithLocale(text, utf8);
}

int Sum(const std::vector<Character>& characters) {
    int columns = 0;
    for (const Character& character : characters) columns += character.columns;
    return columns;
}

}  // namespace

int TextColumns(const std::string& text) { return Sum(Split(text)); }

std::string TextTailInColumns(const std::string& text, int columns, int* used) {
    const std::vector<Character> characters = Split(text);
    const int whole = Sum(characters);
    if (whole <= columns) {
        *used = whole;
        return text;
    }
    // Too narrow for the ellipsis: the end alone.
    const bool marked = columns > EllipsisColumns;
    const int room = marked ? columns - EllipsisColumns : (columns > 0 ? columns : 0);
    size_t first = characters.size();
    int kept = 0;
    while (first > 0 && kept + characters[first - 1].columns <= room) {
        kept += characters[--first].columns;
    }
    // A combining mark whose base was cut off would join the ellipsis: it goes too.
    while (first < characters.size() && characters[first].columns == 0) ++first;
    const std::string tail = first < characters.size() ? text.substr(characters[first].offset) : "";
    *used = kept + (marked ? EllipsisColumns : 0);
    return marked ? Ellipsis + tail : tail;
}
