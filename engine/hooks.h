// The tool's say in the extraction: one table of hooks that the loop and the scan call at named
// points, and one record of the current member's outcome details. The exported functions
// install no table, and with none installed the scan and the loop are exactly the library's.
#ifndef ZIPEX_ENGINE_HOOKS_H
#define ZIPEX_ENGINE_HOOKS_H

#include <cstddef>
#include <cstdint>

#include "base/status.h"
#include "decoders/fault.h"
#include "platform/failure.h"
#include "platform/system_path.h"

struct ZipEntry;

// Why a member ended as it did. The loop notes one reason per member that did not simply
// extract; without hooks nobody reads it.
enum class MemberReason : uint8_t {
    None,             // extracted, or nothing went wrong
    Hidden,           // the hidden DOS attribute: never written
    VolumeLabel,      // a volume label: never written
    UnsafeName,       // the name would leave the destination
    PathTooLong,      // the name or output path is longer than 280 bytes
    EmptyName,        // a file member's name is empty (of length 0, or NUL first)
    PasswordTooLong,  // the password has more than 21 characters
    NoPassword,       // encrypted, and no password was given
    WrongPassword,    // the password does not fit the member's encryption header
    ReadOnly,         // an existing read-only file of the name
    LinkInTheWay,     // a symbolic link at the name or on the way to it
    Device,           // a device (or pipe) of the name
    IsTheArchive,     // the output would be the archive itself
    NotAFile,         // a folder of the name is in the way
    KeptByChoice,     // the existing-file hook said to keep the file there
    NoDecoder,        // a compression method without a decoder here
    CrcMismatch,      // the data decoded, but the CRC-32 differs (storedCrc, actualCrc)
    DecoderFailed,    // the decoder found the compressed data malformed (decoderFault)
    Overlapping,      // its data would be another member's records or data
    CreateFailed,     // the output file could not be created (system)
    WriteFailed,      // the output file could not be written (system)
    FolderFailed,     // a folder could not be created (system)
    ReplaceFailed,    // the good output could not take the existing file's place
    ReadFailed,       // the archive could not be read (system)
    // Given by the maker of an output that is not a file (see EngineHooks).
    LinkTargetEmpty,    // a symbolic link with an empty target
    LinkTargetHasNul,   // a symbolic link whose target holds a NUL byte
    LinkTargetTooLong,  // a symbolic link whose target is longer than the system allows
    LinkFailed,         // the symbolic link could not be made (system)
    // Given by the cipher hook (see EngineHooks).
    StrongEncryption,   // PKWARE strong encryption, which nothing here decrypts
};

// The current member's outcome details; after the run, the last member's (the one that
// stopped a run).
struct MemberOutcome {
    MemberReason reason;
    SystemFailure system;  // the system's values at the failure; {None, 0} when none
    uint32_t storedCrc;    // CrcMismatch: the CRC-32 the archive stores
    uint32_t actualCrc;    //              and the one of the decoded data
    DecoderFault decoderFault;  // DecoderFailed: the rule the data broke
    bool stoppedRun;       // during ZN_MEMBER_DONE: its decoding failed in a way that stops the
                           // run, so that no file of it was kept
};

// How a scan ended (ZS_OK: the directory was read), with what the walk saw when it gave up:
// its latest signature and the fixed part of the latest local header it passed over (null when
// none), or, for ZS_OPEN_FAILED, the system's values of the open (both 0 when the path itself
// was refused).
struct ScanEnd {
    ZipStatus status;
    uint32_t signature;
    const uint8_t* lastLocal;
    SystemFailure openFailure;
};

// What the existing-file hook decides for a file at the output path.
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

// How often the password-retry hook is asked for one member.
constexpr int PasswordTries = 3;

// Data of file members that go somewhere other than a file; false is a failed write.
using EngineSink = bool (*)(const uint8_t* bytes, uint32_t count);

