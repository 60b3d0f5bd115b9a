// File access over the Win32 file calls. Each operation reports its outcome as a ZipStatus.
// Nothing is allocated; the one buffer is the read-ahead of the file open for reading (the
// archive), which the decoders read in small pieces, seeking back and forth between records.
#include "platform/file.h"

#include <cstring>

#include "platform/failure.h"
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

// Windows refuses to replace a read-only file. The attribute is tested here as well, so that
// the rule holds where the system would let a privileged user write anyway (Wine run as root,
// which keeps the attribute in the Unix mode bits).
bool AttributesAreReadOnly(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// The most recently opened file for reading is read ahead in blocks: its reads and seeks then
// cost a system call only when they leave the block. position is the file position its
// caller sees; the system's own position matters only when a block is read.
struct FileReadAhead {
    FileHandle handle = FileNoHandle();
    int64_t position = 0;
    int64_t blockStart = 0;  // file position of block[0]
    uint32_t blockLength = 0;
    uint32_t lastFill = 0;        // the bytes the latest fill asked for
    int64_t systemPosition = -1;  // where the system's file pointer is; -1: not known
    uint8_t block[65536];
};

// What a fill asks for after a jump: room for a local header and the start of its data. Most
// members of an archive are smaller than this.
constexpr uint32_t JumpFill = 4096;

FileReadAhead readAhead;

// A handle closed behind the file layer's back may come back as the value of a new file: it
// must not find the old file's block.
void FileForgetReusedHandle(FileHandle handle) {
    if (handle == readAhead.handle) readAhead.handle = FileNoHandle();
}

// Opens path with the given access and creation; the handle, or FileNoHandle(), goes to
// *handle in every case.
ZipStatus FileOpen(FileHandle* handle, const char* path, DWORD access, DWORD creation,
                   DWORD attributes) {
    *handle = FileNoHandle();
    char name[MaxPathLength + 1];
    if (!NameForSystem(name, path)) return ZS_OPEN_FAILED;
    *handle = CreateFileA(name, access, FILE_SHARE_READ, nullptr, creation, attributes, nullptr);
    if (*handle == FileNoHandle()) return ZS_OPEN_FAILED;
    FileForgetReusedHandle(*handle);
    return ZS_OK;
}

// The attributes of what lies at path; INVALID_FILE_ATTRIBUTES when nothing does. A symbolic
// link reports its own attributes, not those of what it points to.
DWORD FileAttributesAt(const char* path) {
    char name[MaxPathLength + 1];
    if (!NameForSystem(name, path)) return INVALID_FILE_ATTRIBUTES;
    return GetFileAttributesA(name);
}

// Windows NT opens a symbolic link itself, not what it points to, when asked to; Windows 95
// and 98 know no links and no such flag.
DWORD FileNoFollow() { return PlatformIsNt() ? FILE_FLAG_OPEN_REPARSE_POINT : 0; }

// A handle on anything but a disk file (a device such as NUL, a pipe) is closed and refused.
ZipStatus FileKeepDiskOnly(FileHandle* handle) {
    if (GetFileType(*handle) == FILE_TYPE_DISK) return ZS_OK;
    CloseHandle(*handle);
    *handle = FileNoHandle();
    return ZS_OPEN_FAILED;
}

// A new file that nothing of its name preceded; a link of the name, even a dangling one,
// makes it fail rather than be followed.
ZipStatus FileCreateNew(FileHandle* handle, const char* path, uint8_t attributes) {
    const ZipStatus status =
        FileOpen(handle, path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW,
                 DosAttributesToFileAttributes(attributes) | FileNoFollow());
    if (status != ZS_OK) return status;
    return FileKeepDiskOnly(handle);
}

// Whether the existing file at path could be written as it stands: not read-only, a disk file,
// and not held open by anyone who denies write sharing (the archive). Opening it for writing
// without truncation asks the system exactly that, and changes nothing.
bool FileMayBeReplaced(const char* path, DWORD attributes) {
    if (FileAttributesAreSpecial(attributes)) return false;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || AttributesAreReadOnly(attributes)) {
        return false;
    }
    FileHandle probe;
    if (FileOpen(&probe, path, GENERIC_WRITE, OPEN_EXISTING,
                 FILE_ATTRIBUTE_NORMAL | FileNoFollow()) != ZS_OK) {
        return false;
    }
    if (FileKeepDiskOnly(&probe) != ZS_OK) return false;
    CloseHandle(probe);
    return true;
}

