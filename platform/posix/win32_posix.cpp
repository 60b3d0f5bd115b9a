// The Win32 calls of the platform layer over POSIX. See win32_posix.h for the behaviour kept.
#include "platform/posix/win32_posix.h"

#include "platform/posix/beneath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>

static_assert(sizeof(OSVERSIONINFOA) == 148, "OSVERSIONINFOA has the Win32 layout");
static_assert(sizeof(off_t) >= 8, "file positions beyond 4 GB need a 64-bit off_t");

namespace {

// ---------------------------------------------------------------------------------------------
// Selections made by tests, and the thread's last error.

unsigned selectedCodePage = 0;
bool selectedOemConversion = false;
DWORD selectedPlatformId = VER_PLATFORM_WIN32_NT;
DWORD selectedMajorVersion = 5;
DWORD selectedMinorVersion = 1;
char selectedLiteralBackslash = '\0';
int64_t selectedFaultStart = 0;
int64_t selectedFaultEnd = 0;
constexpr DWORD NtBuildNumber = 2600;

thread_local DWORD lastError = NO_ERROR;

BOOL Fail(DWORD error) {
    lastError = error;
    return FALSE;
}

// The Win32 error code closest to a POSIX errno value.
DWORD ErrorFromErrno(int error) {
    switch (error) {
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
        case ETXTBSY: return ERROR_ACCESS_DENIED;
        case EEXIST:
        case ENOTEMPTY: return ERROR_ALREADY_EXISTS;
        case ELOOP: return ERROR_ACCESS_DENIED;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        case EMFILE:
        case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
        case EBADF: return ERROR_INVALID_HANDLE;
        case EINVAL:
        case EOVERFLOW:
        case EFBIG: return ERROR_INVALID_PARAMETER;
        case ENOSPC:
        case EDQUOT: return ERROR_DISK_FULL;
        default: return ERROR_GEN_FAILURE;
    }
}

BOOL FailFromErrno() { return Fail(ErrorFromErrno(errno)); }

// ---------------------------------------------------------------------------------------------
// Characters.

// In code page 932 (Shift JIS) these bytes open a two-byte character; the second byte may be
// any value from 0x40 up, a backslash (0x5C) included.
bool IsLeadByte(unsigned char byte) {
    if (selectedCodePage != 932) return false;
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// A double-byte character needs its second byte; a lead byte just before the NUL stands alone.
size_t CharacterLength(const char* p) {
    if (*p == '\0') return 0;
    if (IsLeadByte(static_cast<unsigned char>(p[0])) && p[1] != '\0') return 2;
    return 1;
}

unsigned char FoldAsciiCase(unsigned char byte) {
    if (byte >= 'A' && byte <= 'Z') return static_cast<unsigned char>(byte - 'A' + 'a');
    return byte;
}

int CompareBytes(unsigned char a, unsigned char b) {
    if (a == b) return 0;
    return a < b ? -1 : 1;
}

// Orders the characters at p and q; *length receives the bytes they span when they are equal.
int CompareCharacters(const char* p, const char* q, size_t* length) {
    const unsigned char* a = reinterpret_cast<const unsigned char*>(p);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(q);
    if (CharacterLength(p) < 2 && CharacterLength(q) < 2) {
        *length = 1;
        return CompareBytes(FoldAsciiCase(a[0]), FoldAsciiCase(b[0]));
    }
    *length = 2;
    int order = CompareBytes(a[0], b[0]);
    return order != 0 ? order : CompareBytes(a[1], b[1]);
}

// A few letters of Windows-1252 and their places in code page 437.
struct CharsetPair {
    unsigned char ansi;
    unsigned char oem;
};
constexpr CharsetPair CharsetPairs[] = {
    {0xE9, 0x82},  // é
    {0xE4, 0x84},  // ä
    {0xF6, 0x94},  // ö
    {0xFC, 0x81},  // ü
    {0xC4, 0x8E},  // Ä
    {0xD6, 0x99},  // Ö
    {0xDC, 0x9A},  // Ü
    {0xDF, 0xE1},  // ß
    {0xE8, 0x8A},  // è
    {0xE0, 0x85},  // à
    {0xE7, 0x87},  // ç
};

unsigned char AnsiToOemByte(unsigned char byte) {
    for (const CharsetPair& pair : CharsetPairs) {
        if (pair.ansi == byte) return pair.oem;
    }
    return byte;
}

unsigned char OemToAnsiByte(unsigned char byte) {
    for (const CharsetPair& pair : CharsetPairs) {
        if (pair.oem == byte) return pair.ansi;
    }
    return byte;
}

// Copies source to destination byte by byte through convert (which may be in place).
BOOL ConvertCharset(LPCSTR source, LPSTR destination, unsigned char (*convert)(unsigned char)) {
    if (source == nullptr || destination == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    size_t i = 0;
    for (; source[i] != '\0'; ++i) {
        unsigned char byte = static_cast<unsigned char>(source[i]);
        destination[i] = static_cast<char>(selectedOemConversion ? convert(byte) : byte);
    }
    destination[i] = '\0';
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Paths.

constexpr size_t PosixPathCapacity = PATH_MAX;

// The system's spelling of a Win32 path: every backslash that is a character of its own (not
// the second byte of a double-byte character) becomes a slash, and the selected stand-in for a
// literal backslash becomes a backslash.
char SystemByte(char c) {
    if (c == '\\') return '/';
    if (c == selectedLiteralBackslash && c != '\0') return '\\';
    return c;
}

bool PosixPathFrom(LPCSTR name, char (&path)[PosixPathCapacity]) {
    if (name == nullptr) return Fail(ERROR_PATH_NOT_FOUND);
    size_t used = 0;
    for (const char* p = name; *p != '\0';) {
        size_t length = CharacterLength(p);
        if (used + length >= PosixPathCapacity) return Fail(ERROR_FILENAME_EXCED_RANGE);
        path[used] = length == 1 ? SystemByte(*p) : p[0];
        if (length == 2) path[used + 1] = p[1];
        used += length;
        p += length;
    }
    path[used] = '\0';
    return true;
}

// Win32 refuses to open a file through a name that ends in a separator.
bool EndsWithSeparator(const char* path) {
    size_t length = std::strlen(path);
    return length > 0 && path[length - 1] == '/';
}

// The run's destination: every path below it is resolved beneath a descriptor of it.
BeneathRoot runDestination;

// Where a Win32 path's last part lies, beneath the run's destination when the path is below it.
struct PosixPlace {
    char path[PosixPathCapacity];  // the system's spelling
    BeneathPlace at;
};

// A link on the way below the destination is a failure of its own: nothing is created,
// opened or changed through it.
BOOL FailPlace() {
    const int failure = errno;
    Fail(failure == ELOOP ? ERROR_STOPPED_ON_SYMLINK : ErrorFromErrno(failure));
    errno = failure;
    return FALSE;
}

bool PlaceOf(LPCSTR name, PosixPlace* place) {
    if (!PosixPathFrom(name, place->path)) return false;
    if (BeneathPlaceOf(&runDestination, place->path, &place->at)) return true;
    return FailPlace();
}

void ReleasePlace(PosixPlace* place) { BeneathPlaceRelease(&place->at); }

constexpr mode_t WriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

// Windows refuses to write or delete a read-only file even for an administrator; root on
// Linux is refused nothing, so the owner's write bit is checked here.
bool IsReadOnly(const struct stat& info) { return (info.st_mode & S_IWUSR) == 0; }

// ---------------------------------------------------------------------------------------------
// Open handles: the file each names, and the access and sharing it was opened with.

struct PosixHandle {
    int fd = -1;  // -1: the slot is free
    dev_t device = 0;
    ino_t inode = 0;
    DWORD access = 0;
    DWORD share = 0;
    mode_t type = 0;  // the S_IFMT bits, fixed for as long as the descriptor is open
};

constexpr int HandleCapacity = 128;
PosixHandle handles[HandleCapacity];

HANDLE HandleFromFd(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd)); }

PosixHandle* FindHandle(HANDLE file) {
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    intptr_t value = reinterpret_cast<intptr_t>(file);
    for (PosixHandle& slot : handles) {
        if (slot.fd >= 0 && slot.fd == value) return &slot;
    }
    return nullptr;
}

PosixHandle* FindFreeHandle() {
    for (PosixHandle& slot : handles) {
        if (slot.fd < 0) return &slot;
    }
    return nullptr;
}

bool SameFile(const PosixHandle& slot, const struct stat& info) {
    return slot.fd >= 0 && slot.device == info.st_dev && slot.inode == info.st_ino;
}

// The Win32 sharing rule between a handle already open and a new open of the same file: each
// side's access must be allowed by the other side's share mode.
bool SharingConflicts(const PosixHandle& open, DWORD access, DWORD share) {
    if ((access & GENERIC_READ) != 0 && (open.share & FILE_SHARE_READ) == 0) return true;
    if ((access & GENERIC_WRITE) != 0 && (open.share & FILE_SHARE_WRITE) == 0) return true;
    if ((open.access & GENERIC_READ) != 0 && (share & FILE_SHARE_READ) == 0) return true;
    if ((open.access & GENERIC_WRITE) != 0 && (share & FILE_SHARE_WRITE) == 0) return true;
    return false;
}

bool OpenConflicts(const struct stat& info, DWORD access, DWORD share) {
    for (const PosixHandle& slot : handles) {
        if (SameFile(slot, info) && SharingConflicts(slot, access, share)) return true;
    }
    return false;
}

// Deleting needs every open handle of the file to share deletion.
bool DeleteConflicts(const struct stat& info) {
    for (const PosixHandle& slot : handles) {
        if (SameFile(slot, info) && (slot.share & FILE_SHARE_DELETE) == 0) return true;
    }
    return false;
}

int OpenFlags(DWORD access, DWORD flagsAndAttributes) {
    bool reads = (access & GENERIC_READ) != 0;
    bool writes = (access & GENERIC_WRITE) != 0;
    int mode = reads && writes ? O_RDWR : (writes ? O_WRONLY : O_RDONLY);
    if ((flagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT) != 0) mode |= O_NOFOLLOW;
    // Without O_NONBLOCK, opening a named pipe would wait for its other end before the check
    // that refuses anything but a regular file could run.
    return mode | O_CLOEXEC | O_NONBLOCK;
}

// Opens without truncating: an existing file is emptied only once the sharing rule allows it.
// created tells whether the file is new. O_EXCL also refuses a symbolic link of the name,
// dangling or not, so CREATE_NEW never creates a file at the far end of a link.
int OpenDescriptor(const BeneathPlace& place, DWORD access, DWORD creation,
                   DWORD flagsAndAttributes, bool* created) {
    *created = false;
    int flags = OpenFlags(access, flagsAndAttributes);
    if (creation == CREATE_ALWAYS || creation == CREATE_NEW) {
        int fd = openat(place.folder, place.name, flags | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            *created = true;
            return fd;
        }
        if (errno != EEXIST || creation == CREATE_NEW) return -1;
    }
    return openat(place.folder, place.name, flags);
}

// Why the file just opened may not be used as asked: NO_ERROR when it may.
DWORD OpenRefusal(const struct stat& info, DWORD access, DWORD share, bool created) {
    if (!S_ISREG(info.st_mode)) return ERROR_ACCESS_DENIED;
    if (created) return NO_ERROR;
    if ((access & GENERIC_WRITE) != 0 && IsReadOnly(info)) return ERROR_ACCESS_DENIED;
    if (OpenConflicts(info, access, share)) return ERROR_SHARING_VIOLATION;
    return NO_ERROR;
}

// The errno that says why OpenRefusal refused, for a report in the system's words: what the
// system itself gives for the use made of such a file (reading a folder gives EISDIR, seeking
// a pipe ESPIPE; a device is no file, ENODEV).
int ErrnoOfRefusal(const struct stat& info, DWORD refusal) {
    if (S_ISDIR(info.st_mode)) return EISDIR;
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) return ESPIPE;
    if (!S_ISREG(info.st_mode)) return ENODEV;
    return refusal == ERROR_SHARING_VIOLATION ? EBUSY : EACCES;
}

// CREATE_ALWAYS empties an existing file and gives the file the attributes asked for.
DWORD PrepareCreated(int fd, const struct stat& info, bool created, DWORD attributes) {
    if (!created && ftruncate(fd, 0) != 0) return ErrorFromErrno(errno);
    if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) return NO_ERROR;
    if (fchmod(fd, info.st_mode & ~WriteBits & 07777) != 0) return ErrorFromErrno(errno);
    return NO_ERROR;
}

