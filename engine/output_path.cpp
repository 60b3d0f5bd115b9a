// A file member's output path: built from the destination and the name, checked (length, the
// name's safety, links on the way, its folders, the archive itself) and settled with the host
// when a file is already there.
#include "engine/output_path.h"

#include <cstring>

#include "base/alloc.h"
#include "base/progress.h"
#include "base/records.h"
#include "decoders/dispatch.h"
#include "decoders/fault.h"
#include "engine/member_output.h"
#include "engine/outcome.h"
#include "engine/password.h"
#include "engine/run.h"
#include "engine/scan.h"
#include "engine/session.h"
#include "platform/dir.h"
#include "platform/failure.h"
#include "platform/file.h"
#include "platform/path.h"
#include "stream/crypt.h"
#include "stream/input.h"
#include "stream/output.h"

bool BuildPrefix(const char* destination, char* prefix) {
    prefix[0] = '\0';
    if (destination == nullptr) return true;
    if (std::strlen(destination) > MaxPathLength) return false;
    PathJoin(prefix, destination, "");
    return FitsPath(prefix);
}

void BuildOutputPath(Run& run) {
    LoopBuffers* b = run.buffers;
    if (KeepFolders(run))
        PathCopy(b->name, MemberName());
    else
        PathSplit(MemberName(), nullptr, b->name);
    const size_t prefixLength = std::strlen(b->prefix);
    std::memcpy(b->output, b->prefix, prefixLength);
    PathCopy(b->output + prefixLength, b->name);
}

namespace {

// Creates the folders above a file's output path when folder names are kept; folders tells
// what the walk over them found, and made whether anything was asked of the system. A folder
// part that ends with a colon is a drive, which exists or cannot be made. Folders that the walk
// found are there; the destination itself (the folder of a name without folders) is made like
// any folder unless the run has made or found it already.
bool CreateOutputFolders(Run& run, DirWalk folders, bool* made) {
    LoopBuffers* b = run.buffers;
    *made = false;
    PathSplit(b->output, b->folder, nullptr);
    if (b->folder[0] == '\0' || *PathLastChar(b->folder) == ':') return true;
    const bool destination = std::strlen(b->folder) < run.prefixLength;
    CheckFolderKnowledge(run);
    if (destination ? run.destinationKnown : folders == DirWalk::AllFolders) return true;
    *made = true;
    if (DirCreatePath(b->folder) == 0) return false;
    if (destination) run.destinationKnown = true;
    return true;
}

// The member's own name, of the kind given, is a symbolic link that leads to a file or nowhere,
// and no folder on the way is a link. The existing-file question may then have the link replaced,
// as an existing file is: the link itself goes, never what it leads to.
bool IsReplaceableLink(Run& run, PathKind kind) {
    if (kind != PathKind::Link) return false;
    // The folders between the destination and the name, when there are any.
    PathSplit(run.buffers->output, run.buffers->folder, nullptr);
    if (std::strlen(run.buffers->folder) <= run.prefixLength) return true;
    return !PathBelowHasLink(run, run.buffers->folder, true);
}

}  // namespace

bool NameIsReplaceableLink(Run& run) {
    return run.session->host.existingFile != nullptr &&
           IsReplaceableLink(run, run.outputKind);
}

ZipStatus PrepareOutput(Run& run, const char* name, bool makeFolders) {
    LoopBuffers* b = run.buffers;
    if (!FitsPath(b->output)) return Skip(MemberReason::PathTooLong);
    // The member's own name may be a link, also without folder names. The tool may be asked
    // about one that leads to a file (see ResolveExisting); every other is refused.
    DirWalk folders = DirWalk::AllFolders;
    if (makeFolders && NameIsUnsafe(name)) return Skip(MemberReason::UnsafeName);
    if (OutputHasLink(run, &folders) && !NameIsReplaceableLink(run)) {
        return Skip(LinkReason(b->output));
    }
    bool changed = false;
    if (makeFolders) {
        bool asked = false;
        bool made = false;
        if (!PrepareFirstWrite(run, &asked) || !CreateOutputFolders(run, folders, &made)) {
            return FolderFailed(run);
        }
        changed = asked || made;
    }
    // Looked at again where folders were made: a link put in place meanwhile is not entered.
    if (changed && OutputHasLink(run, &folders) && !NameIsReplaceableLink(run)) {
        return Skip(LinkReason(b->output));
    }
    // The archive is never written over: compared as the strings stand; a path spelled
    // differently is caught by the archive's open handle, which denies write sharing.
    if (PathCompare(b->output, zipContext.archivePath) == 0) {
        return Skip(MemberReason::IsTheArchive);
    }
    // The destination itself may be made only now.
    bool asked = false;
    if (!PrepareFirstWrite(run, &asked)) {
        return FolderFailed(run);
    } else if (asked) {
        run.outputKind = PathKindAt(b->output);
    }
    return ZS_OK;
}

