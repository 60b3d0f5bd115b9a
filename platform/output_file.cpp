// The file a member's data go into, shared by the systems: a new file where nothing lies at the
// output path, else a new one beside the existing file, which takes its place only once the
// member has turned out good (FileReplace), so that a bad member never costs that file.
#include "platform/file.h"
#include "platform/path.h"
#include "platform/system.h"

namespace {

// Names beside a file are tried in turn until one is free; a failure other than a taken name
// ends the search.
constexpr int BesideAttempts = 64;

ZipStatus FileCreateBeside(FileHandle* handle, const char* path, uint8_t attributes,
                           char* created) {
    for (int attempt = 0; attempt < BesideAttempts; ++attempt) {
        if (!FileNameBeside(path, FileBesideSerial(), created)) break;
        if (SystemCreateNew(handle, created, attributes) == ZS_OK) return ZS_OK;
        if (!SystemNameTaken()) break;
    }
    *handle = FileNoHandle();
    PathCopy(created, path);
    return ZS_OPEN_FAILED;
}
}  // namespace

ZipStatus FileCreateOutput(FileHandle* handle, const char* path, uint8_t attributes,
                           bool replace, char* created) {
    return FileCreateOutputOver(handle, path, attributes, replace, PathKindAt(path), created);
}

ZipStatus FileCreateOutputOver(FileHandle* handle, const char* path, uint8_t attributes,
                               bool replace, PathKind existing, char* created) {
    *handle = FileNoHandle();
    PathCopy(created, path);
    if (existing == PathKind::Nothing) return SystemCreateNew(handle, path, attributes);
    if (!replace || !SystemMayBeReplaced(path, existing)) return ZS_OPEN_FAILED;
    return FileCreateBeside(handle, path, attributes, created);
}

ZipStatus FileCreateOutputOverReadOnly(FileHandle* handle, const char* path, uint8_t attributes,
                                       PathKind existing, char* created) {
    if (existing != PathKind::ReadOnlyFile) {
        return FileCreateOutputOver(handle, path, attributes, true, existing, created);
    }
    *handle = FileNoHandle();
    return FileCreateBeside(handle, path, attributes, created);
}
