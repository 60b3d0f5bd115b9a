// The Linux side of paths: byte-for-byte comparison, and a run's paths resolved beneath its
// destination, with the archive guard's record of the files the layer holds open.
#include "platform/path.h"

#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <cerrno>
#include <cstring>

#include "platform/posix/run_paths.h"

namespace {

// The run under way: its destination, below which every path is resolved beneath a
// descriptor, and how its names are spelled.
BeneathRoot runDestination;
PathSpelling runSpelling = PathSpellingStored;

constexpr int GuardSlots = 16;
struct GuardedFile {
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
};
GuardedFile guarded[GuardSlots];

}  // namespace

int PathCompare(const char* a, const char* b) { return std::strcmp(a, b); }

void PathSelectDestination(const char* prefix, PathSpelling spelling) {
    char name[MaxPathLength + 1];
    char path[PATH_MAX];
    const bool named = prefix != nullptr && NameForSystem(name, prefix) &&
                       PathForLinux(spelling, name, path, sizeof path);
    runSpelling = prefix != nullptr ? spelling : PathSpellingStored;
    BeneathRootName(&runDestination, named ? path : nullptr);
}

void PathDestinationMayHaveChanged() { BeneathRootRefresh(&runDestination); }

void PathNewWayBelowDestination() { BeneathRootForgetHeld(&runDestination); }

bool PosixPlaceOf(const char* name, PosixPlace* place) {
    place->at.opened = -1;
    place->at.borrowed = nullptr;
    if (!PathForLinux(runSpelling, name, place->path, sizeof place->path)) {
        errno = ENAMETOOLONG;
        return false;
    }
    return BeneathPlaceOf(&runDestination, place->path, &place->at);
}

void PosixPlaceRelease(PosixPlace* place) {
    const int failure = errno;
    BeneathPlaceRelease(&place->at);
    errno = failure;
}

// A full table leaves a file unguarded: the layer never holds more files open than slots (the
// archive, the tool's second look at it, one output).
void PosixGuardAdd(int fd, const struct stat& info) {
    for (GuardedFile& slot : guarded) {
        if (slot.fd >= 0) continue;
        slot = {fd, info.st_dev, info.st_ino};
        return;
    }
}

void PosixGuardRemove(int fd) {
    for (GuardedFile& slot : guarded) {
        if (slot.fd == fd) slot = GuardedFile{};
    }
}

bool PosixGuardHolds(const struct stat& info) {
    return std::any_of(std::begin(guarded), std::end(guarded), [&](const GuardedFile& slot) {
        return slot.fd >= 0 && slot.device == info.st_dev && slot.inode == info.st_ino;
    });
}