namespace {

bool IsPlainFile(PathKind kind) { return kind == PathKind::File || kind == PathKind::ReadOnlyFile; }

// A name the host chose instead: below the destination, with slashes taken as separators.
void TakeNewName(Run& run, const char* newName) {
    LoopBuffers* b = run.buffers;
    PathCopy(b->name, newName);
    SlashesToBackslashes(b->name);
    const size_t prefixLength = std::strlen(b->prefix);
    std::memcpy(b->output, b->prefix, prefixLength);
    PathCopy(b->output + prefixLength, b->name);
}

// The host's answer to the existing-file question; a rename without a name keeps the file.
ReplaceAnswer AskExistingFile(Run& run, char* newName, size_t size) {
    newName[0] = '\0';
    const EngineHost& host = run.session->host;
    ReplaceAnswer answer = host.existingFile(host.self, run.buffers->output, newName, size);
    newName[size - 1] = '\0';
    if (answer == ReplaceAnswer::Rename && newName[0] == '\0') return ReplaceAnswer::Keep;
    return answer;
}

}  // namespace

ZipStatus ResolveExisting(Run& run, bool special) {
    char newName[MaxPathLength + 1];
    for (;;) {
        if (run.session->host.existingFile == nullptr) return ZS_OK;
        const PathKind kind = run.outputKind;
        const bool link = IsReplaceableLink(run, kind);
        if (!link && !IsPlainFile(kind)) return ZS_OK;
        switch (AskExistingFile(run, newName, sizeof newName)) {
            case ReplaceAnswer::Replace:
                // A link is removed first: the new file is then made where the link was. An
                // output that is not a file takes the link's place in one step instead.
                if (link && !special && FileDelete(run.buffers->output) != ZS_OK) {
                    return Skip(MemberReason::LinkInTheWay);
                }
                // Looked at again: the question may have waited long for its answer.
                run.outputKind = PathKindAt(run.buffers->output);
                return ZS_OK;
            case ReplaceAnswer::Keep: return Skip(MemberReason::KeptByChoice);
            case ReplaceAnswer::Rename: break;
        }
        TakeNewName(run, newName);
        ZipStatus outcome = PrepareOutput(run, run.buffers->name, true);
        if (outcome != ZS_OK || run.status != ZS_OK) return outcome;
    }
}

namespace {

// The system refused to make the file: a folder on the way had become a link (nothing lies
// at the path then, as far as the platform will look), or the system's own reason.
void NoteSystemCreateFailure(const SystemFailure& failure) {
    if (SystemFailureIsLinkOnTheWay(failure)) ReasonNote(MemberReason::LinkInTheWay);
    else ReasonNoteSystem(MemberReason::CreateFailed, failure);
}

}  // namespace

void NoteCreateFailure(const char* path, const SystemFailure& failure) {
    switch (PathKindAt(path)) {
        case PathKind::Device: ReasonNote(MemberReason::Device); break;
        case PathKind::Link:
        case PathKind::FolderLink: ReasonNote(MemberReason::LinkInTheWay); break;
        case PathKind::Folder: ReasonNote(MemberReason::NotAFile); break;
        case PathKind::ReadOnlyFile: ReasonNote(MemberReason::ReadOnly); break;
        case PathKind::Nothing:
        case PathKind::File: NoteSystemCreateFailure(failure); break;
    }
}

bool NameIsUnsafe(const char* name) {
    if (name[0] == '\\') return true;
    const char* component = name;
    for (const char* p = name;; p = PathNextChar(p)) {
        if (*p == ':') return true;
        if (*p == '\\' || *p == '\0') {
            if (p - component == 2 && component[0] == '.' && component[1] == '.') return true;
            if (*p == '\0') return false;
            component = p + 1;
        }
    }
}
