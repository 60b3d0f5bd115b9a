// The Win32 API, as the Windows implementation of the platform calls it. Windows only.
#ifndef ZIPEX_PLATFORM_WIN32_WIN32_H
#define ZIPEX_PLATFORM_WIN32_WIN32_H

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#endif
