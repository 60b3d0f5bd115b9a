// File access: open, create, read, write, seek, close with a DOS date and time, delete.
// Each operation reports its outcome as a ZipStatus and nothing else. The file open for
// reading is read ahead in blocks (see file.cpp); writes go straight to the system.
#ifndef ZIPEX_PLATFORM_FILE_H
#define ZIPEX_PLATFORM_FILE_H

#include <cstdint>

#include "base/file_handle.h"
#include "base/status.h"
#include "platform/failure.h"

// Seek origins.
constexpr uint32_t FILE_ORIGIN_BEGIN = 0;
constexpr uint32_t FILE_ORIGIN_CURRENT = 1;
constexpr uint32_t FILE_ORIGIN_END = 2;

// Opens an existing file for reading. While it is open, nothing of this layer writes over it,
// however its path is spelled: no file is created, replaced, renamed or deleted in its place
// (the archive guard; on Windows the system's sharing rule, on Linux its device and inode).
// The handle is stored in every case (FileNoHandle() on failure): ZS_OPEN_FAILED.
ZipStatus FileOpenRead(FileHandle* handle, const char* path);

// Creates a file, or empties an existing one, open for reading and writing. attributes is the
// member's DOS attribute byte. A symbolic link, folder or device of the name is refused. The
// handle is stored in every case: ZS_OPEN_FAILED on failure.
ZipStatus FileCreate(FileHandle* handle, const char* path, uint8_t attributes);

// Creates the file a member's data go into, open for reading and writing. When nothing exists
// at path, that is path itself; when a file exists there, it is a new file beside it, which
// FileReplace moves over path once the member has turned out good, so that a bad member never
// costs the file it would have replaced. created (MaxPathLength + 1 bytes) receives the name of
// the file made. Refused with ZS_OPEN_FAILED, creating nothing: a symbolic link, folder or
// device at path, an existing file that could not be written (read-only, or held open without
// write sharing, as the archive is), and any existing file when replace is false.
ZipStatus FileCreateOutput(FileHandle* handle, const char* path, uint8_t attributes,
                           bool replace, char* created);
// The same for a caller that has just looked at path: existing is what lies there, as
// PathKindAt gives it.
ZipStatus FileCreateOutputOver(FileHandle* handle, const char* path, uint8_t attributes,
                               bool replace, PathKind existing, char* created);

// Puts the closed file created in the place of path, in one step where the system can do so.
// Nothing is done when the two are the same name. ZS_OPEN_FAILED when the file at path cannot
// be replaced; created then still exists.
ZipStatus FileReplace(const char* created, const char* path);

// FileCreateOutputOver with replace for a caller that replaces read-only files too: a
// read-only file at path gets a new file beside it like a writable one, and is not touched.
// Symbolic links, folders and devices are refused as there.
ZipStatus FileCreateOutputOverReadOnly(FileHandle* handle, const char* path, uint8_t attributes,
                                       PathKind existing, char* created);
// FileReplace over a file that may be read-only: its read-only attribute is taken away just
// before, and given back when the replace fails (the system's values of the failure kept).
ZipStatus FileReplaceReadOnly(const char* created, const char* path);

// Reads count AND 0xFFFF bytes. Fewer bytes (end of file, error): ZS_READ_FAILED. countRead,
// when given, receives the count moved (0xFFFF after an error). FileNoHandle(): reads nothing, ZS_OK.
ZipStatus FileRead(FileHandle handle, void* buffer, uint32_t count, uint16_t* countRead);

// Writes count AND 0xFFFF bytes. Fewer written: ZS_WRITE_FAILED.
ZipStatus FileWrite(FileHandle handle, const void* buffer, uint32_t count, uint16_t* countWritten);

// Moves the position by offset from origin. Positions are 64-bit so that archives of up to
// 4 GB and skips of any 32-bit size work. A target before the start: ZS_SEEK_FAILED. A target
// past the end succeeds; the next read then fails.
ZipStatus FileSeek(FileHandle handle, int64_t offset, uint32_t origin, int64_t* newPosition);

// Stamps with the DOS date and time (local time; on Linux with the offset in force on that
// date), then closes: creation, access and write time on Windows, access and modification
// time on Linux. Always ZS_OK.
ZipStatus FileCloseWithTime(FileHandle handle, uint16_t dosDate, uint16_t dosTime);

// Stamps with times given as seconds since 1970, UTC (the ZIP extended timestamp's): the last
// write time (and on Windows the creation time) with modified, the last access time with
// accessed; a time before 1601 becomes 1 January 1601. Then closes. Always ZS_OK.
ZipStatus FileCloseWithUnixTime(FileHandle handle, int64_t modified, int64_t accessed);

// Closes without stamping (the archive).
void FileClose(FileHandle handle);

// Clears the file's attributes (on Linux: gives its owner the write bit), then deletes it:
// ZS_DELETE_FAILED when that fails. A symbolic link is deleted itself.
ZipStatus FileDelete(const char* path);

#endif
