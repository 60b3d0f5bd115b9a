// The file of a member whose extraction never ended: the process that wrote it was killed
// between creating it and putting it in place, so nobody else deletes it.
#include "platform/failure.h"
#include "platform/file.h"
#include "tool/query.h"

ToolLeftOutput ToolRemoveLeftOutput(const char* created) {
    // Only a plain file can be what the extraction made: whatever else lies there now (a
    // folder or a link someone put in its place) is not the extraction's to delete.
    const PathKind kind = PathKindAt(created);
    if (kind != PathKind::File && kind != PathKind::ReadOnlyFile) {
        return ToolLeftOutput::NothingThere;
    }
    return FileDelete(created) == ZS_OK ? ToolLeftOutput::Removed : ToolLeftOutput::NotRemoved;
}
