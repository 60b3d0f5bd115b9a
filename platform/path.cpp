// Paths and names. Only the backslash and the colon separate the parts of a path; every walk
// goes character by character, because in a double-byte code page the second byte of a
// character may have the value of a backslash.
#include "platform/path.h"

#include <cstring>

namespace {

constexpr char Backslash = '\\';
constexpr char Colon = ':';

bool IsSeparator(char c) { return c == Backslash || c == Colon; }

// Copies length bytes of src to dst and ends them there; src and dst may overlap.
char* CopyPrefix(char* dst, const char* src, size_t length) {
    std::memmove(dst, src, length);
    dst[length] = '\0';
    return dst;
}

}  // namespace

char* PathNextChar(char* p) { return const_cast<char*>(PathNextChar(static_cast<const char*>(p))); }

bool NameForSystem(char (&name)[MaxPathLength + 1], const char* path) {
    if (path == nullptr) return false;
    if (std::strlen(path) > MaxPathLength) return false;
    NameToOem(name, path);
    return true;
}

const char* PathEnd(const char* s) {
    const char* p = s;
    while (*p != '\0') p = PathNextChar(p);
    return p;
}

const char* PathLastChar(const char* s) { return PathPrevChar(s, PathEnd(s)); }

// Walks back from the last character; the first character is tested like any other, so a
// path whose only separator is its first byte has it at position 0.
const char* PathLastSeparator(const char* s) {
    const char* p = PathLastChar(s);
    while (p > s && !IsSeparator(*p)) p = PathPrevChar(s, p);
    return IsSeparator(*p) ? p : nullptr;
}

char* PathNamePart(char* dst, const char* path) {
    const char* separator = PathLastSeparator(path);
    const char* name = separator != nullptr ? separator + 1 : path;
    return CopyPrefix(dst, name, std::strlen(name));
}

// A colon is part of the folder (D:a.txt lies in D:, the drive's current folder); a backslash
// only joins the folder to the name and is dropped.
char* PathDirPart(char* dst, const char* path) {
    const char* separator = PathLastSeparator(path);
    if (separator == nullptr) return CopyPrefix(dst, path, 0);
    const char* end = *separator == Colon ? separator + 1 : separator;
    return CopyPrefix(dst, path, static_cast<size_t>(end - path));
}

void PathSplit(const char* path, char* dir, char* name) {
    if (name != nullptr) PathNamePart(name, path);
    if (dir != nullptr) PathDirPart(dir, path);
}

// Only a backslash counts as a trailing separator: D: means the drive's current folder, and
// D:\ its root.
char* PathEnsureSeparator(char* s) {
    if (*s == '\0' || *PathLastChar(s) != Backslash) std::strcat(s, "\\");
    return s;
}

char* PathAppend(char* s, const char* name) {
    PathEnsureSeparator(s);
    std::memmove(s + std::strlen(s), name, std::strlen(name) + 1);
    return s;
}

char* PathJoin(char* dst, const char* a, const char* b) {
    PathCopy(dst, a);
    return PathAppend(dst, b);
}

int PathCopy(char* dst, const char* src) {
    std::memmove(dst, src, std::strlen(src) + 1);
    return 1;
}