// What a cipher hook is told of an encrypted member: its header's values and the start of its
// extra fields (the central one is empty where the scan keeps none).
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
// the encrypted data and a trailer after them, both counted in the compressed size.
struct MemberCipher {
    uint32_t headerSize;
    uint32_t trailerSize;
    uint16_t method;  // the compression method of the decrypted data
    bool crcStored;   // false: the stored CRC-32 is not compared (the trailer protects the data)
    // Reads the header at the archive's position and checks the password against it: ZS_OK,
    // ZS_BAD_PASSWORD, or the read failure. Asked again, after the engine moved back over the
    // header, for each retried password.
    ZipStatus (*checkPassword)(const char* password);
    // Decrypts the member's data in place, in their order, as they arrive in the input buffer:
    // ZS_OK, or ZS_BAD_DATA (the rule noted as a decoder fault) for bytes it could not decrypt.
    // The decoding stops there, before any decoder takes them, and the member is bad data.
    ZipStatus (*decrypt)(uint8_t* bytes, uint32_t count);
    // After the decoder, with the archive anywhere within the data: takes in the encrypted bytes
    // the decoder left unread, reads the trailer and checks it. ZS_OK, ZS_BAD_DATA (the rule
    // noted as a decoder fault), or the read failure.
    ZipStatus (*authenticate)();
    // The member is done with, however it ended: its key material goes.
    void (*end)();
};

