// A file member's output path: built from the destination and the name, checked (length, the
// name's safety, links on the way, its folders, the archive itself) and settled with the host
// when a file is already there.
#ifndef ZIPEX_ENGINE_OUTPUT_PATH_H
#define ZIPEX_ENGINE_OUTPUT_PATH_H

#include <cstddef>
#include <cstdint>

#include "base/context.h"
#include "base/status.h"
#include "engine/outcome.h"
#include "engine/run.h"
#include "engine/session.h"
#include "platform/dir.h"
#include "platform/failure.h"
#include "platform/path.h"

// With folder names kept: a name that starts with a backslash, holds a colon, or has a
// component of exactly two dots would leave the destination.
bool NameIsUnsafe(const char* name);

// The destination with a backslash added unless it ends with one; null gives paths relative
// to the current folder. A prefix longer than MaxPathLength is refused.
bool BuildPrefix(const char* destination, char* prefix);

// Name buffer and output path: the whole name with folders kept, else only its name part.
void BuildOutputPath(Run& run);

// The same with the host's existing-file question, for what lies at the output path.
bool NameIsReplaceableLink(Run& run);

// The checks of an output path before anything is created there: its length, the name's
// safety (name is the stored name, or the one the tool chose, below the destination), links
// on the way, its folders, and the archive itself. What lies at the path is in
// outputKind afterwards. Returns the member's outcome; a folder that cannot be made goes
// into the run status.
ZipStatus PrepareOutput(Run& run, const char* name, bool makeFolders);

// The host's existing-file question, asked while a file, or a symbolic link that leads to a file or
// nowhere, exists at the output path. Returns the member's outcome: ZS_OK to go on (replacing,
// or under a new name that passed every check). special: the member's output is not a file.
ZipStatus ResolveExisting(Run& run, bool special);

// Why the output file could not be made, from what lies at its path; failure holds the
// system's values of the attempt.
void NoteCreateFailure(const char* path, const SystemFailure& failure);

#endif