// Names of new files beside an existing one: "~zx" and four hex digits, ".tmp", or, where the
// path limit leaves less room, "~" and as many digits as fit. false when not even that fits.
bool FileNameBeside(const char* path, unsigned serial, char* beside) {
    const char* separator = PathLastSeparator(path);
    const size_t folderLength =
        separator == nullptr ? 0 : static_cast<size_t>(separator - path) + 1;
    const size_t room = MaxPathLength - folderLength;
    if (room < 2) return false;
    std::memcpy(beside, path, folderLength);
    char* name = beside + folderLength;
    constexpr char Digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (room >= 12) {
        name[0] = '~';
        name[1] = 'z';
        name[2] = 'x';
        for (int i = 0; i < 4; ++i) name[3 + i] = Digits[(serial >> (12 - 4 * i)) & 0xF];
        std::memcpy(name + 7, ".tmp", 5);
        return true;
    }
    name[0] = '~';
    for (size_t i = room - 1; i > 0; --i, serial /= 36) name[i] = Digits[serial % 36];
    name[room] = '\0';
    return true;
}

// Names beside a file are tried in turn until one is free.
unsigned besideSerial = 0;
constexpr int BesideAttempts = 64;

bool FileNameTaken() {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

// A failure other than a taken name ends the search.
ZipStatus FileCreateBeside(FileHandle* handle, const char* path, uint8_t attributes,
                           char* created) {
    for (int attempt = 0; attempt < BesideAttempts; ++attempt) {
        if (!FileNameBeside(path, besideSerial++ & 0xFFFF, created)) break;
        if (FileCreateNew(handle, created, attributes) == ZS_OK) return ZS_OK;
        if (!FileNameTaken()) break;
    }
    *handle = FileNoHandle();
    PathCopy(created, path);
    return ZS_OPEN_FAILED;
}

// Renames the file at path (a system name) to a free name beside it, given in aside.
bool FileMoveAside(const char* path, char* aside) {
    for (int attempt = 0; attempt < BesideAttempts; ++attempt) {
        if (!FileNameBeside(path, besideSerial++ & 0xFFFF, aside)) return false;
        if (MoveFileA(path, aside)) return true;
        if (!FileNameTaken()) return false;
    }
    return false;
}

// Without MoveFileExA (Windows 95 and 98) the old file is first moved aside, the new one takes
// its name, and only then is the old one deleted: when the new file cannot take the name, the
// old one gets it back, so that neither is lost.
bool FileReplaceInSteps(const char* from, const char* to) {
    char aside[MaxPathLength + 1];
    if (!FileMoveAside(to, aside)) return false;
    if (!MoveFileA(from, to)) {
        MoveFileA(aside, to);
        return false;
    }
    SetFileAttributesA(aside, FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(aside);
    return true;
}

using MoveFileExProc = decltype(&MoveFileExA);

// MoveFileExA replaces a file in one step, but Windows 95 and 98 do not have it (at most as a
// stub that fails), so it is looked up at run time rather than imported.
MoveFileExProc FileMoveFileEx() {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel == nullptr) return nullptr;
    FARPROC proc = GetProcAddress(kernel, "MoveFileExA");
    return reinterpret_cast<MoveFileExProc>(reinterpret_cast<void (*)()>(proc));
}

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

bool FileIsReadAhead(FileHandle handle) {
    return handle != FileNoHandle() && handle == readAhead.handle;
}

// How much the next fill reads. A reader that goes on where the block ends, or passes over
// less than a block's worth behind it (a walk over small members), reads on in blocks twice
// as large as before, up to the whole buffer; one that jumps (to the local header of a large
// member, or to a member of its own among those that other processes extract from the same
// archive) reads a small block first, so that a jump copies a few KiB, not 64 KiB, of which
// it would use only the first.
uint32_t FileNextFillLength() {
    const int64_t blockEnd = readAhead.blockStart + readAhead.blockLength;
    const bool onward = readAhead.lastFill != 0 && readAhead.position >= blockEnd &&
                        readAhead.position - blockEnd < readAhead.lastFill;
    if (!onward) return JumpFill;
    const uint32_t doubled = 2 * readAhead.lastFill;
    return doubled < sizeof readAhead.block ? doubled : sizeof readAhead.block;
}

// Reads the block of length bytes that starts at the caller's position. At the end of the
// file it holds what there is, possibly nothing. The system's file pointer is moved only when
// it is not there already (a block that follows the previous one).
bool FileFillReadAhead(uint32_t length) {
    readAhead.blockStart = readAhead.position;
    readAhead.blockLength = 0;
    readAhead.lastFill = length;
    if (readAhead.systemPosition != readAhead.position) {
        readAhead.systemPosition = -1;
        LONG high = static_cast<LONG>(static_cast<uint64_t>(readAhead.position) >> 32);
        SetLastError(NO_ERROR);
        DWORD low = SetFilePointer(readAhead.handle,
                                   static_cast<LONG>(readAhead.position & 0xFFFFFFFF), &high,
                                   FILE_BEGIN);
        if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
    }
    readAhead.systemPosition = -1;
    DWORD moved = 0;
    if (!ReadFile(readAhead.handle, readAhead.block, length, &moved, nullptr)) return false;
    readAhead.blockLength = moved;
    readAhead.systemPosition = readAhead.position + moved;
    return true;
}

// A block for a read that still asks for asked bytes. A block that cannot be read is read
// again for exactly those bytes: a fault in bytes past them (behind the end record, in a
// member's data that are passed over) must not fail a read that never asked for them.
bool FileFillFor(uint32_t asked) {
    const uint32_t length = FileNextFillLength();
    if (FileFillReadAhead(length)) return true;
    return asked < length && FileFillReadAhead(asked);
}

// Bytes of the block from the caller's position on; 0 when the position lies outside it.
uint32_t FileReadAheadHeld() {
    const int64_t offset = readAhead.position - readAhead.blockStart;
    if (offset < 0 || offset >= readAhead.blockLength) return 0;
    return readAhead.blockLength - static_cast<uint32_t>(offset);
}

// As a ReadFile at the caller's position: fewer bytes than wanted only at the end of the file
// (moved tells how many), false when the system refuses.
bool FileReadThroughAhead(uint8_t* buffer, uint32_t wanted, uint32_t* moved) {
    *moved = 0;
    while (*moved < wanted) {
        uint32_t held = FileReadAheadHeld();
        if (held == 0) {
            if (!FileFillFor(wanted - *moved)) return false;
            held = FileReadAheadHeld();
            if (held == 0) return true;
        }
        const uint32_t take = held < wanted - *moved ? held : wanted - *moved;
        const int64_t offset = readAhead.position - readAhead.blockStart;
        std::memcpy(buffer + *moved, readAhead.block + offset, take);
        *moved += take;
        readAhead.position += take;
    }
    return true;
}

// A file that gives up its read-ahead to another goes on with plain reads: the system's
// position must then be the one its caller sees.
void FileDetachReadAhead() {
    if (readAhead.handle == FileNoHandle()) return;
    LONG high = static_cast<LONG>(static_cast<uint64_t>(readAhead.position) >> 32);
    SetFilePointer(readAhead.handle, static_cast<LONG>(readAhead.position & 0xFFFFFFFF), &high,
                   FILE_BEGIN);
    readAhead.handle = FileNoHandle();
}

ZipStatus FileSeekReadAhead(int64_t offset, uint32_t origin, int64_t* newPosition) {
    int64_t target = 0;
    if (origin == FILE_ORIGIN_END) {
        LONG high = 0;
        SetLastError(NO_ERROR);
        readAhead.systemPosition = -1;  // moved to the end, or not at all
        DWORD low = SetFilePointer(readAhead.handle, 0, &high, FILE_END);
        if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) target = -1;
        else target = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low) + offset;
    } else {
        target = (origin == FILE_ORIGIN_CURRENT ? readAhead.position : 0) + offset;
    }
    if (target < 0) {
        if (newPosition != nullptr) *newPosition = -1;
        return ZS_SEEK_FAILED;
    }
    readAhead.position = target;
    if (newPosition != nullptr) *newPosition = target;
    return ZS_OK;
}

}  // namespace

