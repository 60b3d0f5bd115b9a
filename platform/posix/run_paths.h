// The Linux platform's view of the run under way: how its paths reach the system (its spelling)
// and where they lie (beneath a descriptor of its destination), and the archive guard's record
// of the files open for reading.
#ifndef ZIPEX_PLATFORM_POSIX_RUN_PATHS_H
#define ZIPEX_PLATFORM_POSIX_RUN_PATHS_H

#include <sys/stat.h>

#include "platform/posix/beneath.h"

// Where a path's last part lies, beneath the run's destination when the path is below it.
struct PosixPlace {
    char path[PATH_MAX];  // the system's spelling
    BeneathPlace at;
};

// The place of a name in the engine's spelling (already NameForSystem'd). False with errno set
// when it cannot be reached: ELOOP for a link on the way below the destination (see
// BeneathPlaceOf), ENAMETOOLONG when it does not fit.
bool PosixPlaceOf(const char* name, PosixPlace* place);
// Closes what the place opened; errno stays as it was.
void PosixPlaceRelease(PosixPlace* place);

// The archive guard: files the file layer holds open (the archive read, an output written), by
// device and inode. None of them is written over, replaced, renamed or deleted meanwhile.
void PosixGuardAdd(int fd, const struct stat& info);
void PosixGuardRemove(int fd);
bool PosixGuardHolds(const struct stat& info);

#endif
