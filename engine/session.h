// One extraction session: everything a run of the scan and the loop is told by its owner. The
// options are values; each interface carries the self its functions are handed back, so that
// nothing an owner keeps for a run lives in globals. A session of zeros (with only the host's
// notice routine) is the library's own: the walk from the first byte, every member in
// directory order into a file or folder, the library's rules on names, passwords and files.
#ifndef ZIPEX_ENGINE_SESSION_H
#define ZIPEX_ENGINE_SESSION_H

#include <cstddef>
#include <cstdint>

#include "base/context.h"
#include "base/status.h"
#include "engine/outcome.h"
#include "platform/system_path.h"

// What the host decides for an existing file at the output path.
enum class ReplaceAnswer { Replace, Keep, Rename };

// What the loop knows of a member just put in place.
struct MemberWritten {
    const char* path;           // the output path (backslashes as separators)
    bool folder;                // a folder member, created or already there
    uint8_t madeBy;             // high byte of "version made by": 3 is Unix
    uint32_t externalAttributes;
    uint16_t dosDate, dosTime;
    const uint8_t* localExtra;  // the local header's extra field, cut to LocalExtraKept bytes
    uint16_t localExtraLength;
};
constexpr uint16_t LocalExtraKept = 1024;

// How often the host's password retry is asked for one member.
constexpr int PasswordTries = 3;

// The run's rules where the library's are not everyone's.
struct EngineOptions {
    // Hidden members (the DOS attribute) are written like any other file. Without it they are
    // skipped, and an existing file of the name is left alone.
    bool extractHidden;
    // An existing read-only file at a file member's output path is replaced, as a writable one
    // is, when the run replaces existing files: the member's data still go into a new file
    // beside it, and the old file loses its read-only attribute only once they turned out good,
    // just before the new file takes its place (and gets it back if that fails). Without it
    // such a member is skipped with reason ReadOnly.
    bool replaceReadOnly;
    // A volume label is skipped with its reason but, like a file kept by choice, is no problem
    // of the run's: it does not make the call's result.
    bool volumeLabelsAreNoProblem;
    // The host's notice routine leaves the folders below the destination as they are: what the
    // loop has found out about those folders then holds for the whole run. Without it the loop
    // forgets that at every notice, since a host may change anything from its callback.
    bool foldersTrusted;
    // Runs that only check passwords: each encrypted member goes as far as its password check,
    // made as in any run (with the retry asked as ever, the password held carried from member
    // to member), and ends there: nothing is made or decoded. A member whose check fails, or
    // which is refused before it, is reported as in any run; one whose check passes is not
    // reported and adds nothing to the call's result. Members not encrypted are passed over
    // without a report, their local headers unread. So an owner learns ahead of a run every
    // password question the run would ask, and how each check would end.
    bool passwordsOnly;
    // A password buffer of the owner's, of passwordSize bytes, instead of the context's
    // CryptMaxPassword + 1: the password given and every one the retry types are held there, up
    // to passwordSize - 1 bytes (a longer one is too long, as past CryptMaxPassword without
    // it). The loop wipes it at the end of every run. Both or neither.
    char* passwordBuffer;
    size_t passwordSize;
};

// The host's questions and events. Each function but notice may be null: the library's
// answer at that point.
struct EngineHost {
    void* self;
    // Every member event and progress value, in full (see ProgressNotice).
    NotifyRoutine notice;
    // Before the first write: called once per run, before the first folder or file is made;
    // false stops the run with ZS_DIR_FAILED.
    bool (*beforeFirstWrite)(void* self);
    // An existing file (or a symbolic link that leads to a file or nowhere) at a file member's
    // output path, once the path passed every check. For Rename a new name, relative to the
    // destination, is written into newName (size bytes); it goes through the same checks.
    ReplaceAnswer (*existingFile)(void* self, const char* path, char* newName, size_t size);
    // A password retry: asked, when the run was given no password, for an encrypted member
    // whose check fails with the password held, up to PasswordTries times; attempt counts from
    // 1. False ends the asking for the whole run.
    bool (*passwordRetry)(void* self, const char* member, int attempt, char* buffer, size_t size);
    // The password of each encrypted member, asked just before its check (null: none was
    // given): that password is checked alone, neither the password given to the run nor the
    // retry has a say. For an owner that settled each member's password ahead of the run.
    const char* (*memberPassword)(void* self);
    // A member written: after a file member was put in place (before its ZN_MEMBER_DONE) and
    // after a folder member was created; never for a member that was not kept.
    void (*memberWritten)(void* self, const MemberWritten& member);
    // A file member's output file made: called right after it was created, with the name of
    // the file its data go into (the output path, or the new file beside an existing one that
    // it is to replace). That file is put in place or deleted before the member's event, or
    // before the run ends when the member stops it.
    void (*outputCreated)(void* self, const char* created);
};

