#include "cli/name_charset.h"

#include <iconv.h>

namespace {

const auto NoConversion = reinterpret_cast<iconv_t>(-1);
iconv_t conversion = NoConversion;

}  // namespace

bool NameCharsetSelect(const char* charset) {
    if (conversion != NoConversion) iconv_close(conversion);
    conversion = iconv_open("UTF-8", charset);
    return conversion != NoConversion;
}

// Each name is a text of its own: the conversion starts from the initial shift state, and a
// name that ends inside a character (EINVAL) is as unusable as one with a byte that is none
// (EILSEQ).
bool NameCharsetConvert(const char* stored, size_t length, char* out, size_t size) {
    if (conversion == NoConversion || size == 0) return false;
    iconv(conversion, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(stored);
    size_t inLeft = length;
    char* next = out;
    size_t outLeft = size - 1;
    if (iconv(conversion, &in, &inLeft, &next, &outLeft) == static_cast<size_t>(-1)) return false;
    if (iconv(conversion, nullptr, nullptr, &next, &outLeft) == static_cast<size_t>(-1)) {
        return false;
    }
    *next = '\0';
    return true;
}
