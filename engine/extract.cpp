// The extraction loop: member after member, in the session's order (central-directory order by
// default), back to the local header, then by kind: a volume label, a folder, or a file, whose
// output path, password check and output are each a file of their own; and the member's
// report. A member's outcome (bad data, bad password, skipped)
// marks that member only; every other failure ends the run after the member's end sequence.
#include "engine/extract.h"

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

namespace {

enum class MemberKind { VolumeLabel, Folder, File };

MemberKind KindOf(uint8_t attributes, const char* name) {
    if ((attributes & DOS_VOLUME_LABEL) != 0) return MemberKind::VolumeLabel;
    if (MemberIsFolder(attributes, name)) return MemberKind::Folder;
    return MemberKind::File;
}

// Reads the first bytes of the local extra field (the file is at its start) for the
// host's member-written event, the file times and the ciphers, and skips the rest.
ZipStatus ReadLocalExtra(Run& run, uint16_t extraLength) {
    run.localExtraLength = extraLength < LocalExtraKept ? extraLength : LocalExtraKept;
    ZipStatus status = FileRead(zipContext.archiveFile, run.buffers->localExtra,
                                run.localExtraLength, nullptr);
    if (status != ZS_OK) return status;
    return FileSeek(zipContext.archiveFile, extraLength - run.localExtraLength,
                    FILE_ORIGIN_CURRENT, nullptr);
}

// Seeks to the member's local header and past its name and extra field, to the member's data.
ZipStatus SeekToMemberData(Run& run, ZipEntry* entry, uint8_t* localHeader) {
    const int64_t offset = static_cast<int64_t>(entry->localOffset);
    ZipStatus status = FileSeek(zipContext.archiveFile, offset, FILE_ORIGIN_BEGIN, nullptr);
    if (status != ZS_OK) return status;
    status = FileRead(zipContext.archiveFile, localHeader, LOCAL_HEADER_SIZE, nullptr);
    if (status != ZS_OK) return status;
    run.localExtraLength = 0;
    if (run.session->host.memberWritten != nullptr || run.session->names.fileTime != nullptr ||
        run.session->ciphers.memberCipher != nullptr) {
        status = FileSeek(zipContext.archiveFile, ReadLE16(localHeader + LH_NAME_LENGTH),
                          FILE_ORIGIN_CURRENT, nullptr);
        if (status != ZS_OK) return status;
        return ReadLocalExtra(run, ReadLE16(localHeader + LH_EXTRA_LENGTH));
    }
    int64_t skip = static_cast<int64_t>(ReadLE16(localHeader + LH_NAME_LENGTH)) +
                   ReadLE16(localHeader + LH_EXTRA_LENGTH);
    return FileSeek(zipContext.archiveFile, skip, FILE_ORIGIN_CURRENT, nullptr);
}

// A volume label is never written: skipped, or a bad password.
ZipStatus HandleVolumeLabel(Run& run) {
    if (!IsEncrypted()) {
        ReasonNote(MemberReason::VolumeLabel);
        return ZS_SKIPPED;
    }
    ZipStatus outcome = CheckPassword(run);
    if (outcome != ZS_OK || PasswordsOnly(run)) return outcome;
    ReasonNote(MemberReason::VolumeLabel);
    return ZS_SKIPPED;
}

// A folder member: created when folder names are kept, then reported as finished.
ZipStatus HandleFolder(Run& run) {
    LoopBuffers* b = run.buffers;
    if (KeepFolders(run) && !run.session->output.dataOnly && !PasswordsOnly(run)) {
        if (NameIsUnsafe(MemberName())) return Skip(MemberReason::UnsafeName);
        // The folder's path is measured without the separator that may end its name.
        PathJoin(b->folder, b->output, "");
        PathSplit(b->folder, b->output, nullptr);
        if (!FitsPath(b->output)) return Skip(MemberReason::PathTooLong);
        const DirWalk walk = DirWalkFolders(b->output, run.prefixLength, true, KnownFolders(run));
        if (walk == DirWalk::Special) return Skip(LinkReason(b->output));
        bool asked = false;
        if (!PrepareFirstWrite(run, &asked)) return FolderFailed(run);
        // A folder that the walk found below the destination is there; any other is made.
        if (walk != DirWalk::AllFolders || std::strlen(b->output) <= run.prefixLength || asked) {
            if (DirCreatePath(b->output) == 0) return FolderFailed(run);
            // Looked at again once made: a link put in place meanwhile is not entered either.
            if (PathBelowHasLink(run, b->output, true)) return Skip(LinkReason(b->output));
        }
    }
    if (IsEncrypted()) {
        ZipStatus outcome = CheckPassword(run);
        if (outcome != ZS_OK || run.status != ZS_OK || PasswordsOnly(run)) return outcome;
    }
    if (KeepFolders(run)) ReportKept(run, true);
    if (ProgressReport(0) == ProgressStop || ProgressEvent(MemberEvent::Done) == ProgressStop)
        run.status = ZS_ABORTED;
    return ZS_OK;
}

// Whether a member's outcome makes the call's result: a file kept by choice does not, nor a
// volume label when the tool says so.
bool IsProblemOfTheRun(const Run& run, MemberReason reason) {
    if (reason == MemberReason::KeptByChoice) return false;
    return reason != MemberReason::VolumeLabel || !run.session->options.volumeLabelsAreNoProblem;
}

// The report of a member's outcome; a stop request ends the run. A file the tool chose to
// keep is reported skipped but is no problem of the run's.
void ReportOutcome(Run& run, ZipStatus outcome) {
    if (IsProblemOfTheRun(run, ReasonNoted())) {
        run.lastOutcome = outcome;
        run.memberOutcome = outcome;
    }
    int32_t answer = 0;
    switch (outcome) {
        case ZS_BAD_DATA: answer = ProgressEvent(MemberEvent::BadData); break;
        case ZS_BAD_PASSWORD: answer = ProgressEvent(MemberEvent::BadPassword); break;
        default: answer = ProgressEvent(MemberEvent::Skipped); break;
    }
    if (answer == ProgressStop) run.status = ZS_ABORTED;
}

void ExtractMember(Run& run, ZipEntry* entry) {
    LoopBuffers* b = run.buffers;
    ReasonReset();
    run.memberOutcome = ZS_OK;
    PathNewWayBelowDestination();
    if (PasswordsOnly(run) && (ReadLE16(EntryHeader(entry) + CD_FLAGS) & FLAG_ENCRYPTED) == 0) {
        return;
    }
    // A misplaced member (see the central-directory scan) may have no local header at all.
    if (entry->misplaced == 0) {
        run.status = SeekToMemberData(run, entry, b->header);
        if (run.status != ZS_OK) return;
        run.localTime = ReadLE16(b->header + LH_TIME);
    }
    zipContext.currentHeader = b->header;
    std::memcpy(b->header, EntryHeader(entry),
                CENTRAL_HEADER_SIZE + ReadLE16(EntryHeader(entry) + CD_NAME_LENGTH) + 1);
    zipContext.currentEntry = entry;
    BuildOutputPath(run);

    // The scan keeps only the first 280 bytes of a longer name: written under that cut name, a
    // member d/d/.../evil.exe.txt would come out as evil.exe.
    if (entry->nameCut != 0) {
        ReasonNote(MemberReason::PathTooLong);
        ReportOutcome(run, ZS_SKIPPED);
        return;
    }
    // Its data would be another member's bytes read again.
    if (entry->misplaced != 0) {
        ReasonNote(MemberReason::Overlapping);
        ReportOutcome(run, ZS_BAD_DATA);
        return;
    }
    ZipStatus outcome = ZS_OK;
    switch (KindOf(DosAttributes(), MemberName())) {
        case MemberKind::VolumeLabel: outcome = HandleVolumeLabel(run); break;
        case MemberKind::Folder: outcome = HandleFolder(run); break;
        case MemberKind::File: outcome = HandleFile(run); break;
    }
    EndCipher(run);
    if (run.status != ZS_OK || outcome == ZS_OK) return;
    ReportOutcome(run, outcome);
}

// The member after previous (null: the first) while the run goes on: the next entry of the
// list, or the one the session's order names.
ZipEntry* NextMember(Run& run, ZipEntry* previous) {
    if (run.status != ZS_OK) return nullptr;
    const EngineOrder& order = run.session->order;
    if (order.next != nullptr) {
        return order.next(order.self, zipContext.entryList, previous, run.memberOutcome);
    }
    return previous == nullptr ? zipContext.entryList : previous->next;
}

}  // namespace

