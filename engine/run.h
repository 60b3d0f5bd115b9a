// The state of one extraction run: its working buffers, what it knows of the folders below the
// destination, and the steps every kind of member shares (links on the way, the first write,
// the report of a member kept).
#ifndef ZIPEX_ENGINE_RUN_H
#define ZIPEX_ENGINE_RUN_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/context.h"
#include "base/status.h"
#include "engine/extract.h"
#include "engine/outcome.h"
#include "engine/session.h"
#include "platform/dir.h"
#include "platform/failure.h"
#include "platform/path.h"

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
    // The start of the member's local extra field, read only for the host's member-written
    // event, the file times and the ciphers.
    uint8_t localExtra[LocalExtraKept];
};

struct Run {
    ZipStatus status = ZS_OK;       // any value but ZS_OK ends the loop after this member
    ZipStatus lastOutcome = ZS_OK;  // the outcome of the latest member that had one
    ZipStatus memberOutcome = ZS_OK;  // the current member's share of the call's result
    ZipOptions options = 0;
    const EngineSession* session = nullptr;
    bool passwordTooLong = false;   // encrypted members are then skipped
    uint16_t localTime = 0;         // the DOS time in the member's local header
    bool mayRetry = false;          // no password given: the host's retry may give one
    bool havePassword = false;      // one was given or typed (it may be empty)
    bool passwordGiven = false;     // by the caller of ZIP_Decompress
    bool firstWriteAgreed = false;  // the host agreed before the first write
    bool overReadOnly = false;      // the member's new file replaces a read-only one
    // The host refused the first write, with the system's values as it left them (the
    // reason it could not make the destination).
    bool firstWriteRefused = false;
    SystemFailure firstWriteFailure = {SystemFailureKind::None, 0};
    uint16_t localExtraLength = 0;  // bytes of the local extra field kept
    size_t prefixLength = 0;        // what lies below the destination starts here
    // What lies at the output path (PathKindAt), as the checks of the path last looked: each
    // later step of the member takes it from here rather than asking again.
    PathKind outputKind = PathKind::Nothing;
    // The folders below the destination that the run has made or found to be folders (the
    // buffers' known folders), and whether it made or found the destination itself, hold as
    // of this count of the host's callbacks (ProgressHostCalls): a host may change anything
    // from its callback.
    uint32_t knownAsOf = 0;
    bool destinationKnown = false;
    // The session's cipher, for a member it took over (see CipherTaken); all null otherwise.
    MemberCipher cipher = {};
    LoopBuffers* buffers = nullptr;
};

// The high byte of the central header's "version made by": the system that made the member.
constexpr uint32_t VersionMadeByHigh = 5;

inline bool KeepFolders(const Run& run) { return (run.options & ZO_KEEP_FOLDERS) != 0; }
inline bool FitsPath(const char* path) { return std::strlen(path) <= MaxPathLength; }
inline uint8_t* Header() { return zipContext.currentHeader; }
inline uint8_t DosAttributes() { return Header()[CD_EXTERNAL_ATTRIBUTES]; }
inline uint32_t StoredCrc() { return ReadLE32(Header() + CD_CRC); }
inline bool IsEncrypted() { return (ReadLE16(Header() + CD_FLAGS) & FLAG_ENCRYPTED) != 0; }
inline const char* MemberName() {
    return reinterpret_cast<const char*>(Header() + CENTRAL_HEADER_SIZE);
}
inline bool PasswordsOnly(const Run& run) { return run.session->options.passwordsOnly; }

// What the run knows of the folders below the destination and of the destination itself is
// forgotten when the host has been called back since, unless the host keeps them as they are,
// and when the run has itself put something in place that is not a file (a link, which a later
// member's path may run through).
void ForgetFolders(Run& run);

// Forgets what the run knows of the folders when the host was called back since it learnt it.
void CheckFolderKnowledge(Run& run);

// The folders known below the destination, as of now.
DirKnownFolders& KnownFolders(Run& run);

// Nothing below the destination is created, entered or written through a symbolic link, a
// junction or a device that is already there: true when a folder on the way from the
// destination to path, or path itself, is one (with last false, path itself is not looked at).
bool PathBelowHasLink(Run& run, const char* path, bool last);

// The same for the output path of a file. What lies at the path goes into outputKind:
// nothing when a folder on the way is missing. folders receives what the walk found of them.
bool OutputHasLink(Run& run, DirWalk* folders);

// The member is skipped for reason.
ZipStatus Skip(MemberReason reason);

// What a link check found in the way: a device of the name, else a link.
MemberReason LinkReason(const char* path);

// Asks the host's before-first-write question once per run, before the first folder or file
// is made.
// asked, when given, tells whether the host was asked now: it may have made the destination.
bool PrepareFirstWrite(Run& run, bool* asked = nullptr);

// What the host and the names are told of the member at the output path.
MemberWritten MemberFields(const Run& run, bool folder);

// The host's member-written event for the member kept at the output path.
void ReportKept(const Run& run, bool folder);

// A folder that could not be made ends the run: the destination the host could not make, or
// the latest folder the loop could not. One that was not made because a folder on its way
// had become a link is no failure of the run: the member is skipped.
ZipStatus FolderFailed(Run& run);

#endif