bool IsValidOpenRequest(DWORD access, DWORD creation) {
    if (access == 0 || (access & ~(GENERIC_READ | GENERIC_WRITE)) != 0) return false;
    return creation == CREATE_ALWAYS || creation == CREATE_NEW || creation == OPEN_EXISTING;
}

HANDLE FailOpen(DWORD error) {
    lastError = error;
    return INVALID_HANDLE_VALUE;
}

// Closes a descriptor that will not become a handle, keeping the error that refused it.
HANDLE RefuseOpen(int fd, DWORD error) {
    close(fd);
    return FailOpen(error);
}

HANDLE RefuseOpenWithErrno(int fd, DWORD error, int errnoValue) {
    RefuseOpen(fd, error);
    errno = errnoValue;
    return INVALID_HANDLE_VALUE;
}

// ---------------------------------------------------------------------------------------------
// Times: FILETIME ticks are 100 ns since 1 January 1601.

constexpr int64_t TicksPerSecond = 10000000;
constexpr int64_t SecondsFrom1601To1970 = 11644473600;

bool TicksOf(const FILETIME& time, int64_t* ticks) {
    uint64_t value = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    if (value > static_cast<uint64_t>(INT64_MAX)) return false;
    *ticks = static_cast<int64_t>(value);
    return true;
}

