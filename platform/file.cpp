// File access over the Win32 file calls. Each operation is one to four system calls on the
// caller's buffer and reports its outcome as a ZipStatus; nothing is buffered or allocated.
#include "platform/file.h"

#include "platform/path.h"

namespace {

// Reads and writes use only the low 16 bits of a count.
constexpr uint32_t CountMask = 0xFFFF;
// The count reported after a read or write that the system refused.
constexpr uint16_t FailedCount = 0xFFFF;

// DOS attribute bits that have a Win32 attribute of the same value.
constexpr uint8_t KeptDosAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                      FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY |
                                      FILE_ATTRIBUTE_ARCHIVE;

// Copies a caller's path into name, in the file system's character set. A path that would not
// fit (or none at all) is refused: the caller then reports the operation as failed.
bool FileSystemName(char (&name)[MaxPathLength + 1], const char* path) {
    if (path == nullptr) return false;
    if (static_cast<size_t>(lstrlenA(path)) > MaxPathLength) return false;
    NameToOem(name, path);
    return true;
}

// Windows refuses to replace a read-only file. The attribute is tested here as well, so that
// the rule holds where the system would let a privileged user write anyway (Wine run as root,
// which keeps the attribute in the Unix mode bits).
bool FileIsReadOnly(const char* path) {
    char name[MaxPathLength + 1];
    if (!FileSystemName(name, path)) return false;
    DWORD attributes = GetFileAttributesA(name);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// Opens path with the given access and creation; the handle, or FileNoHandle(), goes to
// *handle in every case.
ZipStatus FileOpen(FileHandle* handle, const char* path, DWORD access, DWORD creation,
                   DWORD attributes) {
    *handle = FileNoHandle();
    char name[MaxPathLength + 1];
    if (!FileSystemName(name, path)) return ZS_OPEN_FAILED;
    *handle = CreateFileA(name, access, FILE_SHARE_READ, nullptr, creation, attributes, nullptr);
    return *handle == FileNoHandle() ? ZS_OPEN_FAILED : ZS_OK;
}

// Sets creation, access and write time to the DOS date and time, taken as local time.
bool FileStamp(FileHandle handle, uint16_t dosDate, uint16_t dosTime) {
    FILETIME local;
    if (!DosDateTimeToFileTime(dosDate, dosTime, &local)) return false;
    FILETIME universal;
    if (!LocalFileTimeToFileTime(&local, &universal)) return false;
    return SetFileTime(handle, &universal, &universal, &universal) != FALSE;
}

}  // namespace

// Other readers are welcome, writers are not: nobody can change the archive while it is read.
ZipStatus FileOpenRead(FileHandle* handle, const char* path) {
    return FileOpen(handle, path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
}

// A member named after a device (NUL.txt, docs\aux, COM1) would open the device, not a file
// in the destination: its data would go there and the member would look extracted.
ZipStatus FileCreate(FileHandle* handle, const char* path, uint8_t attributes) {
    if (FileIsReadOnly(path)) {
        *handle = FileNoHandle();
        return ZS_OPEN_FAILED;
    }
    ZipStatus status = FileOpen(handle, path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS,
                                DosAttributesToFileAttributes(attributes));
    if (status != ZS_OK) return status;
    if (GetFileType(*handle) != FILE_TYPE_DISK) {
        CloseHandle(*handle);
        *handle = FileNoHandle();
        return ZS_OPEN_FAILED;
    }
    return ZS_OK;
}

// A read that stops at the end of the file is a failure: callers ask only for bytes that must
// be there.
ZipStatus FileRead(FileHandle handle, void* buffer, uint32_t count, uint16_t* countRead) {
    if (handle == FileNoHandle()) {
        if (countRead != nullptr) *countRead = 0;
        return ZS_OK;
    }
    DWORD wanted = count & CountMask;
    DWORD moved = 0;
    BOOL done = ReadFile(handle, buffer, wanted, &moved, nullptr);
    if (countRead != nullptr) *countRead = done ? static_cast<uint16_t>(moved) : FailedCount;
    if (!done || moved != wanted) return ZS_READ_FAILED;
    return ZS_OK;
}

ZipStatus FileWrite(FileHandle handle, const void* buffer, uint32_t count,
                    uint16_t* countWritten) {
    DWORD wanted = count & CountMask;
    DWORD moved = 0;
    BOOL done = WriteFile(handle, buffer, wanted, &moved, nullptr);
    if (countWritten != nullptr) *countWritten = done ? static_cast<uint16_t>(moved) : FailedCount;
    if (!done || moved != wanted) return ZS_WRITE_FAILED;
    return ZS_OK;
}

// SetFilePointer takes and returns a 64-bit position in two halves. Its failure value is also
// a valid low half (a position of 4 GB - 1 and the like), so the last error, cleared before the
// call, tells the two apart.
ZipStatus FileSeek(FileHandle handle, int64_t offset, uint32_t origin, int64_t* newPosition) {
    uint64_t distance = static_cast<uint64_t>(offset);
    LONG low = static_cast<LONG>(static_cast<uint32_t>(distance & 0xFFFFFFFFu));
    LONG high = static_cast<LONG>(static_cast<uint32_t>(distance >> 32));
    SetLastError(NO_ERROR);
    DWORD result = SetFilePointer(handle, low, &high, origin);
    if (result == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
        if (newPosition != nullptr) *newPosition = -1;
        return ZS_SEEK_FAILED;
    }
    uint64_t position = (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | result;
    if (newPosition != nullptr) *newPosition = static_cast<int64_t>(position);
    return ZS_OK;
}

// The member's data is already on disk: a time stamp that cannot be set is not worth failing
// the member for, and a close cannot be retried.
ZipStatus FileCloseWithTime(FileHandle handle, uint16_t dosDate, uint16_t dosTime) {
    if (handle == FileNoHandle()) return ZS_OK;
    static_cast<void>(FileStamp(handle, dosDate, dosTime));
    CloseHandle(handle);
    return ZS_OK;
}

// Nothing was written through this handle, so a failed close loses nothing.
void FileClose(FileHandle handle) {
    if (handle == FileNoHandle()) return;
    CloseHandle(handle);
}

// A read-only, hidden or system file must lose its attributes before it can be deleted. If the
// attributes cannot be cleared, the deletion fails on its own and says so.
ZipStatus FileDelete(const char* path) {
    char name[MaxPathLength + 1];
    if (!FileSystemName(name, path)) return ZS_DELETE_FAILED;
    SetFileAttributesA(name, FILE_ATTRIBUTE_NORMAL);
    if (!DeleteFileA(name)) return ZS_DELETE_FAILED;
    return ZS_OK;
}

// 0 is a plain file. The volume-label bit (0x08) and the two bits DOS leaves undefined (0x40,
// 0x80) have no file meaning and are dropped.
uint32_t DosAttributesToFileAttributes(uint8_t attributes) {
    if (attributes == 0) return FILE_ATTRIBUTE_NORMAL;
    return attributes & KeptDosAttributes;
}
