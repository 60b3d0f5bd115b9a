// Descriptors of the Linux file layer: a handle is a descriptor.
#ifndef ZIPEX_PLATFORM_POSIX_DESCRIPTORS_H
#define ZIPEX_PLATFORM_POSIX_DESCRIPTORS_H

#include <sys/stat.h>

#include "base/file_handle.h"
#include "base/status.h"

int PosixFdOf(FileHandle handle);
FileHandle PosixHandleOf(int fd);
// Closes a descriptor that is refused, with errno as the refusal sets it: ZS_OPEN_FAILED.
ZipStatus PosixRefuse(int fd, int error);
// Devices refused: ZS_OK with info filled for a regular file; anything else is closed and
// refused with the errno the system gives for such a use of it.
ZipStatus PosixKeepRegularFile(int fd, struct stat* info);
// Opens name (the engine's spelling) with flags beneath the run's destination, never blocking
// on a named pipe; -1 with errno set. A name ending in a separator is refused, as Win32 does.
int PosixOpenAt(const char* name, int flags, mode_t mode);

#endif