// Where file members' data go when not into a file of their own.
struct EngineOutput {
    void* self;
    // Every file member's data go to write: no folder or file is made and no output path is
    // built or checked, so hidden members and names that could not be written are decoded too.
    bool dataOnly;
    // Without dataOnly, whether a file member's output is made from its data instead of being
    // a file: on Unix a symbolic link, whose data are its target. Asked, from the made-by byte
    // and the external attributes, for every file member that gets as far as its output path's
    // checks; null: every output is a file. Such a member goes through the checks of a file
    // (length, name, links on the way, folders, the archive itself, the existing-file
    // question), and what lies at its output path must be what a file's output could replace,
    // except that a link the existing-file question lets go stays until the output takes its
    // place. Its data go to write with the progress reports and the CRC-32 comparison of a
    // file; bad data are bad data and nothing is made. Only after good data is make called,
    // with the output path (backslashes as separators). Nothing at the path has been touched
    // before: make puts the output in place or leaves the path as it was, and returns reason
    // None, or why not (the member is then skipped with that reason).
    bool (*madeFromData)(void* self, uint8_t madeBy, uint32_t externalAttributes);
    // The data of a member of either kind; false is a failed write.
    bool (*write)(void* self, const uint8_t* bytes, uint32_t count);
    MemberOutcome (*make)(void* self, const char* path);
};

// Which member the loop takes next.
struct EngineOrder {
    void* self;
    // Asked before the first member (previous null) and after each member while the run goes
    // on, with the entry list, the member just dealt with and the outcome it added to the
    // call's result (ZS_OK for none: extracted, kept by choice, or a volume label that is no
    // problem). It returns an entry of the list, or null to end the loop. Null: every entry
    // of the list, in its order.
    ZipEntry* (*next)(void* self, ZipEntry* list, ZipEntry* previous, ZipStatus previousOutcome);
};

// How the archive's directory is read.
struct EngineScanner {
    void* self;
    // Reads the directory of the archive open in the context instead of the walk from the first
    // byte, filling the entry list the same way (KeepEntry). Null: the walk.
    ZipStatus (*readDirectory)(void* self);
};

// What a cipher is told of an encrypted member: its header's values and the start of its extra
// fields (the central one is empty where the scan keeps none).
struct EncryptedMember {
    uint16_t method;
    uint16_t flags;
    uint64_t compressedSize;
    const uint8_t* localExtra;
    uint16_t localExtraLength;
    const uint8_t* centralExtra;
    uint16_t centralExtraLength;
};

// An encryption other than the traditional one, which takes over a member: its header before
// the encrypted data and a trailer after them, both counted in the compressed size. Its
// functions are handed back self.
struct MemberCipher {
    void* self;
    uint32_t headerSize;
    uint32_t trailerSize;
    uint16_t method;  // the compression method of the decrypted data
    bool crcStored;   // false: the stored CRC-32 is not compared (the trailer protects the data)
    // Reads the header at the archive's position and checks the password against it: ZS_OK,
    // ZS_BAD_PASSWORD, or the read failure. Asked again, after the engine moved back over the
    // header, for each retried password.
    ZipStatus (*checkPassword)(void* self, const char* password);
    // Decrypts the member's data in place, in their order, as they arrive in the input buffer:
    // ZS_OK, or ZS_BAD_DATA (the rule noted as a decoder fault) for bytes it could not decrypt.
    // The decoding stops there, before any decoder takes them, and the member is bad data.
    ZipStatus (*decrypt)(void* self, uint8_t* bytes, uint32_t count);
    // After the decoder, with the archive anywhere within the data: takes in the encrypted bytes
    // the decoder left unread, reads the trailer and checks it. ZS_OK, ZS_BAD_DATA (the rule
    // noted as a decoder fault), or the read failure.
    ZipStatus (*authenticate)(void* self);
    // The member is done with, however it ended: its key material goes.
    void (*end)(void* self);
};

// The encryptions beyond the traditional one.
struct EngineCiphers {
    void* self;
    // An encrypted member's cipher, asked before its password check: ZS_OK with cipher left
    // as it is (all null) for the traditional encryption, ZS_OK with cipher filled for one that
    // takes the member over, or the member's outcome (ZS_BAD_DATA, ZS_SKIPPED) with its reason
    // noted when it cannot be decrypted at all. A cipher's end is called once the member is
    // done. Null: the traditional encryption only.
    ZipStatus (*memberCipher)(void* self, const EncryptedMember& member, MemberCipher* cipher);
};

// The names entries are kept under, and the times their files get.
struct EngineNames {
    void* self;
    // Asked by both scans for every entry whose whole name was read, with its central header
    // (the name length as stored), the name (its NUL behind the stored bytes, in a buffer of
    // MaxPathLength + 1 bytes) and the central extra field (null from the walk from the first
    // byte, which does not read it). It writes the name to keep over the stored one, in the
    // engine's spelling (backslashes as separators), and returns true; false, with the name
    // left as it was, when that name would be longer than MaxPathLength bytes: the entry is
    // then kept as a cut name. Null: the stored name with its slashes turned into backslashes.
    bool (*entryName)(void* self, const uint8_t* header, char* name, const uint8_t* extra,
                      uint16_t extraLength);
    // The times of a file member's output file instead of its DOS date and time: asked just
    // before the file is closed, with what memberWritten is told of the member if it is kept;
    // true with the times (seconds since 1970, UTC) to stamp, false for the DOS date and time.
    // The file may still lie under a new name beside member.path then.
    bool (*fileTime)(void* self, const MemberWritten& member, int64_t* modified,
                     int64_t* accessed);
    // How the names the run keeps reach the system: with entryName's names, a backslash of a
    // name may stand in them (PathSpellingWithNameBackslashes). Given to the platform for the
    // length of each run.
    PathSpelling spelling;
};

struct EngineSession {
    EngineOptions options;
    EngineHost host;
    EngineOutput output;
    EngineOrder order;
    EngineScanner scanner;
    EngineCiphers ciphers;
    EngineNames names;
};

#endif
