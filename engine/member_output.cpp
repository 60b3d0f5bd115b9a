// A file member's output: decoded into its new file, the session's data output, or an output
// made from its data, compared with its CRC-32, and put in place only when it turned out good.
#include "engine/member_output.h"

#include <cstring>

#include "base/alloc.h"
#include "base/progress.h"
#include "base/records.h"
#include "decoders/dispatch.h"
#include "decoders/fault.h"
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

// The good member's new file takes the existing file's place; a read-only one loses its
// attribute only now (see CreateOutputFile).
ZipStatus ReplaceExisting(const Run& run) {
    const LoopBuffers* b = run.buffers;
    if (run.overReadOnly) return FileReplaceReadOnly(b->created, b->output);
    return FileReplace(b->created, b->output);
}

// Only a member that ended well takes the place of an existing file; a skipped one (a method
// without a decoder) leaves it as it was. A file that cannot be replaced after all (taken or
// made read-only meanwhile) makes the member skipped. Returns the member's outcome.
ZipStatus PutInPlace(Run& run, ZipStatus outcome) {
    LoopBuffers* b = run.buffers;
    if (std::strcmp(b->created, b->output) == 0) return outcome;
    if (outcome == ZS_OK && ReplaceExisting(run) == ZS_OK) return outcome;
    if (outcome == ZS_OK) {
        const SystemFailure failure = SystemFailureNow();
        if (SystemFailureIsLinkOnTheWay(failure)) ReasonNote(MemberReason::LinkInTheWay);
        else ReasonNoteSystem(MemberReason::ReplaceFailed, failure);
    }
    FileDelete(b->created);
    return ZS_SKIPPED;
}

// The reason of a decoding that ended the member or the run. failure holds the system's values
// taken right after the decoder.
void NoteDecodeFailure(ZipStatus status, const SystemFailure& failure) {
    switch (status) {
        case ZS_BAD_DATA: ReasonNoteDecoderFault(DecoderFaultNoted()); break;
        case ZS_WRITE_FAILED: ReasonNoteSystem(MemberReason::WriteFailed, failure); break;
        case ZS_READ_FAILED: ReasonNoteSystem(MemberReason::ReadFailed, failure); break;
        default: break;
    }
}

// Stamps and closes the member's output file: with the times the session's names give, else
// with the member's DOS date and time.
ZipStatus CloseOutputFile(const Run& run) {
    int64_t modified = 0;
    int64_t accessed = 0;
    const EngineNames& names = run.session->names;
    if (names.fileTime != nullptr &&
        names.fileTime(names.self, MemberFields(run, false), &modified, &accessed)) {
        return FileCloseWithUnixTime(zipContext.outputFile, modified, accessed);
    }
    return FileCloseWithTime(zipContext.outputFile, ReadLE16(Header() + CD_DATE),
                             ReadLE16(Header() + CD_TIME));
}

// Decodes the member into the output (the open file, or the sink) and compares the CRC-32.
// Returns the member's outcome: ZS_OK, ZS_BAD_DATA, or ZS_SKIPPED for a method without a
// decoder; a failure that ends the run goes into the run status. A method without a decoder
// leaves no data, whose CRC-32 is 0: a plain member is skipped only when the stored CRC-32
// says it is empty too, and is bad data otherwise; an encrypted one a cipher took over is bad
// data either way.
ZipStatus DecodeAndCheck(Run& run, bool toFile) {
    zipContext.crc = 0xFFFFFFFF;
    for (TreeNode*& tree : zipContext.trees) tree = nullptr;
    const uint16_t method = DataMethod(run);
    InputSetDecrypt(run.cipher.decrypt, run.cipher.self);
    const bool decoded = DecodeMember(method, &run.status);
    InputSetDecrypt(nullptr, nullptr);
    if (decoded) AuthenticateMember(run);
    NoteDecodeFailure(run.status, SystemFailureNow());
    if (!decoded) ReasonNote(MemberReason::NoDecoder);
    if (toFile) {
        ZipStatus closed = CloseOutputFile(run);
        zipContext.outputFile = FileNoHandle();
        if (run.status == ZS_OK) run.status = closed;
    }
    const bool crcStored = !CipherTaken(run) || run.cipher.crcStored;
    if (run.status == ZS_OK && crcStored && ~zipContext.crc != StoredCrc()) {
        if (decoded) ReasonNoteCrc(StoredCrc(), ~zipContext.crc);
        return ZS_BAD_DATA;
    }
    if (run.status == ZS_BAD_DATA) {
        run.status = ZS_OK;
        return ZS_BAD_DATA;
    }
    // A member a cipher took over is kept only once its trailer proved the data whole, which
    // never happens without a decoder: a stored CRC-32 of 0 does not make it an empty member.
    if (!decoded && CipherTaken(run)) return ZS_BAD_DATA;
    return decoded ? ZS_OK : ZS_SKIPPED;
}

