// Names and characters on Win32: the ANSI/OEM conversions of USER32 where the platform takes
// OEM names, and the walks of the ANSI code page.
#include "platform/path.h"

#include <cstring>

#include "platform/win32/version.h"
#include "platform/win32/win32.h"

namespace {

constexpr DWORD VersionInfoSize = 148;  // sizeof(OSVERSIONINFOA) on every Win32 platform

static_assert(sizeof(OSVERSIONINFOA) == VersionInfoSize, "OSVERSIONINFOA has the Win32 layout");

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

const char* PathNextChar(const char* p) { return CharNextA(p); }

const char* PathPrevChar(const char* start, const char* current) {
    return CharPrevA(start, current);
}
