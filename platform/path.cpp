// Paths and names. Only the backslash and the colon separate the parts of a path; every walk
// goes character by character with CharNextA/CharPrevA, because in a double-byte code page the
// second byte of a character may have the value of a backslash.
#include "platform/path.h"

#include <cstring>

#include "platform/win32.h"

namespace {

constexpr char Backslash = '\\';
constexpr char Colon = ':';
constexpr DWORD VersionInfoSize = 148;  // sizeof(OSVERSIONINFOA) on every Win32 platform

static_assert(sizeof(OSVERSIONINFOA) == VersionInfoSize, "OSVERSIONINFOA has the Win32 layout");

bool IsSeparator(char c) { return c == Backslash || c == Colon; }

// Copies length bytes of src to dst and ends them there; src and dst may overlap.
char* CopyPrefix(char* dst, const char* src, size_t length) {
    std::memmove(dst, src, length);
    dst[length] = '\0';
    return dst;
}

}  // namespace

bool PlatformIsNt() {
    OSVERSIONINFOA info;
    std::memset(&info, 0, sizeof info);
    info.dwOSVersionInfoSize = VersionInfoSize;
    if (!GetVersionExA(&info)) return false;
    return info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

// Windows 95 reports major version 4; its first releases report 3.95 (0x5F03 in the low word).
bool PlatformIsVersion4() {
    DWORD version = GetVersion();
    return (version & 0xFF) == 4 || (version & 0xFFFF) == 0x5F03;
}

// Windows 95 and NT take ANSI names in their file calls; older Win32 platforms (Win32s) take
// OEM names. The answer is not kept: every caller asks the system afresh.
bool PlatformKeepsNames() {
    if (PlatformIsNt()) return true;
    return PlatformIsVersion4();
}

char* NameToOem(char* dst, const char* src) {
    if (PlatformKeepsNames()) {
        if (dst != src) lstrcpyA(dst, src);
        return dst;
    }
    CharToOemA(src, dst);
    return dst;
}

char* NameToAnsi(char* dst, const char* src) {
    if (PlatformKeepsNames()) {
        if (dst != src) lstrcpyA(dst, src);
        return dst;
    }
    OemToCharA(src, dst);
    return dst;
}

bool NameForSystem(char (&name)[MaxPathLength + 1], const char* path) {
    if (path == nullptr) return false;
    if (static_cast<size_t>(lstrlenA(path)) > MaxPathLength) return false;
    NameToOem(name, path);
    return true;
}

const char* PathEnd(const char* s) {
    const char* p = s;
    while (*p != '\0') p = CharNextA(p);
    return p;
}

const char* PathLastChar(const char* s) { return CharPrevA(s, PathEnd(s)); }

// Walks back from the last character; the first character is tested like any other, so a
// path whose only separator is its first byte has it at position 0.
const char* PathLastSeparator(const char* s) {
    const char* p = PathLastChar(s);
    while (p > s && !IsSeparator(*p)) p = CharPrevA(s, p);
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
    if (*s == '\0' || *PathLastChar(s) != Backslash) lstrcatA(s, "\\");
    return s;
}

char* PathAppend(char* s, const char* name) {
    PathEnsureSeparator(s);
    lstrcatA(s, name);
    return s;
}

char* PathJoin(char* dst, const char* a, const char* b) {
    lstrcpyA(dst, a);
    return PathAppend(dst, b);
}

int PathCompare(const char* a, const char* b) { return lstrcmpiA(a, b); }

int PathCopy(char* dst, const char* src) {
    lstrcpyA(dst, src);
    return 1;
}

void PathSelectLiteralBackslashes(bool select) {
#ifdef _WIN32
    (void)select;
#else
    PosixSelectLiteralBackslash(select ? PathLiteralBackslash : '\0');
#endif
}

void PathSelectDestination(const char* prefix) {
#ifdef _WIN32
    (void)prefix;
#else
    char name[MaxPathLength + 1];
    PosixSelectDestination(prefix != nullptr && NameForSystem(name, prefix) ? name : nullptr);
#endif
}

void PathDestinationMayHaveChanged() {
#ifndef _WIN32
    PosixDestinationMayHaveChanged();
#endif
}

void PathNewWayBelowDestination() {
#ifndef _WIN32
    PosixNewWayBelowDestination();
#endif
}
