// The system's calls beneath the shared file layer on Win32 (system.h).
#include "platform/system.h"

#include "platform/file.h"
#include "platform/win32/win32.h"

namespace {

// Sets creation, access and write time to the DOS date and time, taken as local time.
bool FileStamp(FileHandle handle, uint16_t dosDate, uint16_t dosTime) {
    FILETIME local;
    if (!DosDateTimeToFileTime(dosDate, dosTime, &local)) return false;
    FILETIME universal;
    if (!LocalFileTimeToFileTime(&local, &universal)) return false;
    return SetFileTime(handle, &universal, &universal, &universal) != FALSE;
}

// FILETIME counts 100-nanosecond ticks from 1 January 1601, UTC. A time before then (which no
// ZIP field can give) becomes that day.
FILETIME FileTimeOfUnixTime(int64_t seconds) {
    constexpr int64_t SecondsFrom1601To1970 = 11644473600;
    constexpr uint64_t TicksPerSecond = 10000000;
    const int64_t since1601 = seconds + SecondsFrom1601To1970;
    const uint64_t ticks = since1601 < 0 ? 0 : static_cast<uint64_t>(since1601) * TicksPerSecond;
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return time;
}

}  // namespace

ZipStatus SystemOpenRead(FileHandle* handle, const char* name) {
    *handle = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    return *handle == FileNoHandle() ? ZS_OPEN_FAILED : ZS_OK;
}

bool SystemRead(FileHandle handle, void* buffer, uint32_t count, uint32_t* moved) {
    DWORD done = 0;
    const BOOL read = ReadFile(handle, buffer, count, &done, nullptr);
    *moved = done;
    return read != FALSE;
}

bool SystemWrite(FileHandle handle, const void* buffer, uint32_t count, uint32_t* moved) {
    DWORD done = 0;
    const BOOL written = WriteFile(handle, buffer, count, &done, nullptr);
    *moved = done;
    return written != FALSE;
}

// SetFilePointer takes and returns a 64-bit position in two halves. Its failure value is also
// a valid low half (a position of 4 GB - 1 and the like), so the last error, cleared before the
// call, tells the two apart.
bool SystemSeek(FileHandle handle, int64_t offset, uint32_t origin, int64_t* position) {
    uint64_t distance = static_cast<uint64_t>(offset);
    LONG low = static_cast<LONG>(static_cast<uint32_t>(distance & 0xFFFFFFFFu));
    LONG high = static_cast<LONG>(static_cast<uint32_t>(distance >> 32));
    SetLastError(NO_ERROR);
    DWORD result = SetFilePointer(handle, low, &high, origin);
    if (result == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
    const uint64_t reached = (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | result;
    if (position != nullptr) *position = static_cast<int64_t>(reached);
    return true;
}

void SystemStampDos(FileHandle handle, uint16_t dosDate, uint16_t dosTime) {
    static_cast<void>(FileStamp(handle, dosDate, dosTime));
}

void SystemStampUnix(FileHandle handle, int64_t modified, int64_t accessed) {
    const FILETIME written = FileTimeOfUnixTime(modified);
    const FILETIME read = FileTimeOfUnixTime(accessed);
    static_cast<void>(SetFileTime(handle, &written, &read, &written));
}

void SystemClose(FileHandle handle) { CloseHandle(handle); }