// Decodes the member into its open output file, which is stamped and closed, and deletes the
// output after any failure: only the file that was created for the member, never one that was
// there before. Returns the member's outcome.
ZipStatus DecodeIntoFile(Run& run) {
    ZipStatus outcome = DecodeAndCheck(run, true);
    if (run.status != ZS_OK || outcome == ZS_BAD_DATA) {
        FileDelete(run.buffers->created);
        return outcome;
    }
    return PutInPlace(run, outcome);
}

void LoadMemberSizes() {
    zipContext.uncompressedSize = zipContext.currentEntry->uncompressedSize;
    zipContext.compressedSize = zipContext.currentEntry->compressedSize;
    zipContext.flags = ReadLE16(Header() + CD_FLAGS);
}

// The end of a member whose data were decoded: done, or failed in a way that ends the run.
void ReportMemberDone(Run& run) {
    NoteRunStopped(run.status != ZS_OK);
    if (ProgressEvent(MemberEvent::Done) == ProgressStop) run.status = ZS_ABORTED;
    NoteRunStopped(false);
}

// A file member whose data all go to the session's output: no output path is made, so none of
// the rules about paths applies, and a hidden member is decoded like any other.
ZipStatus HandleFileToSink(Run& run) {
    LoadMemberSizes();
    if (IsEncrypted()) {
        ZipStatus outcome = CheckPassword(run);
        if (outcome != ZS_OK || run.status != ZS_OK || PasswordsOnly(run)) return outcome;
    }
    ZipStatus outcome = DecodeAndCheck(run, false);
    if (outcome == ZS_OK) ReportMemberDone(run);
    return outcome;
}

// What lies at the path of an output that is not a file must be what a file's output could
// replace: nothing, a link the existing-file question let go (see ResolveExisting), or what
// FileCreateOutput accepts. That is asked of it, and the file it made is deleted at once, so
// that read-only files, folders, devices and the archive held open are refused as for a file.
// Returns the member's outcome.
ZipStatus AdmitSpecialOutput(Run& run) {
    LoopBuffers* b = run.buffers;
    if (run.outputKind == PathKind::Nothing) return ZS_OK;
    if (NameIsReplaceableLink(run)) return ZS_OK;
    const bool replace = (run.options & ZO_REPLACE_EXISTING) != 0;
    FileHandle probe = FileNoHandle();
    if (FileCreateOutputOver(&probe, b->output, DosAttributes(), replace, run.outputKind,
                             b->created) != ZS_OK) {
        NoteCreateFailure(b->output, SystemFailureNow());
        return ZS_SKIPPED;
    }
    FileClose(probe);
    FileDelete(b->created);
    return ZS_OK;
}

// Decodes the member's data into the session's output and compares the CRC-32, as for a file.
// Returns the member's outcome; a failure that ends the run goes into the run status.
ZipStatus DecodeSpecialData(Run& run) {
    // For this member only: the run's data do not all go there, or it would not have come here.
    const EngineOutput& output = run.session->output;
    OutputSetSink(output.write, output.self);
    const ZipStatus outcome = DecodeAndCheck(run, false);
    OutputSetSink(nullptr, nullptr);
    return outcome;
}

