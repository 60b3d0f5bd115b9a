// The system's calls beneath the shared file layer on Linux (system.h), and the descriptor
// helpers of the Linux file layer (descriptors.h).
#include "platform/posix/descriptors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/file.h"
#include "platform/posix/read_fault.h"
#include "platform/posix/run_paths.h"
#include "platform/system.h"

static_assert(sizeof(off_t) >= 8, "file positions beyond 4 GB need a 64-bit off_t");

namespace {

int64_t faultStart = 0;
int64_t faultEnd = 0;

// The errno for a file that is no regular file: what the system itself gives for the use made
// of it (reading a folder gives EISDIR, seeking a pipe ESPIPE; a device is no file, ENODEV).
int ErrnoOfSpecial(const struct stat& info) {
    if (S_ISDIR(info.st_mode)) return EISDIR;
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) return ESPIPE;
    return ENODEV;
}

// Win32 refuses to open a file through a name that ends in a separator; so does this layer.
bool EndsWithSeparator(const char* name) {
    const size_t length = std::strlen(name);
    return length > 0 && name[length - 1] == '\\';
}

// The fields of a DOS date and time: day 1-5 bits, month 4 bits, years since 1980 7 bits;
// two-second units 5 bits, minutes 6 bits, hours 5 bits. false for a date no calendar has.
bool DosFields(uint16_t date, uint16_t time, struct tm* fields) {
    constexpr int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int day = date & 0x1F;
    const int month = (date >> 5) & 0x0F;
    const int year = 1980 + (date >> 9);
    const int second = (time & 0x1F) * 2;
    const int minute = (time >> 5) & 0x3F;
    const int hour = time >> 11;
    if (month < 1 || month > 12 || day < 1) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > Days[month - 1] + (month == 2 && leap ? 1 : 0)) return false;
    if (hour > 23 || minute > 59 || second > 59) return false;
    *fields = {};
    fields->tm_year = year - 1900;
    fields->tm_mon = month - 1;
    fields->tm_mday = day;
    fields->tm_hour = hour;
    fields->tm_min = minute;
    fields->tm_sec = second;
    fields->tm_isdst = -1;
    return true;
}

// Seconds since 1970 as a time to set. Windows counts from 1601, so an earlier time becomes
// that day there; it does here too, so that both builds stamp alike. A time too late for that
// count is left as it is.
struct timespec TimeToSet(int64_t seconds) {
    constexpr int64_t SecondsFrom1601To1970 = 11644473600;
    constexpr int64_t LastSecond = INT64_MAX / 10000000 - SecondsFrom1601To1970;
    struct timespec time = {0, UTIME_OMIT};
    if (seconds > LastSecond) return time;
    time.tv_sec = static_cast<time_t>(seconds < -SecondsFrom1601To1970 ? -SecondsFrom1601To1970
                                                                       : seconds);
    time.tv_nsec = 0;
    return time;
}

}  // namespace

int PosixFdOf(FileHandle handle) { return static_cast<int>(reinterpret_cast<intptr_t>(handle)); }
FileHandle PosixHandleOf(int fd) { return reinterpret_cast<FileHandle>(static_cast<intptr_t>(fd)); }

// Read-only is the owner's missing write bit.
bool IsReadOnly(const struct stat& info) { return (info.st_mode & S_IWUSR) == 0; }

// Closes a descriptor that is refused, with errno as the refusal sets it.
ZipStatus PosixRefuse(int fd, int error) {
    close(fd);
    errno = error;
    return ZS_OPEN_FAILED;
}

// Devices refused: only a regular file is read or written. A descriptor is opened without
// blocking, so that a named pipe cannot hang the open before this check.
ZipStatus PosixKeepRegularFile(int fd, struct stat* info) {
    if (fstat(fd, info) != 0) return PosixRefuse(fd, errno);
    if (!S_ISREG(info->st_mode)) return PosixRefuse(fd, ErrnoOfSpecial(*info));
    return ZS_OK;
}

