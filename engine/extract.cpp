// The extraction loop: member after member, in central-directory order, back to the local
// header, output path, folders, password check, output file, decoder, time stamp, CRC-32
// comparison, and the member's report. A member's outcome (bad data, bad password, skipped)
// marks that member only; every other failure ends the run after the member's end sequence.
#include "engine/extract.h"

#include <cstring>

#include "base/alloc.h"
#include "base/progress.h"
#include "base/records.h"
#include "decoders/dispatch.h"
#include "decoders/fault.h"
#include "engine/outcome.h"
#include "engine/scan.h"
#include "engine/session.h"
#include "platform/dir.h"
#include "platform/failure.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/win32.h"
#include "stream/crypt.h"
#include "stream/input.h"
#include "stream/output.h"

namespace {

// Room for any join of two paths of MaxPathLength bytes and a separator, so that building a
// path can never overrun; a result longer than MaxPathLength is refused before it is used.
constexpr size_t PathBufferSize = 2 * MaxPathLength + 2;

// The working buffers of one call, allocated together.
struct LoopBuffers {
    uint8_t header[CENTRAL_HEADER_SIZE + MaxPathLength + 1];
    char name[PathBufferSize];
    char folder[PathBufferSize];
    char prefix[PathBufferSize];
    char output[PathBufferSize];
    char created[MaxPathLength + 1];  // the file the member's data go into (see FileCreateOutput)
    DirKnownFolders known;            // see Run::knownAsOf
};

enum class MemberKind { VolumeLabel, Folder, File };

struct Run {
    ZipStatus status = ZS_OK;       // any value but ZS_OK ends the loop after this member
    ZipStatus lastOutcome = ZS_OK;  // the outcome of the latest member that had one
    ZipStatus memberOutcome = ZS_OK;  // the current member's share of the call's result
    ZipOptions options = 0;
    const EngineSession* session = nullptr;
    bool passwordTooLong = false;   // encrypted members are then skipped
    uint16_t localTime = 0;         // the DOS time in the member's local header
    bool mayRetry = false;          // no password given: the retry hook may supply one
    bool havePassword = false;      // one was given or typed (it may be empty)
    bool passwordGiven = false;     // by the caller of ZIP_Decompress
    bool firstWriteAgreed = false;  // the before-first-write hook has agreed in this run
    bool overReadOnly = false;      // the member's new file replaces a read-only one
    // The before-first-write hook refused, with the system's values as it left them (the
    // reason it could not make the destination).
    bool firstWriteRefused = false;
    SystemFailure firstWriteFailure = {0, 0};
    uint16_t localExtraLength = 0;  // bytes of the local extra field kept for the hook
    size_t prefixLength = 0;        // what lies below the destination starts here
    // What lies at the output path (FileAttributesOfPath), as the checks of the path last
    // looked: each later step of the member takes it from here rather than asking again.
    uint32_t outputAttributes = INVALID_FILE_ATTRIBUTES;
    // The folders below the destination that the run has made or found to be folders (the
    // buffers' known folders), and whether it made or found the destination itself, hold as
    // of this count of the host's callbacks (ProgressHostCalls): a host may change anything
    // from its callback.
    uint32_t knownAsOf = 0;
    bool destinationKnown = false;
    // The cipher hook's, for a member it took over (see CipherTaken); all null otherwise.
    MemberCipher cipher = {};
    LoopBuffers* buffers = nullptr;
};

// The high byte of the central header's "version made by": the system that made the member.
constexpr uint32_t VersionMadeByHigh = 5;

// The start of the member's local extra field, read only for the member-written hook.
uint8_t localExtra[LocalExtraKept];

bool KeepFolders(const Run& run) { return (run.options & ZO_KEEP_FOLDERS) != 0; }

bool FitsPath(const char* path) { return std::strlen(path) <= MaxPathLength; }

uint8_t* Header() { return zipContext.currentHeader; }
uint8_t DosAttributes() { return Header()[CD_EXTERNAL_ATTRIBUTES]; }
uint32_t StoredCrc() { return ReadLE32(Header() + CD_CRC); }
bool IsEncrypted() { return (ReadLE16(Header() + CD_FLAGS) & FLAG_ENCRYPTED) != 0; }
const char* MemberName() { return reinterpret_cast<const char*>(Header() + CENTRAL_HEADER_SIZE); }

MemberKind KindOf(uint8_t attributes, const char* name) {
    if ((attributes & DOS_VOLUME_LABEL) != 0) return MemberKind::VolumeLabel;
    if (MemberIsFolder(attributes, name)) return MemberKind::Folder;
    return MemberKind::File;
}

// What the run knows of the folders below the destination and of the destination itself is
// forgotten when the host has been called back since, unless the host keeps them as they are,
// and when the run has itself put something in place that is not a file (a link, which a later
// member's path may run through).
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

// Nothing below the destination is created, entered or written through a symbolic link, a
// junction or a device that is already there: true when a folder on the way from the
// destination to path, or path itself, is one (with last false, path itself is not looked at).
bool PathBelowHasLink(Run& run, const char* path, bool last) {
    return DirWalkFolders(path, run.prefixLength, last, KnownFolders(run)) == DirWalk::Special;
}

// The same for the output path of a file. What lies at the path goes into outputAttributes:
// nothing when a folder on the way is missing. folders receives what the walk found of them.
bool OutputHasLink(Run& run, DirWalk* folders) {
    const char* path = run.buffers->output;
    *folders = DirWalkFolders(path, run.prefixLength, false, KnownFolders(run));
    run.outputAttributes = INVALID_FILE_ATTRIBUTES;
    if (*folders == DirWalk::Special) return true;
    if (*folders == DirWalk::Missing) return false;
    run.outputAttributes = FileAttributesOfPath(path);
    // A folder on the way became a link after the walk last looked at it: the platform
    // refuses to go through it.
    if (run.outputAttributes == INVALID_FILE_ATTRIBUTES &&
        SystemFailureIsLinkOnTheWay(SystemFailureNow())) {
        return true;
    }
    return std::strlen(path) > run.prefixLength && FileAttributesAreSpecial(run.outputAttributes);
}

// Where the password in use is held, and the longest it may be: the context's buffer, or the
// tool's when it gave one.
struct PasswordRoom {
    char* buffer;
    size_t longest;
};

PasswordRoom PasswordRoomOf(const Run& run) {
    const EngineOptions& options = run.session->options;
    if (options.passwordBuffer != nullptr && options.passwordSize > 0) {
        return {options.passwordBuffer, options.passwordSize - 1};
    }
    return {zipContext.password, CryptMaxPassword};
}

// Holds password (which may already lie in the room, typed there by the retry hook).
void SetPassword(Run& run, const char* password) {
    const PasswordRoom room = PasswordRoomOf(run);
    run.passwordTooLong = false;
    if (password == nullptr) {
        room.buffer[0] = '\0';
        return;
    }
    run.havePassword = true;
    const size_t length = std::strlen(password);
    if (length > room.longest) {
        run.passwordTooLong = true;
        room.buffer[0] = '\0';
        return;
    }
    if (password != room.buffer) std::memmove(room.buffer, password, length + 1);
}

void WipePassword(const Run& run) {
    std::memset(zipContext.password, 0, sizeof zipContext.password);
    const EngineOptions& options = run.session->options;
    if (options.passwordBuffer != nullptr) {
        std::memset(options.passwordBuffer, 0, options.passwordSize);
    }
}

// The destination with a backslash added unless it ends with one; null gives paths relative
// to the current folder. A prefix longer than MaxPathLength is refused.
bool BuildPrefix(const char* destination, char* prefix) {
    prefix[0] = '\0';
    if (destination == nullptr) return true;
    if (std::strlen(destination) > MaxPathLength) return false;
    PathJoin(prefix, destination, "");
    return FitsPath(prefix);
}

// Reads the first bytes of the local extra field (the file is at its start) for the
// member-written hook and skips the rest.
ZipStatus ReadLocalExtra(Run& run, uint16_t extraLength) {
    run.localExtraLength = extraLength < LocalExtraKept ? extraLength : LocalExtraKept;
    ZipStatus status = FileRead(zipContext.archiveFile, localExtra, run.localExtraLength, nullptr);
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

// Name buffer and output path: the whole name with folders kept, else only its name part.
void BuildOutputPath(Run& run) {
    LoopBuffers* b = run.buffers;
    if (KeepFolders(run))
        PathCopy(b->name, MemberName());
    else
        PathSplit(MemberName(), nullptr, b->name);
    PathCopy(b->output, b->prefix);
    std::strcat(b->output, b->name);
}

// The encryption header ends with the high byte of the member's CRC-32; a member whose CRC-32
// follows its data (a data descriptor) has the high byte of its local header's DOS time there
// instead. Only a directory hook's scan lets such members through.
uint32_t PasswordCheckValue(const Run& run) {
    const bool descriptor = (ReadLE16(Header() + CD_FLAGS) & FLAG_DATA_DESCRIPTOR) != 0;
    if (descriptor && run.session->scanner.readDirectory != nullptr) {
        return static_cast<uint32_t>(run.localTime) << 16;
    }
    return StoredCrc();
}

bool CipherTaken(const Run& run) { return run.cipher.checkPassword != nullptr; }

bool PasswordsOnly(const Run& run) { return run.session->options.passwordsOnly; }

// Bytes of the encryption header that a password check reads.
uint32_t EncryptionHeaderSize(const Run& run) {
    return CipherTaken(run) ? run.cipher.headerSize : CryptHeaderSize;
}

// Asks the cipher hook about an encrypted member. One that takes the member over leaves the
// reader the encrypted data alone, without the traditional decryption: the compressed size
// loses the cipher's header and trailer (the hook has made sure it holds both). Returns the
// member's outcome, ZS_OK to go on.
ZipStatus ChooseCipher(Run& run) {
    run.cipher = MemberCipher{};
    const EngineCiphers& ciphers = run.session->ciphers;
    if (ciphers.memberCipher == nullptr) return ZS_OK;
    EncryptedMember member = {};
    member.method = ReadLE16(Header() + CD_METHOD);
    member.flags = ReadLE16(Header() + CD_FLAGS);
    member.compressedSize = zipContext.currentEntry->compressedSize;
    member.localExtra = localExtra;
    member.localExtraLength = run.localExtraLength;
    member.centralExtra = EntryExtra(zipContext.currentEntry);
    member.centralExtraLength = zipContext.currentEntry->extraKept;
    const ZipStatus outcome = ciphers.memberCipher(ciphers.self, member, &run.cipher);
    if (outcome != ZS_OK || !CipherTaken(run)) return outcome;
    zipContext.compressedSize =
        member.compressedSize - run.cipher.headerSize - run.cipher.trailerSize;
    zipContext.flags = static_cast<uint16_t>(zipContext.flags & ~FLAG_ENCRYPTED);
    return ZS_OK;
}

// The cipher's end, once per member it took over.
void EndCipher(Run& run) {
    if (CipherTaken(run) && run.cipher.end != nullptr) run.cipher.end(run.cipher.self);
    run.cipher = MemberCipher{};
}

// The password check of an encrypted member, with its check value in crc. Returns the
// member's outcome (ZS_OK when the password fits); a failure to read the header goes into the
// run status.
ZipStatus CheckHeaderOnce(Run& run) {
    if (run.passwordTooLong) {
        ReasonNote(MemberReason::PasswordTooLong);
        return ZS_SKIPPED;
    }
    zipContext.crc = PasswordCheckValue(run);
    ZipStatus status = CipherTaken(run) ? run.cipher.checkPassword(run.cipher.self, PasswordRoomOf(run).buffer)
                                        : CryptCheckHeader(PasswordRoomOf(run).buffer);
    if (status == ZS_BAD_PASSWORD) {
        ReasonNote(run.havePassword ? MemberReason::WrongPassword : MemberReason::NoPassword);
        return ZS_BAD_PASSWORD;
    }
    run.status = status;
    return ZS_OK;
}

// The retry hook types straight into the tool's own password buffer, of any length it has.
bool AskPasswordIntoRoom(Run& run, int attempt) {
    const PasswordRoom room = PasswordRoomOf(run);
    std::memset(room.buffer, 0, room.longest + 1);
    const EngineHost& host = run.session->host;
    const bool answered = host.passwordRetry(host.self, MemberName(), attempt, room.buffer,
                                             room.longest + 1);
    room.buffer[room.longest] = '\0';
    if (!answered) {
        room.buffer[0] = '\0';
        run.mayRetry = false;
        return false;
    }
    SetPassword(run, room.buffer);
    run.havePassword = true;
    run.passwordTooLong = false;
    return true;
}

// One more try of the retry hook for this member. A password too long to use counts as a
// wrong one. False when the hook declined: it is not asked again in this run.
bool AskPasswordRetry(Run& run, int attempt) {
    if (run.session->options.passwordBuffer != nullptr) return AskPasswordIntoRoom(run, attempt);
    char answer[256] = {};
    const EngineHost& host = run.session->host;
    const bool answered = host.passwordRetry(host.self, MemberName(), attempt, answer,
                                             sizeof answer);
    answer[sizeof answer - 1] = '\0';
    if (!answered) {
        run.mayRetry = false;
        return false;
    }
    SetPassword(run, answer);
    std::memset(answer, 0, sizeof answer);
    run.havePassword = true;
    run.passwordTooLong = false;
    return true;
}

// The check with the retry hook: the password held first (once there is one), then up to
// PasswordTries typed ones. Each try reads the encryption header afresh.
ZipStatus CheckPasswordWithRetries(Run& run) {
    int attempt = 0;
    if (!run.havePassword && run.mayRetry) AskPasswordRetry(run, ++attempt);
    for (;;) {
        ZipStatus outcome = CheckHeaderOnce(run);
        if (outcome != ZS_BAD_PASSWORD) return outcome;
        if (!run.mayRetry || attempt >= PasswordTries) return outcome;
        run.status = FileSeek(zipContext.archiveFile,
                              -static_cast<int64_t>(EncryptionHeaderSize(run)),
                              FILE_ORIGIN_CURRENT, nullptr);
        if (run.status != ZS_OK) return ZS_OK;
        if (!AskPasswordRetry(run, ++attempt)) return CheckHeaderOnce(run);
    }
}

// The password settled for the member ahead of the run, checked once.
ZipStatus CheckMemberPassword(Run& run) {
    const char* password = run.session->host.memberPassword(run.session->host.self);
    SetPassword(run, password);
    run.havePassword = password != nullptr;
    return CheckHeaderOnce(run);
}

ZipStatus CheckPassword(Run& run) {
    const ZipStatus outcome = ChooseCipher(run);
    if (outcome != ZS_OK) return outcome;
    if (run.session->host.memberPassword != nullptr) return CheckMemberPassword(run);
    if (run.session->host.passwordRetry != nullptr && !run.passwordGiven) {
        return CheckPasswordWithRetries(run);
    }
    return CheckHeaderOnce(run);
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

ZipStatus Skip(MemberReason reason) {
    ReasonNote(reason);
    return ZS_SKIPPED;
}

// What a link check found in the way: a device of the name, else a link.
MemberReason LinkReason(const char* path) {
    return PathKindAt(path) == PathKind::Device ? MemberReason::Device
                                                : MemberReason::LinkInTheWay;
}

// Asks the before-first-write hook once per run, before the first folder or file is made.
// asked, when given, tells whether the hook was asked now: it may have made the destination.
bool PrepareFirstWrite(Run& run, bool* asked = nullptr) {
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

// What the hooks are told of the member at the output path.
MemberWritten MemberFields(const Run& run, bool folder) {
    MemberWritten member = {};
    member.path = run.buffers->output;
    member.folder = folder;
    member.madeBy = Header()[VersionMadeByHigh];
    member.externalAttributes = ReadLE32(Header() + CD_EXTERNAL_ATTRIBUTES);
    member.dosDate = ReadLE16(Header() + CD_DATE);
    member.dosTime = ReadLE16(Header() + CD_TIME);
    member.localExtra = localExtra;
    member.localExtraLength = run.localExtraLength;
    return member;
}

// What the member-written hook is told of the member kept at the output path.
void ReportKept(const Run& run, bool folder) {
    const EngineHost& host = run.session->host;
    if (host.memberWritten == nullptr) return;
    host.memberWritten(host.self, MemberFields(run, folder));
}

// A folder that could not be made ends the run: the destination the hook could not make, or
// the latest folder the loop could not. One that was not made because a folder on its way
// had become a link is no failure of the run: the member is skipped.
ZipStatus FolderFailed(Run& run) {
    if (!run.firstWriteRefused && SystemFailureIsLinkOnTheWay(DirLastCreateFailure())) {
        return Skip(MemberReason::LinkInTheWay);
    }
    ReasonNoteSystem(MemberReason::FolderFailed,
                     run.firstWriteRefused ? run.firstWriteFailure : DirLastCreateFailure());
    run.status = ZS_DIR_FAILED;
    return ZS_OK;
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

// Stamps and closes the member's output file: with the times the file-time hook gives, else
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

// A member the cipher hook took over is kept only when its trailer proves the data whole: it is
// checked after every decoding that ran to its end, good or bad, and a mismatch is the rule
// the data broke, whatever the decoder said.
void AuthenticateMember(Run& run) {
    if (!CipherTaken(run)) return;
    if (run.status != ZS_OK && run.status != ZS_BAD_DATA) return;
    const ZipStatus status = run.cipher.authenticate(run.cipher.self);
    if (status != ZS_OK) run.status = status;
}

// The compression method of the member's data, which a cipher may name instead of the header.
uint16_t DataMethod(const Run& run) {
    return CipherTaken(run) ? run.cipher.method : ReadLE16(Header() + CD_METHOD);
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

// The member's own name, of the kind given, is a symbolic link that leads to a file or nowhere,
// and no folder on the way is a link. The existing-file hook may then have the link replaced,
// as an existing file is: the link itself goes, never what it leads to.
bool IsReplaceableLink(Run& run, PathKind kind) {
    if (kind != PathKind::Link) return false;
    // The folders between the destination and the name, when there are any.
    PathSplit(run.buffers->output, run.buffers->folder, nullptr);
    if (std::strlen(run.buffers->folder) <= run.prefixLength) return true;
    return !PathBelowHasLink(run, run.buffers->folder, true);
}

// The same with the existing-file hook installed, for what lies at the output path.
bool NameIsReplaceableLink(Run& run) {
    return run.session->host.existingFile != nullptr &&
           IsReplaceableLink(run, PathKindOf(run.outputAttributes));
}

// The checks of an output path before anything is created there: its length, the name's
// safety (name is the stored name, or the one the tool chose, below the destination), links
// on the way, its folders, and the archive itself. What lies at the path is in
// outputAttributes afterwards. Returns the member's outcome; a folder that cannot be made goes
// into the run status.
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
        run.outputAttributes = FileAttributesOfPath(b->output);
    }
    return ZS_OK;
}

bool IsPlainFile(PathKind kind) { return kind == PathKind::File || kind == PathKind::ReadOnlyFile; }

// A name the hook chose instead: below the destination, with slashes taken as separators.
void TakeNewName(Run& run, const char* newName) {
    LoopBuffers* b = run.buffers;
    PathCopy(b->name, newName);
    SlashesToBackslashes(b->name);
    const size_t prefixLength = std::strlen(b->prefix);
    std::memcpy(b->output, b->prefix, prefixLength);
    PathCopy(b->output + prefixLength, b->name);
}

// The existing-file hook's answer; a rename without a name keeps the file.
ReplaceAnswer AskExistingFile(Run& run, char* newName, size_t size) {
    newName[0] = '\0';
    const EngineHost& host = run.session->host;
    ReplaceAnswer answer = host.existingFile(host.self, run.buffers->output, newName, size);
    newName[size - 1] = '\0';
    if (answer == ReplaceAnswer::Rename && newName[0] == '\0') return ReplaceAnswer::Keep;
    return answer;
}

// The existing-file hook, asked while a file, or a symbolic link that leads to a file or
// nowhere, exists at the output path. Returns the member's outcome: ZS_OK to go on (replacing,
// or under a new name that passed every check). special: the member's output is not a file.
ZipStatus ResolveExisting(Run& run, bool special) {
    char newName[MaxPathLength + 1];
    for (;;) {
        if (run.session->host.existingFile == nullptr) return ZS_OK;
        const PathKind kind = PathKindOf(run.outputAttributes);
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
                run.outputAttributes = FileAttributesOfPath(run.buffers->output);
                return ZS_OK;
            case ReplaceAnswer::Keep: return Skip(MemberReason::KeptByChoice);
            case ReplaceAnswer::Rename: break;
        }
        TakeNewName(run, newName);
        ZipStatus outcome = PrepareOutput(run, run.buffers->name, true);
        if (outcome != ZS_OK || run.status != ZS_OK) return outcome;
    }
}

// The system refused to make the file: a folder on the way had become a link (nothing lies
// at the path then, as far as the platform will look), or the system's own reason.
void NoteSystemCreateFailure(const SystemFailure& failure) {
    if (SystemFailureIsLinkOnTheWay(failure)) ReasonNote(MemberReason::LinkInTheWay);
    else ReasonNoteSystem(MemberReason::CreateFailed, failure);
}

// Why the output file could not be made, from what lies at its path; failure holds the
// system's values of the attempt.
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

// A file member whose data all go to the session's output: no output path is made, so none of the rules about paths
// applies, and a hidden member is decoded like any other.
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
// replace: nothing, a link the existing-file hook let go (see ResolveExisting), or what
// FileCreateOutput accepts. That is asked of it, and the file it made is deleted at once, so
// that read-only files, folders, devices and the archive held open are refused as for a file.
// Returns the member's outcome.
ZipStatus AdmitSpecialOutput(Run& run) {
    LoopBuffers* b = run.buffers;
    if (PathKindOf(run.outputAttributes) == PathKind::Nothing) return ZS_OK;
    if (NameIsReplaceableLink(run)) return ZS_OK;
    const bool replace = (run.options & ZO_REPLACE_EXISTING) != 0;
    FileHandle probe = FileNoHandle();
    if (FileCreateOutputOver(&probe, b->output, DosAttributes(), replace, run.outputAttributes,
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
                       PathKindOf(run.outputAttributes) == PathKind::ReadOnlyFile;
    if (run.overReadOnly) {
        return FileCreateOutputOverReadOnly(&zipContext.outputFile, b->output, DosAttributes(),
                                            run.outputAttributes, b->created);
    }
    return FileCreateOutputOver(&zipContext.outputFile, b->output, DosAttributes(), replace,
                                run.outputAttributes, b->created);
}

// A file member. Returns its outcome, ZS_OK for none.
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

bool NameIsUnsafe(const char* name) {
    if (name[0] == '\\') return true;
    const char* component = name;
    for (const char* p = name;; p = CharNextA(p)) {
        if (*p == ':') return true;
        if (*p == '\\' || *p == '\0') {
            if (p - component == 2 && component[0] == '.' && component[1] == '.') return true;
            if (*p == '\0') return false;
            component = p + 1;
        }
    }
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
    PathSelectDestination(run.buffers->prefix);
    ForgetFolders(run);
    run.knownAsOf = ProgressHostCalls();
    if (session.output.dataOnly) OutputSetSink(session.output.write, session.output.self);

    for (ZipEntry* entry = NextMember(run, nullptr); entry != nullptr;
         entry = NextMember(run, entry)) {
        ExtractMember(run, entry);
    }

    OutputSetSink(nullptr, nullptr);
    PathSelectDestination(nullptr);
    DecodersEndCall();
    zipContext.currentHeader = nullptr;
    zipContext.currentEntry = nullptr;
    WipePassword(run);
    MemFree(run.buffers);
    return run.status != ZS_OK ? run.status : run.lastOutcome;
}
