// Whether an extraction would put the existing-file query to the user for a member, asked
// before the extraction starts: the tool's workers cannot ask, so the answers are gathered in
// directory order first. The path is built and judged as the member loop builds and judges it.
#include <cstring>

#include "engine/output_path.h"
#include "platform/dir.h"
#include "platform/failure.h"
#include "platform/path.h"
#include "tool/query.h"

namespace {

// A plain file, or a symbolic link (which leads to a file or nowhere) of the member's name:
// what the loop asks about. A folder, a folder link or a device in the way is reported as
// such instead, and nothing at all is simply written.
bool IsAskedAbout(PathKind kind) {
    return kind == PathKind::File || kind == PathKind::ReadOnlyFile || kind == PathKind::Link;
}

}  // namespace

bool ToolOutputIsTaken(const char* destination, const char* name, bool keepFolders,
                       const char* archivePath, char (&path)[MaxPathLength + 1]) {
    char prefix[MaxPathLength + 1] = "";
    if (destination != nullptr) {
        if (std::strlen(destination) > MaxPathLength) return false;
        PathJoin(prefix, destination, "");
    }
    char part[MaxPathLength + 1];
    if (keepFolders) {
        if (NameIsUnsafe(name) || std::strlen(name) > MaxPathLength) return false;
        PathCopy(part, name);
    } else {
        PathSplit(name, nullptr, part);
    }
    const size_t prefixLength = std::strlen(prefix);
    if (prefixLength + std::strlen(part) > MaxPathLength) return false;
    std::memcpy(path, prefix, prefixLength);
    PathCopy(path + prefixLength, part);
    if (archivePath != nullptr && PathCompare(path, archivePath) == 0) return false;
    // A link among the folders below the destination keeps the member out; a missing folder
    // means that nothing lies at the path.
    DirKnownFolders known;
    DirKnownForget(known);
    if (DirWalkFolders(path, prefixLength, false, known) != DirWalk::AllFolders) return false;
    return IsAskedAbout(PathKindAt(path));
}