// Each hook may be null, which is what the library does at that point.
struct EngineHooks {
    // The scan: reads the directory of the archive open in the context instead of the walk from
    // the first byte, filling the entry list the same way.
    ZipStatus (*readDirectory)();
    // A scan refused: told once how every scan ended, with the archive still open when it
    // was opened.
    void (*scanEnded)(const ScanEnd& end);
    // Selecting a member: called once per entry after the scan, with its name as kept
    // (backslashes as separators); false passes the member over without any report.
    bool (*selectMember)(const char* name);
    // Before the first write: called once per run, before the first folder or file is made;
    // false stops the run with ZS_DIR_FAILED.
    bool (*beforeFirstWrite)();
    // An existing file (or a symbolic link that leads to a file or nowhere) at a file member's
    // output path, once the path passed every check. For Rename a new name, relative to the
    // destination, is written into newName (size bytes); it goes through the same checks.
    ReplaceAnswer (*existingFile)(const char* path, char* newName, size_t size);
    // A password retry: asked, when the run was given no password, for an encrypted member whose
    // check fails with the password held, up to PasswordTries times; attempt counts from 1.
    // False ends the asking for the whole run.
    bool (*passwordRetry)(const char* member, int attempt, char* buffer, size_t size);
    // A member written: after a file member was put in place (before its ZN_MEMBER_DONE) and
    // after a folder member was created; never for a member that was not kept.
    void (*memberWritten)(const MemberWritten& member);
    // An output that is not a file, of every member: with a sink, the data of every file member
    // go to it, no folder or file is made and no output path is built or checked.
    EngineSink sink;
    // An output that is not a file, of one member: on Unix a symbolic link, whose data are its
    // target. Asked for every file member that gets as far as its output path's checks, from
    // the made-by byte and the external attributes; null for a file, or the sink that takes
    // this member's data. A member that gets a sink goes through the checks of a file (length,
    // name, links on the way, folders, the archive itself, the existing-file hook), and what
    // lies at its output path must be what a file's output could replace, except that a link
    // the existing-file hook lets go stays until the output takes its place. Its data go to the
    // sink with the progress reports and the CRC-32 comparison of a file; bad data are bad data
    // and nothing is made. Only after good data is the maker called, with the output path
    // (backslashes as separators). Nothing at the path has been touched before: the maker puts
    // the output in place or leaves the path as it was, and returns reason None, or why not
    // (the member is then skipped with that reason). Both or neither.
    EngineSink (*specialOutput)(uint8_t madeBy, uint32_t externalAttributes);
    MemberOutcome (*makeSpecialOutput)(const char* path);
    // The times of a file member's output file instead of its DOS date and time: asked just
    // before the file is closed, with what the member-written hook is told of the member if it
    // is kept; true with the times (seconds since 1970, UTC) to stamp, false for the DOS date
    // and time. The file may still lie under a new name beside member.path then.
    bool (*fileTime)(const MemberWritten& member, int64_t* modified, int64_t* accessed);
    // A file member's output file made: called right after it was created, with the name of
    // the file its data go into (the output path, or the new file beside an existing one that
    // it is to replace). That file is put in place or deleted before the member's event, or
    // before the run ends when the member stops it.
    void (*outputCreated)(const char* created);
    // The host's callbacks leave the folders below the destination as they are: what the loop
    // has found out about those folders then holds for the whole run. Without it the loop
    // forgets that at every notification, since a host may change anything from its callback.
    bool notificationsKeepFolders;
    // An encrypted member's cipher, asked before its password check: ZS_OK with cipher left
    // as it is (all null) for the traditional encryption, ZS_OK with cipher filled for one that
    // takes the member over, or the member's outcome (ZS_BAD_DATA, ZS_SKIPPED) with its reason
    // noted when it cannot be decrypted at all. A cipher's end is called once the member is done.
    ZipStatus (*memberCipher)(const EncryptedMember& member, MemberCipher* cipher);
    // The name an entry is kept under: asked by both scans for every entry whose whole name
    // was read, with its central header (the name length as stored), the name (its NUL behind
    // the stored bytes, in a buffer of MaxPathLength + 1 bytes) and the central extra field
    // (null from the walk from the first byte, which does not read it). It writes the name to
    // keep over the stored one, in the engine's spelling (backslashes as separators), and
    // returns true; false, with the name left as it was, when that name would be longer than
    // MaxPathLength bytes: the entry is then kept as a cut name. Without it the stored name is
    // kept with its slashes turned into backslashes.
    bool (*entryName)(const uint8_t* header, char* name, const uint8_t* extra,
                      uint16_t extraLength);
    // How the names the run keeps reach the system: with the entry-name hook's names, a
    // backslash of a name may stand in them (PathSpellingWithNameBackslashes). Given to the
    // platform for the length of each run.
    PathSpelling pathSpelling;
    // Hidden members (the DOS attribute) are written like any other file. Without it they are
    // skipped, and an existing file of the name is left alone.
    bool extractHidden;
    // A password buffer of the caller's own, of passwordSize bytes, instead of the context's
    // CryptMaxPassword + 1: the password given and every one the retry hook types are held
    // there, up to passwordSize - 1 bytes (a longer one is too long, as past CryptMaxPassword
    // without it). The loop wipes it at the end of every run. Both or neither.
    char* passwordBuffer;
    size_t passwordSize;
    // An existing read-only file at a file member's output path is replaced, as a writable one
    // is, when the run replaces existing files: the member's data still go into a new file
    // beside it, and the old file loses its read-only attribute only once they turned out good,
    // just before the new file takes its place (and gets it back if that fails). Without it
    // such a member is skipped with reason ReadOnly.
    bool replaceReadOnly;
    // A volume label is skipped with its reason but, like a file kept by choice, is no problem
    // of the run's: it does not make the call's result.
    bool volumeLabelsAreNoProblem;
    // The member to extract next, instead of the entry list in its order: asked before the first
    // member (previous null) and after each member while the run goes on, with the entry list,
    // the member just dealt with and the outcome it added to the call's result (ZS_OK for none:
    // extracted, kept by choice, or a volume label that is no problem). It returns a selected
    // entry of the list, or null to end the loop. Several processes can so share one archive's
    // members, each with its own run.
    ZipEntry* (*nextMember)(ZipEntry* list, ZipEntry* previous, ZipStatus previousOutcome);
    // Runs that only check passwords: each encrypted member goes as far as its password check,
    // made as in any run (with the retry hook asked as ever, the password held carried from
    // member to member), and ends there: nothing is made or decoded. A member whose check
    // fails, or which is refused before it, is reported as in any run; one whose check passes
    // is not reported and adds nothing to the call's result. Members not encrypted are passed
    // over without a report, their local headers unread. So a tool learns ahead of a run every
    // password question the run would ask, and how each check would end.
    bool passwordsOnly;
    // The password of each encrypted member, asked just before its check (null: none was
    // given): that password is checked alone, neither the password given to the run nor the
    // retry hook has a say. For a tool that settled each member's password ahead of the run.
    const char* (*memberPassword)();
};

// Installs the table for the following runs (null: none). The table must outlive them.
void EngineSetHooks(const EngineHooks* hooks);
// The table installed; a table of null hooks when there is none.
const EngineHooks& Hooks();

const MemberOutcome& EngineMemberOutcome();

// The loop's and the scan's side of the outcome record.
void ReasonReset();
void ReasonNote(MemberReason reason);
void ReasonNoteSystem(MemberReason reason, const SystemFailure& failure);
void ReasonNoteCrc(uint32_t stored, uint32_t actual);
void ReasonNoteDecoderFault(DecoderFault fault);
MemberReason ReasonNoted();
void NoteRunStopped(bool stopped);
// The outcome the maker of an output that is not a file gave.
void ReasonNoteOutcome(const MemberOutcome& outcome);

#endif