// Opens name with flags beneath the run's destination; -1 with errno set.
int PosixOpenAt(const char* name, int flags, mode_t mode) {
    if (EndsWithSeparator(name)) {
        errno = EISDIR;
        return -1;
    }
    PosixPlace place;
    if (!PosixPlaceOf(name, &place)) return -1;
    const int fd = openat(place.at.folder, place.at.name, flags | O_CLOEXEC | O_NONBLOCK, mode);
    PosixPlaceRelease(&place);
    return fd;
}

// The archive is opened following links: it is the user's choice, not a member's.
ZipStatus SystemOpenRead(FileHandle* handle, const char* name) {
    *handle = FileNoHandle();
    const int fd = PosixOpenAt(name, O_RDONLY, 0);
    if (fd < 0) return ZS_OPEN_FAILED;
    struct stat info;
    if (PosixKeepRegularFile(fd, &info) != ZS_OK) return ZS_OPEN_FAILED;
    PosixGuardAdd(fd, info);
    *handle = PosixHandleOf(fd);
    return ZS_OK;
}

bool SystemRead(FileHandle handle, void* buffer, uint32_t count, uint32_t* moved) {
    *moved = 0;
    const int fd = PosixFdOf(handle);
    if (PosixReadAsksForFault(fd, count)) {
        errno = EIO;
        return false;
    }
    char* bytes = static_cast<char*>(buffer);
    while (*moved < count) {
        const ssize_t n = read(fd, bytes + *moved, count - *moved);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;  // the end of the file: a short read, not an error
        *moved += static_cast<uint32_t>(n);
    }
    return true;
}

bool SystemWrite(FileHandle handle, const void* buffer, uint32_t count, uint32_t* moved) {
    *moved = 0;
    const char* bytes = static_cast<const char*>(buffer);
    while (*moved < count) {
        const ssize_t n = write(PosixFdOf(handle), bytes + *moved, count - *moved);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        *moved += static_cast<uint32_t>(n);
    }
    return true;
}

bool SystemSeek(FileHandle handle, int64_t offset, uint32_t origin, int64_t* position) {
    const int whence = origin == FILE_ORIGIN_END       ? SEEK_END
                       : origin == FILE_ORIGIN_CURRENT ? SEEK_CUR
                                                       : SEEK_SET;
    const off_t reached = lseek(PosixFdOf(handle), static_cast<off_t>(offset), whence);
    if (reached < 0) return false;
    if (position != nullptr) *position = reached;
    return true;
}

// DOS times are local time, with the offset in force on the member's date (summer time
// included); they set the access and the modification time.
void SystemStampDos(FileHandle handle, uint16_t dosDate, uint16_t dosTime) {
    struct tm fields;
    if (!DosFields(dosDate, dosTime, &fields)) return;
    fields.tm_wday = -1;  // mktime sets it on success; -1 is also a valid result
    const time_t universal = mktime(&fields);
    if (fields.tm_wday < 0) return;
    const struct timespec times[2] = {{universal, 0}, {universal, 0}};
    static_cast<void>(futimens(PosixFdOf(handle), times));
}

void SystemStampUnix(FileHandle handle, int64_t modified, int64_t accessed) {
    const struct timespec times[2] = {TimeToSet(accessed), TimeToSet(modified)};
    static_cast<void>(futimens(PosixFdOf(handle), times));
}

void SystemClose(FileHandle handle) {
    const int fd = PosixFdOf(handle);
    PosixGuardRemove(fd);
    close(fd);
}

void PosixSelectReadFault(int64_t start, int64_t end) {
    faultStart = start;
    faultEnd = end;
}

bool PosixReadAsksForFault(int fd, uint32_t count) {
    if (faultStart >= faultEnd || count == 0) return false;
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at < 0) return false;
    return at < faultEnd && at + static_cast<int64_t>(count) > faultStart;
}