FILETIME FileTimeOf(int64_t ticks) {
    uint64_t value = static_cast<uint64_t>(ticks);
    return FILETIME{static_cast<DWORD>(value & 0xFFFFFFFFu), static_cast<DWORD>(value >> 32)};
}

// Whole seconds since 1970 and the ticks left over (0 to TicksPerSecond - 1).
void SplitTicks(int64_t ticks, time_t* seconds, int64_t* rest) {
    int64_t whole = ticks / TicksPerSecond;
    *rest = ticks % TicksPerSecond;
    *seconds = static_cast<time_t>(whole - SecondsFrom1601To1970);
}

int64_t JoinTicks(time_t seconds, int64_t rest) {
    return (static_cast<int64_t>(seconds) + SecondsFrom1601To1970) * TicksPerSecond + rest;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    constexpr int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && IsLeapYear(year)) return 29;
    return Days[month - 1];
}

// The fields of a DOS date and time: day 1-5 bits, month 4 bits, years since 1980 7 bits;
// two-second units 5 bits, minutes 6 bits, hours 5 bits.
bool DosFields(WORD date, WORD time, struct tm* fields) {
    int day = date & 0x1F;
    int month = (date >> 5) & 0x0F;
    int year = 1980 + (date >> 9);
    int second = (time & 0x1F) * 2;
    int minute = (time >> 5) & 0x3F;
    int hour = time >> 11;
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
    if (hour > 23 || minute > 59 || second > 59) return false;
    *fields = {};
    fields->tm_year = year - 1900;
    fields->tm_mon = month - 1;
    fields->tm_mday = day;
    fields->tm_hour = hour;
    fields->tm_min = minute;
    fields->tm_sec = second;
    return true;
}