// The session's output puts the output in place; false, with its reason noted, when it could
// not. What the run knew of folders may no longer hold once something else than a file is
// there.
bool MakeSpecialOutput(Run& run) {
    const EngineOutput& output = run.session->output;
    const MemberOutcome made = output.make(output.self, run.buffers->output);
    ForgetFolders(run);
    if (made.reason == MemberReason::None) return true;
    ReasonNoteOutcome(made);
    return false;
}

// A member whose output the tool makes (a symbolic link on Unix). Nothing at its output path
// is touched before its data turned out good; the tool then puts the output in place or
// gives the reason it could not. Returns the member's outcome.
ZipStatus HandleSpecialOutput(Run& run) {
    ZipStatus outcome = AdmitSpecialOutput(run);
    if (outcome == ZS_OK) outcome = DecodeSpecialData(run);
    if (outcome != ZS_OK) return outcome;
    if (run.status == ZS_OK) {
        if (!MakeSpecialOutput(run)) return ZS_SKIPPED;
        ReportKept(run, false);
    }
    ReportMemberDone(run);
    return ZS_OK;
}

// Whether the member's output is made from its data rather than a file.
bool IsMadeFromData(const Run& run) {
    const EngineOutput& output = run.session->output;
    if (output.madeFromData == nullptr) return false;
    return output.madeFromData(output.self, Header()[VersionMadeByHigh],
                               ReadLE32(Header() + CD_EXTERNAL_ATTRIBUTES));
}

// The member's output file, over a read-only file as well when the tool has those replaced.
ZipStatus CreateOutputFile(Run& run) {
    LoopBuffers* b = run.buffers;
    const bool replace = (run.options & ZO_REPLACE_EXISTING) != 0;
    run.overReadOnly = replace && run.session->options.replaceReadOnly &&
                       run.outputKind == PathKind::ReadOnlyFile;
    if (run.overReadOnly) {
        return FileCreateOutputOverReadOnly(&zipContext.outputFile, b->output, DosAttributes(),
                                            run.outputKind, b->created);
    }
    return FileCreateOutputOver(&zipContext.outputFile, b->output, DosAttributes(), replace,
                                run.outputKind, b->created);
}

}  // namespace

ZipStatus HandleFile(Run& run) {
    LoopBuffers* b = run.buffers;
    if (run.session->output.dataOnly) return HandleFileToSink(run);
    // Hidden members are never written, unless the tool has them written, and an existing file
    // of the name is left alone.
    if ((DosAttributes() & DOS_HIDDEN) != 0 && !run.session->options.extractHidden) {
        return Skip(MemberReason::Hidden);
    }
    LoadMemberSizes();
    if (IsEncrypted()) {
        ZipStatus outcome = CheckPassword(run);
        if (outcome != ZS_OK) return outcome;
        // A header that cannot be read ends the run here: the member's data cannot be read
        // either.
        if (run.status != ZS_OK || PasswordsOnly(run)) return ZS_OK;
    }
    // Asked before the existing-file question, which treats a link in the way differently for
    // it.
    const bool special = IsMadeFromData(run);
    ZipStatus prepared = PrepareOutput(run, MemberName(), KeepFolders(run));
    if (prepared == ZS_OK && run.status == ZS_OK) prepared = ResolveExisting(run, special);
    if (prepared != ZS_OK || run.status != ZS_OK) return prepared;
    // An empty name's output path is the destination folder itself, which no file can take
    // the place of: skipped there as any folder in the way would be, for its own reason.
    if (b->name[0] == '\0') return Skip(MemberReason::EmptyName);
    if (special) return HandleSpecialOutput(run);
    if (CreateOutputFile(run) != ZS_OK) {
        NoteCreateFailure(b->output, SystemFailureNow());
        zipContext.outputFile = FileNoHandle();
        return ZS_SKIPPED;
    }
    const EngineHost& host = run.session->host;
    if (host.outputCreated != nullptr) host.outputCreated(host.self, b->created);
    ZipStatus outcome = DecodeIntoFile(run);
    if (outcome != ZS_OK) return outcome;
    if (run.status == ZS_OK) ReportKept(run, false);
    ReportMemberDone(run);
    return outcome;
}