ZipOptions MakeOptions(uint32_t options) {
    return ZO_REPLACE_EXISTING | ((options & 1) != 0 ? ZO_KEEP_FOLDERS : 0);
}

bool MemberIsFolder(uint8_t attributes, const char* name) {
    if ((attributes & DOS_VOLUME_LABEL) != 0) return false;
    if ((attributes & DOS_FOLDER) != 0) return true;
    return *name != '\0' && *PathLastChar(name) == '\\';
}

ZipStatus ExtractAll(const EngineSession& session, const char* destination, const char* password,
                     ZipOptions options) {
    Run run;
    run.options = options;
    run.session = &session;
    zipContext.notifyRoutine = session.host.notice;
    zipContext.notifySelf = session.host.self;
    run.buffers = static_cast<LoopBuffers*>(MemAlloc(sizeof(LoopBuffers)));
    if (run.buffers == nullptr) return ZS_NO_MEMORY;
    SetPassword(run, password);
    run.passwordGiven = password != nullptr;
    run.mayRetry = password == nullptr && session.host.passwordRetry != nullptr;
    if (!BuildPrefix(destination, run.buffers->prefix)) run.status = ZS_REFUSED;
    run.prefixLength = std::strlen(run.buffers->prefix);
    PathSelectDestination(run.buffers->prefix, session.names.spelling);
    ForgetFolders(run);
    run.knownAsOf = ProgressHostCalls();
    if (session.output.dataOnly) OutputSetSink(session.output.write, session.output.self);

    for (ZipEntry* entry = NextMember(run, nullptr); entry != nullptr;
         entry = NextMember(run, entry)) {
        ExtractMember(run, entry);
    }

    OutputSetSink(nullptr, nullptr);
    PathSelectDestination(nullptr, PathSpellingStored);
    DecodersEndCall();
    zipContext.currentHeader = nullptr;
    zipContext.currentEntry = nullptr;
    WipePassword(run);
    MemFree(run.buffers);
    return run.status != ZS_OK ? run.status : run.lastOutcome;
}
