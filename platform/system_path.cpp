// The engine's spelling of a path and the Linux system's.
#include "platform/system_path.h"

#include <cstring>

namespace {

// A control character no name of the tool's keeps (the name rules replace controls), so that
// it can mean nothing else.
constexpr char NameBackslash = '\x1F';

}  // namespace

char PathNameBackslash() { return NameBackslash; }

bool PathHoldsNameBackslash(const char* path) {
    return path != nullptr && std::strchr(path, NameBackslash) != nullptr;
}

bool PathForLinux(PathSpelling spelling, const char* path, char* system, size_t capacity) {
    const size_t length = std::strlen(path);
    if (length >= capacity) return false;
    for (size_t i = 0; i <= length; ++i) {
        const char c = path[i];
        if (c == '\\') system[i] = '/';
        else if (c == NameBackslash && spelling.nameBackslashes) system[i] = '\\';
        else system[i] = c;
    }
    return true;
}
