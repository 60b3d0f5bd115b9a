// What each system gives the platform's shared code (file.cpp, dir.cpp): one implementation in
// platform/win32/, one in platform/posix/. Nothing above the platform uses these. Names are in
// the system's character set already (NameForSystem), still spelled with backslashes.
#ifndef ZIPEX_PLATFORM_SYSTEM_H
#define ZIPEX_PLATFORM_SYSTEM_H

#include <cstddef>
#include <cstdint>

#include "base/file_handle.h"
#include "base/status.h"
#include "platform/failure.h"

// Opens an existing file for reading, under the archive guard (FileOpenRead).
ZipStatus SystemOpenRead(FileHandle* handle, const char* name);
// Reads up to count bytes at the file's position; fewer only at its end. false when the system
// refuses (moved then tells nothing).
bool SystemRead(FileHandle handle, void* buffer, uint32_t count, uint32_t* moved);
// Writes count bytes; false when the system refuses, with moved the bytes written before.
bool SystemWrite(FileHandle handle, const void* buffer, uint32_t count, uint32_t* moved);
// Moves the file's position by offset from origin (FILE_ORIGIN_…); position, when given,
// receives the new one. false when the system refuses (a target before the start).
bool SystemSeek(FileHandle handle, int64_t offset, uint32_t origin, int64_t* position);
// Stamps the file; a time that cannot be set is left as it is.
void SystemStampDos(FileHandle handle, uint16_t dosDate, uint16_t dosTime);
void SystemStampUnix(FileHandle handle, int64_t modified, int64_t accessed);
void SystemClose(FileHandle handle);

// What lies at name, the name itself and not what a link there leads to. Nothing with the
// system's values of the failure set (a link on the way among them).
PathKind SystemKindAt(const char* name);
// Makes one folder; false with the system's values of the failure set.
bool SystemCreateFolder(const char* name);
// True when the system finds in one step that every part of name after the byte at start
// (its last part too with last) is a folder and none a link; false when it cannot tell so at
// once, and the parts are then looked at one by one.
bool SystemFoldersArePlain(const char* name, size_t start, bool last);

// A new file that nothing of its name preceded (a link of the name, even a dangling one, makes
// it fail), open for reading and writing, with the member's DOS attributes.
ZipStatus SystemCreateNew(FileHandle* handle, const char* path, uint8_t attributes);
// Whether the existing file at path could be written as it stands (a plain file, not
// read-only, not the archive); nothing is changed.
bool SystemMayBeReplaced(const char* path, PathKind existing);
// After a failed SystemCreateNew: the name was taken.
bool SystemNameTaken();

// Given to the systems by the shared code.
// A handle of a file just opened or created may be the value of one closed behind the file
// layer's back: the read-ahead forgets it.
void FileForgetHandle(FileHandle handle);
// Names of new files beside an existing one: "~zx" and four hex digits, ".tmp", or, where the
// path limit leaves less room, "~" and as many digits as fit. false when not even that fits.
bool FileNameBeside(const char* path, unsigned serial, char* beside);
// The serial of the next name beside a file that is tried, in turn for the whole process.
unsigned FileBesideSerial();

#endif