struct timespec TimespecOf(const FILETIME* time) {
    struct timespec result = {0, UTIME_OMIT};
    int64_t ticks = 0;
    if (time == nullptr || !TicksOf(*time, &ticks)) return result;
    int64_t rest = 0;
    SplitTicks(ticks, &result.tv_sec, &rest);
    result.tv_nsec = static_cast<long>(rest * 100);
    return result;
}

FILETIME FileTimeOfTimespec(const struct timespec& time) {
    return FileTimeOf(JoinTicks(time.tv_sec, time.tv_nsec / 100));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Files

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, void*,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE) {
    char path[PosixPathCapacity];
    if (!PosixPathFrom(fileName, path)) return INVALID_HANDLE_VALUE;
    if (EndsWithSeparator(path)) return FailOpen(ERROR_INVALID_NAME);
    if (!IsValidOpenRequest(desiredAccess, creationDisposition)) {
        return FailOpen(ERROR_INVALID_PARAMETER);
    }
    PosixHandle* slot = FindFreeHandle();
    if (slot == nullptr) return FailOpen(ERROR_TOO_MANY_OPEN_FILES);
    PosixPlace place;
    if (!PlaceOf(fileName, &place)) return INVALID_HANDLE_VALUE;
    bool created = false;
    int fd = OpenDescriptor(place.at, desiredAccess, creationDisposition, flagsAndAttributes,
                            &created);
    const int openErrno = errno;
    ReleasePlace(&place);
    errno = openErrno;
    if (fd < 0 && errno == EEXIST) return FailOpen(ERROR_FILE_EXISTS);
    if (fd < 0) return FailOpen(ErrorFromErrno(errno));
    struct stat info;
    if (fstat(fd, &info) != 0) return RefuseOpen(fd, ErrorFromErrno(errno));
    DWORD refusal = OpenRefusal(info, desiredAccess, shareMode, created);
    if (refusal != NO_ERROR) return RefuseOpenWithErrno(fd, refusal, ErrnoOfRefusal(info, refusal));
    if (creationDisposition == CREATE_ALWAYS || creationDisposition == CREATE_NEW) {
        DWORD failure = PrepareCreated(fd, info, created, flagsAndAttributes);
        if (failure != NO_ERROR) return RefuseOpen(fd, failure);
    }
    // The descriptor was opened without blocking, so that a FIFO cannot hang the open; reads
    // and writes of anything but a regular file (where the flag means nothing) block again.
    if (!S_ISREG(info.st_mode) && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        return RefuseOpen(fd, ErrorFromErrno(errno));
    }
    *slot = PosixHandle{fd, info.st_dev, info.st_ino, desiredAccess, shareMode,
                        static_cast<mode_t>(info.st_mode & S_IFMT)};
    lastError = NO_ERROR;
    return HandleFromFd(fd);
}

namespace {

// Whether a read of count bytes at the descriptor's position asks for a byte of the range a
// test made unreadable.
bool AsksForFaultyBytes(int fd, DWORD count) {
    if (selectedFaultStart >= selectedFaultEnd || count == 0) return false;
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at < 0) return false;
    return at < selectedFaultEnd && at + static_cast<int64_t>(count) > selectedFaultStart;
}

}  // namespace

BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead, void*) {
    if (bytesRead != nullptr) *bytesRead = 0;
    PosixHandle* slot = FindHandle(file);
    if (slot == nullptr) return Fail(ERROR_INVALID_HANDLE);
    if ((slot->access & GENERIC_READ) == 0) return Fail(ERROR_ACCESS_DENIED);
    if (AsksForFaultyBytes(slot->fd, bytesToRead)) return Fail(ERROR_GEN_FAILURE);
    char* bytes = static_cast<char*>(buffer);
    DWORD total = 0;
    while (total < bytesToRead) {
        ssize_t n = read(slot->fd, bytes + total, bytesToRead - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return FailFromErrno();
        if (n == 0) break;  // end of file: a short read, not an error
        total += static_cast<DWORD>(n);
        if (bytesRead != nullptr) *bytesRead = total;
    }
    return TRUE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten, void*) {
    if (bytesWritten != nullptr) *bytesWritten = 0;
    PosixHandle* slot = FindHandle(file);
    if (slot == nullptr) return Fail(ERROR_INVALID_HANDLE);
    if ((slot->access & GENERIC_WRITE) == 0) return Fail(ERROR_ACCESS_DENIED);
    const char* bytes = static_cast<const char*>(buffer);
    DWORD total = 0;
    while (total < bytesToWrite) {
        ssize_t n = write(slot->fd, bytes + total, bytesToWrite - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return FailFromErrno();
        total += static_cast<DWORD>(n);
        if (bytesWritten != nullptr) *bytesWritten = total;
    }
    return TRUE;
}

namespace {

// The distance of SetFilePointer: the low half alone is a signed 32-bit value; with a high
// half the two form a signed 64-bit value.
int64_t SeekDistance(LONG low, const LONG* high) {
    if (high == nullptr) return low;
    uint64_t joined = (static_cast<uint64_t>(static_cast<uint32_t>(*high)) << 32) |
                      static_cast<uint32_t>(low);
    return static_cast<int64_t>(joined);
}

bool SeekBase(int fd, DWORD moveMethod, int64_t* base) {
    if (moveMethod == FILE_BEGIN) {
        *base = 0;
        return true;
    }
    if (moveMethod == FILE_CURRENT) {
        off_t current = lseek(fd, 0, SEEK_CUR);
        if (current < 0) return Fail(ErrorFromErrno(errno));
        *base = current;
        return true;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) return Fail(ErrorFromErrno(errno));
    *base = info.st_size;
    return true;
}

}  // namespace

DWORD SetFilePointer(HANDLE file, LONG distanceToMove, LONG* distanceToMoveHigh,
                     DWORD moveMethod) {
    PosixHandle* slot = FindHandle(file);
    if (slot == nullptr) {
        lastError = ERROR_INVALID_HANDLE;
        return INVALID_SET_FILE_POINTER;
    }
    if (moveMethod > FILE_END) {
        lastError = ERROR_INVALID_PARAMETER;
        return INVALID_SET_FILE_POINTER;
    }
    int64_t base = 0;
    if (!SeekBase(slot->fd, moveMethod, &base)) return INVALID_SET_FILE_POINTER;
    int64_t distance = SeekDistance(distanceToMove, distanceToMoveHigh);
    if (distance > 0 && base > INT64_MAX - distance) {
        lastError = ERROR_INVALID_PARAMETER;
        return INVALID_SET_FILE_POINTER;
    }
    int64_t target = base + distance;
    if (target < 0) {
        lastError = ERROR_NEGATIVE_SEEK;
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceToMoveHigh == nullptr && target > 0xFFFFFFFFll) {
        lastError = ERROR_INVALID_PARAMETER;
        return INVALID_SET_FILE_POINTER;
    }
    if (lseek(slot->fd, static_cast<off_t>(target), SEEK_SET) < 0) {
        FailFromErrno();
        return INVALID_SET_FILE_POINTER;
    }
    uint64_t position = static_cast<uint64_t>(target);
    if (distanceToMoveHigh != nullptr) *distanceToMoveHigh = static_cast<LONG>(position >> 32);
    DWORD low = static_cast<DWORD>(position & 0xFFFFFFFFu);
    // A position whose low half is all ones looks like the failure value; the cleared error
    // tells the caller that it is not.
    if (low == INVALID_SET_FILE_POINTER) lastError = NO_ERROR;
    return low;
}

BOOL CloseHandle(HANDLE object) {
    PosixHandle* slot = FindHandle(object);
    if (slot == nullptr) return Fail(ERROR_INVALID_HANDLE);
    int fd = slot->fd;
    *slot = PosixHandle{};
    if (close(fd) != 0) return FailFromErrno();
    return TRUE;
}

DWORD GetFileType(HANDLE file) {
    const PosixHandle* slot = FindHandle(file);
    if (slot == nullptr) {
        Fail(ERROR_INVALID_HANDLE);
        return FILE_TYPE_UNKNOWN;
    }
    if (S_ISREG(slot->type)) return FILE_TYPE_DISK;
    if (S_ISCHR(slot->type)) return FILE_TYPE_CHAR;
    if (S_ISFIFO(slot->type) || S_ISSOCK(slot->type)) return FILE_TYPE_PIPE;
    return FILE_TYPE_UNKNOWN;
}

namespace {

DWORD DeleteAt(const BeneathPlace& place, DWORD) {
    struct stat info;
    if (fstatat(place.folder, place.name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return ErrorFromErrno(errno);
    }
    if (S_ISDIR(info.st_mode)) return ERROR_ACCESS_DENIED;
    if (!S_ISLNK(info.st_mode) && IsReadOnly(info)) return ERROR_ACCESS_DENIED;
    if (DeleteConflicts(info)) return ERROR_SHARING_VIOLATION;
    if (unlinkat(place.folder, place.name, 0) != 0) return ErrorFromErrno(errno);
    return NO_ERROR;
}

// Only the read-only attribute has a counterpart here, the write bits. A symbolic link is
// left as it is: a mode change would reach the file it points to, and a link has no mode
// bits of its own.
DWORD SetAttributesAt(const BeneathPlace& place, DWORD fileAttributes) {
    struct stat info;
    if (fstatat(place.folder, place.name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return ErrorFromErrno(errno);
    }
    if (S_ISLNK(info.st_mode)) return NO_ERROR;
    mode_t mode = info.st_mode & 07777;
    bool readOnly = (fileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    mode = readOnly ? (mode & ~WriteBits) : (mode | S_IWUSR);
    if (fchmodat(place.folder, place.name, mode, 0) != 0) return ErrorFromErrno(errno);
    return NO_ERROR;
}

// Runs one of the calls above on the place of fileName; the system's errno is kept.
BOOL AtPlace(LPCSTR fileName, DWORD (*call)(const BeneathPlace&, DWORD), DWORD argument) {
    PosixPlace place;
    if (!PlaceOf(fileName, &place)) return FALSE;
    const DWORD refusal = call(place.at, argument);
    const int failure = errno;
    ReleasePlace(&place);
    errno = failure;
    return refusal == NO_ERROR ? TRUE : Fail(refusal);
}

}  // namespace

BOOL DeleteFileA(LPCSTR fileName) { return AtPlace(fileName, DeleteAt, 0); }

BOOL SetFileAttributesA(LPCSTR fileName, DWORD fileAttributes) {
    return AtPlace(fileName, SetAttributesAt, fileAttributes);
}

namespace {

// A symbolic link reports its own attributes, as on Windows: a reparse point, and a folder when
// it leads to one.
DWORD LinkAttributes(const BeneathPlace& place) {
    struct stat target;
    bool toFolder = fstatat(place.folder, place.name, &target, 0) == 0 && S_ISDIR(target.st_mode);
    return FILE_ATTRIBUTE_REPARSE_POINT | (toFolder ? FILE_ATTRIBUTE_DIRECTORY : 0);
}

}  // namespace

namespace {

// The attributes of what lies at place; false with the system's values set when nothing does.
bool AttributesAt(const BeneathPlace& place, DWORD* attributes) {
    struct stat info;
    if (fstatat(place.folder, place.name, &info, AT_SYMLINK_NOFOLLOW) != 0) return FailFromErrno();
    if (S_ISLNK(info.st_mode)) {
        *attributes = LinkAttributes(place);
        return true;
    }
    *attributes = 0;
    if (S_ISDIR(info.st_mode)) *attributes |= FILE_ATTRIBUTE_DIRECTORY;
    else if (!S_ISREG(info.st_mode)) *attributes |= FILE_ATTRIBUTE_DEVICE;
    if (IsReadOnly(info)) *attributes |= FILE_ATTRIBUTE_READONLY;
    if (*attributes == 0) *attributes = FILE_ATTRIBUTE_NORMAL;
    return true;
}

}  // namespace

DWORD GetFileAttributesA(LPCSTR fileName) {
    PosixPlace place;
    if (!PlaceOf(fileName, &place)) return INVALID_FILE_ATTRIBUTES;
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    const bool found = AttributesAt(place.at, &attributes);
    const int failure = errno;
    ReleasePlace(&place);
    errno = failure;
    return found ? attributes : INVALID_FILE_ATTRIBUTES;
}

namespace {

// Why a file may not be renamed or replaced: NO_ERROR when it may. Renaming, like deleting,
// needs every open handle of the file to share deletion.
DWORD MoveRefusal(const BeneathPlace& place, bool replaced) {
    struct stat info;
    if (fstatat(place.folder, place.name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return ErrorFromErrno(errno);
    }
    if (replaced && S_ISDIR(info.st_mode)) return ERROR_ACCESS_DENIED;
    if (replaced && !S_ISLNK(info.st_mode) && IsReadOnly(info)) return ERROR_ACCESS_DENIED;
    if (DeleteConflicts(info)) return ERROR_SHARING_VIOLATION;
    return NO_ERROR;
}

// renameat() replaces the name itself: a link of the new name is replaced, never followed.
DWORD MoveBetween(const BeneathPlace& from, const BeneathPlace& to, bool replace) {
    DWORD refusal = MoveRefusal(from, false);
    if (refusal != NO_ERROR) return refusal;
    struct stat existing;
    if (fstatat(to.folder, to.name, &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!replace) return ERROR_ALREADY_EXISTS;
        refusal = MoveRefusal(to, true);
        if (refusal != NO_ERROR) return refusal;
    }
    if (renameat(from.folder, from.name, to.folder, to.name) != 0) return ErrorFromErrno(errno);
    return NO_ERROR;
}

BOOL MoveFile(LPCSTR existingFileName, LPCSTR newFileName, bool replace) {
    PosixPlace from;
    if (!PlaceOf(existingFileName, &from)) return FALSE;
    PosixPlace to;
    if (!PlaceOf(newFileName, &to)) {
        const int failure = errno;
        ReleasePlace(&from);
        errno = failure;
        return FALSE;
    }
    const DWORD refusal = MoveBetween(from.at, to.at, replace);
    const int failure = errno;
    ReleasePlace(&to);
    ReleasePlace(&from);
    errno = failure;
    return refusal == NO_ERROR ? TRUE : Fail(refusal);
}

// A missing parent is a missing path to Win32.
DWORD CreateFolderAt(const BeneathPlace& place, DWORD) {
    if (mkdirat(place.folder, place.name, 0777) == 0) return NO_ERROR;
    return errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno);
}

}  // namespace

BOOL MoveFileA(LPCSTR existingFileName, LPCSTR newFileName) {
    return MoveFile(existingFileName, newFileName, false);
}

BOOL MoveFileExA(LPCSTR existingFileName, LPCSTR newFileName, DWORD flags) {
    if (selectedPlatformId != VER_PLATFORM_WIN32_NT) return Fail(ERROR_CALL_NOT_IMPLEMENTED);
    if ((flags & ~MOVEFILE_REPLACE_EXISTING) != 0) return Fail(ERROR_INVALID_PARAMETER);
    return MoveFile(existingFileName, newFileName, (flags & MOVEFILE_REPLACE_EXISTING) != 0);
}

BOOL CreateDirectoryA(LPCSTR pathName, void*) {
    if (AtPlace(pathName, CreateFolderAt, 0)) return TRUE;
    // Also where the way to the parent stopped at a missing folder.
    if (lastError == ERROR_FILE_NOT_FOUND) lastError = ERROR_PATH_NOT_FOUND;
    return FALSE;
}

// ---------------------------------------------------------------------------------------------
// Times

BOOL DosDateTimeToFileTime(WORD fatDate, WORD fatTime, FILETIME* fileTime) {
    struct tm fields;
    if (fileTime == nullptr || !DosFields(fatDate, fatTime, &fields)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // The fields are a wall-clock time; a local FILETIME counts them as if they were UTC.
    time_t wallClock = timegm(&fields);
    *fileTime = FileTimeOf(JoinTicks(wallClock, 0));
    return TRUE;
}

// The universal time at which the local clock shows the given wall-clock time, with the
// offset in force on that date (summer time included).
BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, FILETIME* fileTime) {
    int64_t ticks = 0;
    if (localFileTime == nullptr || fileTime == nullptr || !TicksOf(*localFileTime, &ticks)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    time_t wallClock = 0;
    int64_t rest = 0;
    SplitTicks(ticks, &wallClock, &rest);
    struct tm fields;
    if (gmtime_r(&wallClock, &fields) == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    fields.tm_isdst = -1;
    fields.tm_wday = -1;  // mktime sets it on success; -1 is also a valid result
    time_t universal = mktime(&fields);
    if (fields.tm_wday < 0) return Fail(ERROR_INVALID_PARAMETER);
    *fileTime = FileTimeOf(JoinTicks(universal, rest));
    return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localFileTime) {
    int64_t ticks = 0;
    if (fileTime == nullptr || localFileTime == nullptr || !TicksOf(*fileTime, &ticks)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    time_t universal = 0;
    int64_t rest = 0;
    SplitTicks(ticks, &universal, &rest);
    tzset();  // localtime_r need not notice a changed TZ by itself
    struct tm fields;
    if (localtime_r(&universal, &fields) == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    *localFileTime = FileTimeOf(JoinTicks(universal + fields.tm_gmtoff, rest));
    return TRUE;
}

// Linux keeps no creation time that could be set: the creation time is accepted and ignored.
BOOL SetFileTime(HANDLE file, const FILETIME*, const FILETIME* lastAccessTime,
                 const FILETIME* lastWriteTime) {
    PosixHandle* slot = FindHandle(file);
    if (slot == nullptr) return Fail(ERROR_INVALID_HANDLE);
    struct timespec times[2] = {TimespecOf(lastAccessTime), TimespecOf(lastWriteTime)};
    if (futimens(slot->fd, times) != 0) return FailFromErrno();
    return TRUE;
}

// The creation time reported is the status-change time, the nearest that Linux keeps.
BOOL GetFileTime(HANDLE file, FILETIME* creationTime, FILETIME* lastAccessTime,
                 FILETIME* lastWriteTime) {
    PosixHandle* slot = FindHandle(file);
    if (slot == nullptr) return Fail(ERROR_INVALID_HANDLE);
    struct stat info;
    if (fstat(slot->fd, &info) != 0) return FailFromErrno();
    if (creationTime != nullptr) *creationTime = FileTimeOfTimespec(info.st_ctim);
    if (lastAccessTime != nullptr) *lastAccessTime = FileTimeOfTimespec(info.st_atim);
    if (lastWriteTime != nullptr) *lastWriteTime = FileTimeOfTimespec(info.st_mtim);
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Strings, characters and versions

LPSTR lstrcpyA(LPSTR string1, LPCSTR string2) {
    if (string1 == nullptr || string2 == nullptr) return nullptr;
    std::memmove(string1, string2, std::strlen(string2) + 1);
    return string1;
}

LPSTR lstrcatA(LPSTR string1, LPCSTR string2) {
    if (string1 == nullptr || string2 == nullptr) return nullptr;
    std::memmove(string1 + std::strlen(string1), string2, std::strlen(string2) + 1);
    return string1;
}

// Ignores the case of ASCII letters; the bytes of double-byte characters compare as they are.
int lstrcmpiA(LPCSTR string1, LPCSTR string2) {
    if (string1 == nullptr || string2 == nullptr) {
        return CompareBytes(string1 != nullptr, string2 != nullptr);
    }
    const char* p = string1;
    const char* q = string2;
    for (;;) {
        size_t length = 0;
        int order = CompareCharacters(p, q, &length);
        if (order != 0 || *p == '\0') return order;
        p += length;
        q += length;
    }
}

int lstrlenA(LPCSTR string) {
    if (string == nullptr) return 0;
    return static_cast<int>(std::strlen(string));
}

LPSTR CharNextA(LPCSTR current) { return const_cast<LPSTR>(current + CharacterLength(current)); }

// Double-byte text can only be walked forwards, so the walk starts again at the start.
LPSTR CharPrevA(LPCSTR start, LPCSTR current) {
    const char* p = start;
    while (*p != '\0' && p < current) {
        const char* next = CharNextA(p);
        if (next >= current) break;
        p = next;
    }
    return const_cast<LPSTR>(p);
}

BOOL CharToOemA(LPCSTR source, LPSTR destination) {
    return ConvertCharset(source, destination, AnsiToOemByte);
}

BOOL OemToCharA(LPCSTR source, LPSTR destination) {
    return ConvertCharset(source, destination, OemToAnsiByte);
}

// The low byte holds the major version, the next the minor; the high bit marks a platform
// that is not Windows NT, and NT keeps its build number in the high word.
DWORD GetVersion() {
    DWORD version = selectedMajorVersion | (selectedMinorVersion << 8);
    if (selectedPlatformId == VER_PLATFORM_WIN32_NT) return version | (NtBuildNumber << 16);
    return version | 0x80000000u;
}

BOOL GetVersionExA(OSVERSIONINFOA* versionInformation) {
    if (versionInformation == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    // Win32 accepts the size of OSVERSIONINFOA (148) and of OSVERSIONINFOEXA (156) only.
    DWORD size = versionInformation->dwOSVersionInfoSize;
    if (size != sizeof(OSVERSIONINFOA) && size != 156) return Fail(ERROR_INSUFFICIENT_BUFFER);
    versionInformation->dwMajorVersion = selectedMajorVersion;
    versionInformation->dwMinorVersion = selectedMinorVersion;
    versionInformation->dwBuildNumber =
        selectedPlatformId == VER_PLATFORM_WIN32_NT ? NtBuildNumber : 0;
    versionInformation->dwPlatformId = selectedPlatformId;
    versionInformation->szCSDVersion[0] = '\0';
    return TRUE;
}

namespace {

// The one module the stand-in knows; any non-null value would do.
char kernel32Module;

bool IsKernel32(LPCSTR name) {
    return name != nullptr &&
           (lstrcmpiA(name, "kernel32") == 0 || lstrcmpiA(name, "kernel32.dll") == 0);
}

}  // namespace

HMODULE GetModuleHandleA(LPCSTR moduleName) {
    if (!IsKernel32(moduleName)) {
        Fail(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return &kernel32Module;
}

// A cast through void (*)() is how a function pointer of one type becomes another.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    if (module == &kernel32Module && procName != nullptr &&
        std::strcmp(procName, "MoveFileExA") == 0) {
        return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&MoveFileExA));
    }
    Fail(ERROR_INVALID_PARAMETER);
    return nullptr;
}

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD errorCode) { lastError = errorCode; }

// ---------------------------------------------------------------------------------------------
// Test selectors

void PosixSelectCodePage(unsigned codePage) { selectedCodePage = codePage; }

void PosixSelectOemConversion(bool convert) { selectedOemConversion = convert; }

void PosixSelectLiteralBackslash(char standIn) { selectedLiteralBackslash = standIn; }

void PosixSelectDestination(LPCSTR prefix) {
    char path[PosixPathCapacity];
    if (prefix == nullptr || !PosixPathFrom(prefix, path)) {
        BeneathRootName(&runDestination, nullptr);
        return;
    }
    BeneathRootName(&runDestination, path);
}

void PosixDestinationMayHaveChanged() { BeneathRootRefresh(&runDestination); }

void PosixNewWayBelowDestination() { BeneathRootForgetHeld(&runDestination); }

void PosixSelectReadFault(int64_t start, int64_t end) {
    selectedFaultStart = start;
    selectedFaultEnd = end;
}

void PosixSelectPlatform(DWORD platformId, DWORD majorVersion, DWORD minorVersion) {
    selectedPlatformId = platformId;
    selectedMajorVersion = majorVersion;
    selectedMinorVersion = minorVersion;
}
