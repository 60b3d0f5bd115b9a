// The Win32 names the platform layer is written against, provided over POSIX for Linux builds.
// Only what the layer (and its tests) call is here, with the Win32 signatures and the Win32
// behaviour the layer relies on:
//   - a HANDLE is a file descriptor; INVALID_HANDLE_VALUE (-1) stands for none;
//   - backslashes become slashes where a path reaches the system (never the second byte of a
//     double-byte character), and the tool's stand-in for a literal backslash, once selected,
//     a backslash;
//   - DOS dates and times are local time; SetFileTime sets access and modification times;
//   - the read-only attribute is the absence of write bits, and opening a read-only file for
//     writing or deleting it fails with ERROR_ACCESS_DENIED, even for root;
//   - the Win32 sharing rule: an open that conflicts with the access or share mode of a handle
//     already open on the same file (same device and inode, however the path is spelled) fails
//     with ERROR_SHARING_VIOLATION before anything is truncated, and a file held open without
//     FILE_SHARE_DELETE cannot be deleted;
//   - GetFileAttributesA, DeleteFileA, SetFileAttributesA and MoveFileA do not follow a
//     symbolic link in the last component: a link reports FILE_ATTRIBUTE_REPARSE_POINT, as a
//     Windows symbolic link does; a named pipe, socket or device node reports
//     FILE_ATTRIBUTE_DEVICE; CreateFileA with FILE_FLAG_OPEN_REPARSE_POINT refuses a link
//     instead of following it (Windows would open the link itself, which no caller asks for);
//   - below the run's destination, once the engine has named it, no call follows a symbolic
//     link on the way to the last component (see PosixSelectDestination);
//   - GetVersionExA reports Windows NT, CharNextA/CharPrevA walk single bytes and the OEM
//     conversions are the identity, unless a test selects otherwise (see the Posix… selectors).
#ifndef ZIPEX_PLATFORM_POSIX_WIN32_POSIX_H
#define ZIPEX_PLATFORM_POSIX_WIN32_POSIX_H

#include <cstdint>

using BOOL = int;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using CHAR = char;
using LPSTR = char*;
using LPCSTR = const char*;
using HANDLE = void*;
using HMODULE = void*;
using FARPROC = intptr_t (*)();

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;

// A handle that names no file. (On Windows it is the same bit pattern.)
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};

// Access rights, share modes and creation dispositions of CreateFileA.
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;

// File attributes.
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x04;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_DEVICE = 0x40;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
// CreateFileA: do not follow a symbolic link in the last component.
constexpr DWORD FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

// SetFilePointer.
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;

// GetVersionExA platform identifiers.
constexpr DWORD VER_PLATFORM_WIN32s = 0;
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

// The error codes the stand-in sets.
constexpr DWORD NO_ERROR = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_CALL_NOT_IMPLEMENTED = 120;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
// A folder on the way below the run's destination is a symbolic link (errno ELOOP).
constexpr DWORD ERROR_STOPPED_ON_SYMLINK = 681;

// Files.
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, void* securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead, void* overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten,
               void* overlapped);
DWORD SetFilePointer(HANDLE file, LONG distanceToMove, LONG* distanceToMoveHigh,
                     DWORD moveMethod);
BOOL CloseHandle(HANDLE object);
// The stand-in opens only regular files, but reports what a descriptor is, as Windows does.
constexpr DWORD FILE_TYPE_UNKNOWN = 0x0000;
constexpr DWORD FILE_TYPE_DISK = 0x0001;
constexpr DWORD FILE_TYPE_CHAR = 0x0002;
constexpr DWORD FILE_TYPE_PIPE = 0x0003;
DWORD GetFileType(HANDLE file);
BOOL DeleteFileA(LPCSTR fileName);
// Renames a file; fails when something exists under the new name.
BOOL MoveFileA(LPCSTR existingFileName, LPCSTR newFileName);
// With MOVEFILE_REPLACE_EXISTING an existing file of the new name is replaced in one step
// (unless it is read-only, a folder, or open without FILE_SHARE_DELETE). On a platform selected
// as Windows 95 or 98 it fails with ERROR_CALL_NOT_IMPLEMENTED, as it does there.
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
BOOL MoveFileExA(LPCSTR existingFileName, LPCSTR newFileName, DWORD flags);
BOOL SetFileAttributesA(LPCSTR fileName, DWORD fileAttributes);
DWORD GetFileAttributesA(LPCSTR fileName);
BOOL CreateDirectoryA(LPCSTR pathName, void* securityAttributes);

