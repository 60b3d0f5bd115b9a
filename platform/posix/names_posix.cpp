// Names on Linux go to the system as they are (no OEM code page), and characters are single
// bytes.
#include "platform/path.h"

#include <cstring>

char* NameToOem(char* dst, const char* src) {
    if (dst != src) std::memmove(dst, src, std::strlen(src) + 1);
    return dst;
}

char* NameToAnsi(char* dst, const char* src) { return NameToOem(dst, src); }

const char* PathNextChar(const char* p) { return *p == '\0' ? p : p + 1; }

const char* PathPrevChar(const char* start, const char* current) {
    return current > start ? current - 1 : start;
}
