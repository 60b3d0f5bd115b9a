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
#include "engine/query_hooks.h"
#include "engine/tool_modes.h"
#include "platform/dir.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/win32.h"
#include "stream/crypt.h"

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
};

enum class MemberKind { VolumeLabel, Folder, File };

struct Run {
    ZipStatus status = ZS_OK;       // any value but ZS_OK ends the loop after this member
    ZipStatus lastOutcome = ZS_OK;  // the outcome of the latest member that had one
    ZipOptions options = 0;
    bool passwordTooLong = false;   // encrypted members are then skipped
    bool mayPrompt = false;         // no password given: the tool's prompt may supply one
    size_t prefixLength = 0;        // what lies below the destination starts here
    LoopBuffers* buffers = nullptr;
};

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

// Nothing below the destination is created, entered or written through a symbolic link, a
// junction or a device that is already there.
bool PathBelowHasLink(const Run& run, const char* path) {
    return DirPathHasLink(path, run.prefixLength);
}

void SetPassword(Run& run, const char* password) {
    zipContext.password[0] = '\0';
    run.passwordTooLong = false;
    if (password == nullptr) return;
    if (std::strlen(password) > CryptMaxPassword) {
        run.passwordTooLong = true;
        return;
    }
    PathCopy(zipContext.password, password);
}