// Other readers are welcome, writers are not: nobody can change the archive while it is read.
ZipStatus FileOpenRead(FileHandle* handle, const char* path) {
    const ZipStatus status =
        FileOpen(handle, path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (status != ZS_OK) return status;
    FileDetachReadAhead();
    readAhead.handle = *handle;
    readAhead.position = 0;
    readAhead.blockStart = 0;
    readAhead.blockLength = 0;
    readAhead.lastFill = 0;
    readAhead.systemPosition = 0;
    return ZS_OK;
}

// A member named after a device (NUL.txt, docs\aux, COM1) would open the device, not a file
// in the destination: its data would go there and the member would look extracted.
ZipStatus FileCreate(FileHandle* handle, const char* path, uint8_t attributes) {
    const DWORD existing = FileAttributesAt(path);
    if (FileAttributesAreSpecial(existing) || AttributesAreReadOnly(existing)) {
        *handle = FileNoHandle();
        return ZS_OPEN_FAILED;
    }
    ZipStatus status = FileOpen(handle, path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS,
                                DosAttributesToFileAttributes(attributes) | FileNoFollow());
    if (status != ZS_OK) return status;
    return FileKeepDiskOnly(handle);
}

ZipStatus FileCreateOutput(FileHandle* handle, const char* path, uint8_t attributes,
                           bool replace, char* created) {
    return FileCreateOutputOver(handle, path, attributes, replace, FileAttributesAt(path),
                                created);
}

ZipStatus FileCreateOutputOver(FileHandle* handle, const char* path, uint8_t attributes,
                               bool replace, uint32_t existing, char* created) {
    *handle = FileNoHandle();
    PathCopy(created, path);
    if (existing == INVALID_FILE_ATTRIBUTES) return FileCreateNew(handle, path, attributes);
    if (!replace || !FileMayBeReplaced(path, existing)) return ZS_OPEN_FAILED;
    return FileCreateBeside(handle, path, attributes, created);
}

ZipStatus FileReplace(const char* created, const char* path) {
    if (std::strcmp(created, path) == 0) return ZS_OK;
    char from[MaxPathLength + 1];
    char to[MaxPathLength + 1];
    if (!NameForSystem(from, created) || !NameForSystem(to, path)) return ZS_OPEN_FAILED;
    const MoveFileExProc moveFileEx = FileMoveFileEx();
    if (moveFileEx != nullptr) {
        if (moveFileEx(from, to, MOVEFILE_REPLACE_EXISTING)) return ZS_OK;
        if (GetLastError() != ERROR_CALL_NOT_IMPLEMENTED) return ZS_OPEN_FAILED;
    }
    return FileReplaceInSteps(from, to) ? ZS_OK : ZS_OPEN_FAILED;
}

ZipStatus FileCreateOutputOverReadOnly(FileHandle* handle, const char* path, uint8_t attributes,
                                       uint32_t existing, char* created) {
    if (!AttributesAreReadOnly(existing) || FileAttributesAreSpecial(existing) ||
        (existing & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return FileCreateOutputOver(handle, path, attributes, true, existing, created);
    }
    *handle = FileNoHandle();
    return FileCreateBeside(handle, path, attributes, created);
}

ZipStatus FileReplaceReadOnly(const char* created, const char* path) {
    char to[MaxPathLength + 1];
    if (std::strcmp(created, path) == 0 || !NameForSystem(to, path)) {
        return FileReplace(created, path);
    }
    const DWORD before = GetFileAttributesA(to);
    if (!AttributesAreReadOnly(before)) return FileReplace(created, path);
    if (!SetFileAttributesA(to, before & ~FILE_ATTRIBUTE_READONLY)) return ZS_OPEN_FAILED;
    if (FileReplace(created, path) == ZS_OK) return ZS_OK;
    const SystemFailure failure = SystemFailureNow();
    SetFileAttributesA(to, before);
    SystemFailureRestore(failure);
    return ZS_OPEN_FAILED;
}

bool FileAttributesAreSpecial(uint32_t attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0;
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
    BOOL done;
    if (FileIsReadAhead(handle)) {
        uint32_t movedAhead = 0;
        done = FileReadThroughAhead(static_cast<uint8_t*>(buffer), wanted, &movedAhead) ? TRUE : FALSE;
        moved = movedAhead;
    } else {
        done = ReadFile(handle, buffer, wanted, &moved, nullptr);
    }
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
    if (FileIsReadAhead(handle)) return FileSeekReadAhead(offset, origin, newPosition);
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
    if (FileIsReadAhead(handle)) readAhead.handle = FileNoHandle();
    static_cast<void>(FileStamp(handle, dosDate, dosTime));
    CloseHandle(handle);
    return ZS_OK;
}

ZipStatus FileCloseWithUnixTime(FileHandle handle, int64_t modified, int64_t accessed) {
    if (handle == FileNoHandle()) return ZS_OK;
    if (FileIsReadAhead(handle)) readAhead.handle = FileNoHandle();
    const FILETIME written = FileTimeOfUnixTime(modified);
    const FILETIME read = FileTimeOfUnixTime(accessed);
    static_cast<void>(SetFileTime(handle, &written, &read, &written));
    CloseHandle(handle);
    return ZS_OK;
}

// Nothing was written through this handle, so a failed close loses nothing.
void FileClose(FileHandle handle) {
    if (handle == FileNoHandle()) return;
    if (FileIsReadAhead(handle)) readAhead.handle = FileNoHandle();
    CloseHandle(handle);
}

// A read-only, hidden or system file must lose its attributes before it can be deleted. If the
// attributes cannot be cleared, the deletion fails on its own and says so.
ZipStatus FileDelete(const char* path) {
    char name[MaxPathLength + 1];
    if (!NameForSystem(name, path)) return ZS_DELETE_FAILED;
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
