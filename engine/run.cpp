// The state of one extraction run: its working buffers, what it knows of the folders below the
// destination, and the steps every kind of member shares (links on the way, the first write,
// the report of a member kept).
#include "engine/run.h"

#include <cstring>

#include "base/alloc.h"
#include "base/progress.h"
#include "base/records.h"
#include "decoders/dispatch.h"
#include "decoders/fault.h"
#include "engine/member_output.h"
#include "engine/outcome.h"
#include "engine/output_path.h"
#include "engine/password.h"
#include "engine/scan.h"
#include "engine/session.h"
#include "platform/dir.h"
#include "platform/failure.h"
#include "platform/file.h"
#include "platform/path.h"
#include "stream/crypt.h"
#include "stream/input.h"
#include "stream/output.h"

void ForgetFolders(Run& run) {
    DirKnownForget(run.buffers->known);
    run.destinationKnown = false;
    PathDestinationMayHaveChanged();
}

void CheckFolderKnowledge(Run& run) {
    const uint32_t calls = ProgressHostCalls();
    if (calls != run.knownAsOf && !run.session->options.foldersTrusted) ForgetFolders(run);
    run.knownAsOf = calls;
}

DirKnownFolders& KnownFolders(Run& run) {
    CheckFolderKnowledge(run);
    return run.buffers->known;
}

bool PathBelowHasLink(Run& run, const char* path, bool last) {
    return DirWalkFolders(path, run.prefixLength, last, KnownFolders(run)) == DirWalk::Special;
}

bool OutputHasLink(Run& run, DirWalk* folders) {
    const char* path = run.buffers->output;
    *folders = DirWalkFolders(path, run.prefixLength, false, KnownFolders(run));
    run.outputKind = PathKind::Nothing;
    if (*folders == DirWalk::Special) return true;
    if (*folders == DirWalk::Missing) return false;
    run.outputKind = PathKindAt(path);
    // A folder on the way became a link after the walk last looked at it: the platform
    // refuses to go through it.
    if (run.outputKind == PathKind::Nothing &&
        SystemFailureIsLinkOnTheWay(SystemFailureNow())) {
        return true;
    }
    return std::strlen(path) > run.prefixLength && PathKindIsSpecial(run.outputKind);
}

ZipStatus Skip(MemberReason reason) {
    ReasonNote(reason);
    return ZS_SKIPPED;
}

MemberReason LinkReason(const char* path) {
    return PathKindAt(path) == PathKind::Device ? MemberReason::Device
                                                : MemberReason::LinkInTheWay;
}

bool PrepareFirstWrite(Run& run, bool* asked) {
    const EngineHost& host = run.session->host;
    const bool ask = host.beforeFirstWrite != nullptr && !run.firstWriteAgreed;
    if (asked != nullptr) *asked = ask;
    if (!ask) return true;
    run.firstWriteAgreed = host.beforeFirstWrite(host.self);
    if (!run.firstWriteAgreed) {
        run.firstWriteRefused = true;
        run.firstWriteFailure = SystemFailureNow();
    }
    return run.firstWriteAgreed;
}

MemberWritten MemberFields(const Run& run, bool folder) {
    MemberWritten member = {};
    member.path = run.buffers->output;
    member.folder = folder;
    member.madeBy = Header()[VersionMadeByHigh];
    member.externalAttributes = ReadLE32(Header() + CD_EXTERNAL_ATTRIBUTES);
    member.dosDate = ReadLE16(Header() + CD_DATE);
    member.dosTime = ReadLE16(Header() + CD_TIME);
    member.localExtra = run.buffers->localExtra;
    member.localExtraLength = run.localExtraLength;
    return member;
}

void ReportKept(const Run& run, bool folder) {
    const EngineHost& host = run.session->host;
    if (host.memberWritten == nullptr) return;
    host.memberWritten(host.self, MemberFields(run, folder));
}

ZipStatus FolderFailed(Run& run) {
    if (!run.firstWriteRefused && SystemFailureIsLinkOnTheWay(DirLastCreateFailure())) {
        return Skip(MemberReason::LinkInTheWay);
    }
    ReasonNoteSystem(MemberReason::FolderFailed,
                     run.firstWriteRefused ? run.firstWriteFailure : DirLastCreateFailure());
    run.status = ZS_DIR_FAILED;
    return ZS_OK;
}