// The tool's prompt is asked once, just before the first encrypted member is checked.
void AskPasswordOnce(Run& run) {
    if (!run.mayPrompt) return;
    run.mayPrompt = false;
    char answer[256];
    if (!AskPassword(answer, sizeof answer)) return;
    SetPassword(run, answer);
    std::memset(answer, 0, sizeof answer);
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

// Seeks to the member's local header and past its name and extra field, to the member's data.
ZipStatus SeekToMemberData(ZipEntry* entry, uint8_t* localHeader) {
    uint32_t offset = ReadLE32(EntryHeader(entry) + CD_LOCAL_OFFSET);
    ZipStatus status = FileSeek(zipContext.archiveFile, offset, FILE_ORIGIN_BEGIN, nullptr);
    if (status != ZS_OK) return status;
    status = FileRead(zipContext.archiveFile, localHeader, LOCAL_HEADER_SIZE, nullptr);
    if (status != ZS_OK) return status;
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

// The password check of an encrypted member, with the stored CRC-32 in crc. Returns the
// member's outcome (ZS_OK when the password fits); a failure to read the header goes into the
// run status.
ZipStatus CheckPassword(Run& run) {
    AskPasswordOnce(run);
    if (run.passwordTooLong) return ZS_SKIPPED;
    zipContext.crc = StoredCrc();
    ZipStatus status = CryptCheckHeader();
    if (status == ZS_BAD_PASSWORD) return ZS_BAD_PASSWORD;
    run.status = status;
    return ZS_OK;
}

// A volume label is never written: skipped, or a bad password.
ZipStatus HandleVolumeLabel(Run& run) {
    if (!IsEncrypted()) return ZS_SKIPPED;
    ZipStatus outcome = CheckPassword(run);
    return outcome == ZS_OK ? ZS_SKIPPED : outcome;
}

// A folder member: created when folder names are kept, then reported as finished.
ZipStatus HandleFolder(Run& run) {
    LoopBuffers* b = run.buffers;
    if (KeepFolders(run) && !SinkInstalled()) {
        if (NameIsUnsafe(MemberName())) return ZS_SKIPPED;
        // The folder's path is measured without the separator that may end its name.
        PathJoin(b->folder, b->output, "");
        PathSplit(b->folder, b->output, nullptr);
        if (!FitsPath(b->output)) return ZS_SKIPPED;
        if (PathBelowHasLink(run, b->output)) return ZS_SKIPPED;
        if (!PrepareFirstWrite() || DirCreatePath(b->output) == 0) {
            run.status = ZS_DIR_FAILED;
            return ZS_OK;
        }
        // Looked at again once made: a link put in place meanwhile is not entered either.
        if (PathBelowHasLink(run, b->output)) return ZS_SKIPPED;
    }
    if (IsEncrypted()) {
        ZipStatus outcome = CheckPassword(run);
        if (outcome != ZS_OK || run.status != ZS_OK) return outcome;
    }
    if (ProgressReport(0) == ProgressStop || ProgressEvent(ZN_MEMBER_DONE) == ProgressStop)
        run.status = ZS_ABORTED;
    return ZS_OK;
}

// Creates the folders above a file's output path when folder names are kept. A folder part
// that ends with a colon is a drive, which exists or cannot be made.
bool CreateOutputFolders(Run& run) {
    LoopBuffers* b = run.buffers;
    PathSplit(b->output, b->folder, nullptr);
    if (b->folder[0] == '\0' || *PathLastChar(b->folder) == ':') return true;
    return DirCreatePath(b->folder) != 0;
}

// Only a member that ended well takes the place of an existing file; a skipped one (a method
// without a decoder) leaves it as it was. A file that cannot be replaced after all (taken or
// made read-only meanwhile) makes the member skipped. Returns the member's outcome.
ZipStatus PutInPlace(Run& run, ZipStatus outcome) {
    LoopBuffers* b = run.buffers;
    if (std::strcmp(b->created, b->output) == 0) return outcome;
    if (outcome == ZS_OK && FileReplace(b->created, b->output) == ZS_OK) return outcome;
    FileDelete(b->created);
    return ZS_SKIPPED;
}

// Decodes the member into its open output file, stamps and closes it, compares the CRC-32,
// and deletes the output after any failure: only the file that was created for the member,
// never one that was there before. Returns the member's outcome.
ZipStatus DecodeIntoFile(Run& run) {
    ZipStatus outcome = ZS_OK;
    zipContext.crc = 0xFFFFFFFF;
    for (TreeNode*& tree : zipContext.trees) tree = nullptr;
    if (!DecodeMember(ReadLE16(Header() + CD_METHOD), &run.status)) outcome = ZS_SKIPPED;

    ZipStatus closed = FileCloseWithTime(zipContext.outputFile, ReadLE16(Header() + CD_DATE),
                                         ReadLE16(Header() + CD_TIME));
    zipContext.outputFile = FileNoHandle();
    if (run.status == ZS_OK) run.status = closed;
    // A method without a decoder leaves an empty file, whose CRC-32 is 0: it stays only when
    // the stored CRC-32 says the member is empty too.
    if (run.status == ZS_OK && ~zipContext.crc != StoredCrc()) run.status = ZS_BAD_DATA;
    if (run.status != ZS_OK) {
        if (run.status == ZS_BAD_DATA) {
            outcome = ZS_BAD_DATA;
            run.status = ZS_OK;
        }
        FileDelete(run.buffers->created);
        return outcome;
    }
    return PutInPlace(run, outcome);
}

void LoadMemberSizes() {
    zipContext.uncompressedSize = ReadLE32(Header() + CD_UNCOMPRESSED_SIZE);
    zipContext.compressedSize = ReadLE32(Header() + CD_COMPRESSED_SIZE);
    zipContext.flags = ReadLE16(Header() + CD_FLAGS);
}

// The end of a member whose data were decoded: done, or failed in a way that ends the run.
void ReportMemberDone(Run& run) {
    NoteMemberFailed(run.status != ZS_OK);
    if (ProgressEvent(ZN_MEMBER_DONE) == ProgressStop) run.status = ZS_ABORTED;
    NoteMemberFailed(false);
}

// A file member into the tool's output sink: no output path is made, so none of the rules
// about paths applies, and a hidden member is decoded like any other.
ZipStatus HandleFileToSink(Run& run) {
    LoadMemberSizes();
    if (IsEncrypted()) {
        ZipStatus outcome = CheckPassword(run);
        if (outcome != ZS_OK || run.status != ZS_OK) return outcome;
    }
    ZipStatus outcome = DecodeIntoSink(ReadLE16(Header() + CD_METHOD), StoredCrc(), &run.status);
    if (outcome == ZS_OK) ReportMemberDone(run);
    return outcome;
}

// A file member. Returns its outcome, ZS_OK for none.
ZipStatus HandleFile(Run& run) {
    LoopBuffers* b = run.buffers;
    if (SinkInstalled()) return HandleFileToSink(run);
    // Hidden members are never written, and an existing file of the name is left alone.
    if ((DosAttributes() & DOS_HIDDEN) != 0) return ZS_SKIPPED;
    LoadMemberSizes();
    if (IsEncrypted()) {
        ZipStatus outcome = CheckPassword(run);
        if (outcome != ZS_OK) return outcome;
        // A header that cannot be read ends the run here: the member's data cannot be read
        // either.
        if (run.status != ZS_OK) return ZS_OK;
    }
    if (!FitsPath(b->output)) return ZS_SKIPPED;
    if (KeepFolders(run)) {
        if (NameIsUnsafe(MemberName())) return ZS_SKIPPED;
        if (PathBelowHasLink(run, b->output)) return ZS_SKIPPED;
        if (!PrepareFirstWrite() || !CreateOutputFolders(run)) {
            run.status = ZS_DIR_FAILED;
            return ZS_OK;
        }
    }
    // Also without folder names: the member's own name may be a link.
    if (PathBelowHasLink(run, b->output)) return ZS_SKIPPED;
    // The archive is never written over: compared as the strings stand; a path spelled
    // differently is caught by the archive's open handle, which denies write sharing.
    if (PathCompare(b->output, zipContext.archivePath) == 0) return ZS_SKIPPED;
    if (!PrepareFirstWrite()) {
        run.status = ZS_DIR_FAILED;
        return ZS_OK;
    }
    const bool replace = (run.options & ZO_REPLACE_EXISTING) != 0;
    if (FileCreateOutput(&zipContext.outputFile, b->output, DosAttributes(), replace,
                         b->created) != ZS_OK) {
        zipContext.outputFile = FileNoHandle();
        return ZS_SKIPPED;
    }
    ZipStatus outcome = DecodeIntoFile(run);
    if (outcome == ZS_OK) ReportMemberDone(run);
    return outcome;
}

// The report of a member's outcome; a stop request ends the run.
void ReportOutcome(Run& run, ZipStatus outcome) {
    run.lastOutcome = outcome;
    int32_t answer = 0;
    switch (outcome) {
        case ZS_BAD_DATA: answer = ProgressEvent(ZN_BAD_DATA); break;
        case ZS_BAD_PASSWORD: answer = ProgressEvent(ZN_BAD_PASSWORD); break;
        default: answer = ProgressEvent(ZN_SKIPPED); break;
    }
    if (answer == ProgressStop) run.status = ZS_ABORTED;
}

void ExtractMember(Run& run, ZipEntry* entry) {
    LoopBuffers* b = run.buffers;
    run.status = SeekToMemberData(entry, b->header);
    if (run.status != ZS_OK) return;
    zipContext.currentHeader = b->header;
    std::memcpy(b->header, EntryHeader(entry),
                CENTRAL_HEADER_SIZE + ReadLE16(EntryHeader(entry) + CD_NAME_LENGTH) + 1);
    zipContext.currentEntry = entry;
    BuildOutputPath(run);

    // The scan keeps only the first 280 bytes of a longer name: written under that cut name, a
    // member d/d/.../evil.exe.txt would come out as evil.exe.
    if (entry->nameCut != 0) {
        ReportOutcome(run, ZS_SKIPPED);
        return;
    }
    ZipStatus outcome = ZS_OK;
    switch (KindOf(DosAttributes(), MemberName())) {
        case MemberKind::VolumeLabel: outcome = HandleVolumeLabel(run); break;
        case MemberKind::Folder: outcome = HandleFolder(run); break;
        case MemberKind::File: outcome = HandleFile(run); break;
    }
    if (run.status != ZS_OK || outcome == ZS_OK) return;
    ReportOutcome(run, outcome);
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

ZipStatus ExtractAll(const char* destination, const char* password, ZipOptions options,
                     NotifyRoutine notifyRoutine) {
    Run run;
    run.options = options;
    zipContext.notifyRoutine = notifyRoutine;
    run.buffers = static_cast<LoopBuffers*>(MemAlloc(sizeof(LoopBuffers)));
    if (run.buffers == nullptr) return ZS_NO_MEMORY;
    SetPassword(run, password);
    run.mayPrompt = password == nullptr && PasswordPromptInstalled();
    if (!BuildPrefix(destination, run.buffers->prefix)) run.status = ZS_REFUSED;
    run.prefixLength = std::strlen(run.buffers->prefix);
    SelectMembers();

    for (ZipEntry* entry = zipContext.entryList; entry != nullptr && run.status == ZS_OK;
         entry = entry->next) {
        if (entry->selected == 0) continue;
        ExtractMember(run, entry);
    }

    zipContext.currentHeader = nullptr;
    zipContext.currentEntry = nullptr;
    std::memset(zipContext.password, 0, sizeof zipContext.password);
    MemFree(run.buffers);
    return run.status != ZS_OK ? run.status : run.lastOutcome;
}