// Times. A FILETIME counts 100-nanosecond intervals since 1 January 1601; a "local" one counts
// them as if the local wall-clock time were universal time.
BOOL DosDateTimeToFileTime(WORD fatDate, WORD fatTime, FILETIME* fileTime);
BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, FILETIME* fileTime);
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localFileTime);
BOOL SetFileTime(HANDLE file, const FILETIME* creationTime, const FILETIME* lastAccessTime,
                 const FILETIME* lastWriteTime);
BOOL GetFileTime(HANDLE file, FILETIME* creationTime, FILETIME* lastAccessTime,
                 FILETIME* lastWriteTime);

// Strings, characters and versions.
LPSTR lstrcpyA(LPSTR string1, LPCSTR string2);
LPSTR lstrcatA(LPSTR string1, LPCSTR string2);
int lstrcmpiA(LPCSTR string1, LPCSTR string2);
int lstrlenA(LPCSTR string);
LPSTR CharNextA(LPCSTR current);
LPSTR CharPrevA(LPCSTR start, LPCSTR current);
BOOL CharToOemA(LPCSTR source, LPSTR destination);
BOOL OemToCharA(LPCSTR source, LPSTR destination);
DWORD GetVersion();
BOOL GetVersionExA(OSVERSIONINFOA* versionInformation);

// Modules: only KERNEL32 is known, and of its functions only those looked up at run time.
HMODULE GetModuleHandleA(LPCSTR moduleName);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);

DWORD GetLastError();
void SetLastError(DWORD errorCode);

// Test selectors. Each stays in force until it is selected again.
// 932 makes CharNextA/CharPrevA (and the path conversion) treat 0x81–0x9F and 0xE0–0xFC as
// lead bytes of double-byte characters; any other value selects single-byte text (the default).
void PosixSelectCodePage(unsigned codePage);
// true makes CharToOemA/OemToCharA convert a few letters between Windows-1252 and code page
// 437 (é 0xE9 <-> 0x82, ä 0xE4 <-> 0x84, …); false (the default) makes them plain copies.
void PosixSelectOemConversion(bool convert);
// Bytes [start, end) of every file cannot be read, as a damaged sector cannot: a ReadFile that
// asks for any of them fails, as an EIO does, and reads nothing. start >= end (the default):
// every byte can be read.
void PosixSelectReadFault(int64_t start, int64_t end);
// The platform GetVersionExA and GetVersion report: identifier (VER_PLATFORM_…) and version.
// The default is Windows NT 5.1.
void PosixSelectPlatform(DWORD platformId, DWORD majorVersion, DWORD minorVersion);

// Not a test selector: the tool's. A byte other than NUL becomes a backslash where a path
// reaches the system, so that a name may hold a backslash of its own beside the backslashes that
// separate its folders. NUL (the default): none.
void PosixSelectLiteralBackslash(char standIn);

// Not a test selector either: the engine's, for the length of a run. Every path below prefix
// (the destination with its separator, as the run joins names to it; "" for the current
// folder) is then resolved beneath a descriptor of the destination, one folder at a time and
// never through a symbolic link: a call whose way holds one fails with
// ERROR_STOPPED_ON_SYMLINK and errno ELOOP, creating and changing nothing. The destination
// itself is opened following links, at the first path below it, and held until
// PosixDestinationMayHaveChanged (opened afresh at the next path) or until another prefix is
// selected. Null: none, every path is used as it stands (the default).
void PosixSelectDestination(LPCSTR prefix);
void PosixDestinationMayHaveChanged();
// The folder last reached below the destination is let go (see BeneathRootForgetHeld).
void PosixNewWayBelowDestination();

#endif
