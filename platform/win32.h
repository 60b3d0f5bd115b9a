// The Win32 calls the platform layer is written against. On Windows they are the system's own;
// on Linux platform/posix/ provides the same names over POSIX.
#ifndef ZIPEX_PLATFORM_WIN32_H
#define ZIPEX_PLATFORM_WIN32_H

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include "platform/posix/win32_posix.h"
#endif

#endif
