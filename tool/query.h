// What the command-line tool asks of an extraction and what it sets: its runs, queries about
// the member being reported, the choice of scan, and the tool's questions and options, which
// this layer puts into its engine session. None of it is in the DLL or the shared library.
#ifndef ZIPEX_TOOL_QUERY_H
#define ZIPEX_TOOL_QUERY_H

#include <cstddef>
#include <cstdint>

#include "base/sizes.h"
#include "base/status.h"
#include "engine/session.h"

// The state every function here acts on (tool/session.h): the caller's, one per run at a time.
struct ToolSession;

// The member a notice of a tool run is about, read when the notice is made.
struct ToolNoticeMember {
    // Backslashes as separators (with the name rules set, see ToolSetNameRules, the name they
    // give); null outside a member.
    const char* name;
    bool folder;  // ZN_MEMBER_DONE of a folder
    // ZN_MEMBER_DONE of a member whose decoding failed in a way that stops the run (the same
    // event as for a member extracted), so that no file of it was kept.
    bool failed;
    // Why it was skipped, failed or had bad data (a CRC-32 mismatch with both values); reason
    // None for a member extracted.
    MemberOutcome outcome;
};

// A notice of a tool run: a member event (ZN_MEMBER_DONE, ZN_BAD_DATA, ZN_BAD_PASSWORD,
// ZN_SKIPPED of the library's header), or, with event 0, a progress value: the member's bytes
// still to come and its uncompressed size, in full. Either way, the member it is about.
struct ToolNotice {
    int32_t event;
    uint64_t remaining;
    uint64_t size;
    ToolNoticeMember member;
};
// The tool's callback, handed back the self given to the run; 0xFFFF stops the run.
using ToolNotify = uint16_t (*)(void* self, const ToolNotice& notice);

// Data of file members that go somewhere other than a file; false is a failed write.
using EngineSink = bool (*)(const uint8_t* bytes, uint32_t count);

// Scans the archive with the tool's scan and extracts its members as ZIP_Decompress does with
// the library's rules, but with the tool's: its order, outputs (the session's sink, see
// ToolSetOutputSink), names, questions and options. optionWord is ZIP_Decompress's options (1:
// folder names kept). Returns the run's status. The runs below are this run for one mode each.
ZipStatus ToolDecompress(ToolSession& session, const char* archivePath, const char* destination,
                         const char* password, uint32_t optionWord, ToolNotify notify, void* self);

// The members' files (and folders) under destination (as ToolDecompress takes it), with their
// folder names when keepFolders, else under their last names alone; never through a sink.
ZipStatus ToolExtract(ToolSession& session, const char* archivePath, const char* destination,
                      const char* password, bool keepFolders, ToolNotify notify, void* self);
// Every selected member decoded and its CRC-32 compared, the data kept nowhere: nothing is
// made on disk, and the notices are an extraction's.
ZipStatus ToolTest(ToolSession& session, const char* archivePath, const char* password,
                   ToolNotify notify, void* self);
// Every selected file member's data handed to sink, member after member, and nothing made on
// disk (see ToolSetOutputSink); the notices are an extraction's.
ZipStatus ToolPipe(ToolSession& session, const char* archivePath, const char* password,
                   EngineSink sink, ToolNotify notify, void* self);

// ---- The archive scan --------------------------------------------------------------------

// How the following calls of ToolDecompress read the archive's directory. Sequential (what
// the library does until this is called) walks the archive from its first byte, record after
// record. CentralDirectory finds the end record from the end of the file and reads the central
// directory where it says: it also takes members with data descriptors, ZIP64 records and
// extra fields (sizes, offsets and counts beyond 32 bits), and bytes in front of the first
// local header (a self-extracting program), and it refuses members that overlap others (reported as bad data).
enum class ToolArchiveScan { Sequential, CentralDirectory };
void ToolSetArchiveScan(ToolSession& session, ToolArchiveScan scan);

// With reuse, the central-directory scan keeps what its check of the members' places found
// (which members overlap others, see above) and a later scan of the same directory, in this
// process or in one forked from it, takes that instead of reading every local header again: a
// directory at the same place whose members have the same local-header offsets and compressed
// sizes. For workers that each scan the archive their parent has listed. false (the default)
// forgets what was kept.
void ToolReuseMemberPlaces(ToolSession& session, bool reuse);

// Why the latest call's scan refused its archive. The sequential scan's refusals are
// accounted for only once ToolSetArchiveScan has been called.
enum class ToolScanProblem {
    None,            // no refusal, or nothing more to say (the archive ended early)
    NoZipRecords,    // no local header and no end record: not a ZIP archive
    BytesInFront,    // sequential: ToolLastScanProblemValue() bytes before the first local header
    DataDescriptor,  // sequential: a member's sizes follow its data
    Zip64,           // sequential: ZIP64 records
    UnexpectedRecord,  // sequential: no ZIP record at offset ToolLastScanProblemValue()
    BadDirectory,    // central: the directory is not where the end record says, or is damaged
    Spanned,         // central: the archive spans several disks or files
};
ToolScanProblem ToolLastScanProblem(const ToolSession& session);
uint64_t ToolLastScanProblemValue(const ToolSession& session);

// During a callback or a hook called about a member (such as the file-time query), after the
// central-directory scan: the member's central extra field, its length in *length; nullptr
// (and 0) after the sequential scan, which does not keep it, and outside a member.
const uint8_t* ToolCurrentMemberExtra(const ToolSession& session, uint16_t* length);

// ---- The tool's options ----------------------------------------------------------------------

// The tool's choices for the following runs, as values; each false (or null) is the library's
// rule.
struct ToolOptions {
    // Hidden members (the DOS attribute) are written like any other file; false: they are
    // skipped, as the library does.
    bool extractHidden = false;
    // A volume label, skipped with its reason, is left out of the call's result, as a file kept
    // by choice is; false: it makes the result ZR_SKIPPED, as in the library.
    bool volumeLabelsAreNoProblem = false;
    // An existing read-only file is replaced like a writable one when the run replaces files (a
    // member kept only once it turned out good, then put in the old file's place); false: such
    // a member is skipped, reason ReadOnly.
    bool replaceReadOnly = false;
    // The callback given to ToolDecompress leaves the folders below the destination as they are
    // (the tool's own report only prints). Then what a run found out about those folders (that
    // they exist and are no links) holds for the whole run, and a folder is looked at once, not
    // for every member. False: it is looked at again after every callback.
    bool notificationsKeepFolders = false;
    // The runs only check passwords: each encrypted member goes as far as its password check,
    // made as in any run (the retry prompt asked as ever, the password that fits kept for the
    // members after it), and no further: nothing is made on disk, nothing decoded. A member
    // whose check fails (or which is refused before it) is reported as in any run; one whose
    // check passes gets no notification and its outcome, as the next-member query is told, is
    // ZS_OK. Members not encrypted are passed over without a notification. False: runs extract.
    bool passwordsOnly = false;
    // A password buffer of the tool's own, of passwordSize bytes, in which the loop holds the
    // password given to ToolDecompress and every one the retry prompt types, up to
    // passwordSize - 1 bytes, where the library takes at most CryptMaxPassword; the loop wipes
    // it at the end of every run. Null (or a size of 0): the library's rule.
    char* passwordBuffer = nullptr;
    size_t passwordSize = 0;
};
void ToolSetOptions(ToolSession& session, const ToolOptions& options);
// The options the session's runs take now.
ToolOptions ToolOptionsOf(const ToolSession& session);

// ---------------------------------------------------------------------------------------------
// Why a member ended as it did, the tool's say on existing files and on retried passwords, and
// the Unix details of members made on Unix. With none of these hooks set the loop behaves
// exactly as the library's.

// During a hook called about a member: why it was skipped, failed or had bad data (a CRC-32
// mismatch with both values; the callback's notices carry it too); after the call, the last
// member's (the one that stopped a run). Reason None for a member extracted.
MemberOutcome ToolCurrentMemberReason(const ToolSession& session);

// After ToolDecompress returned ZR_OPEN_FAILED: the system's error values of the archive's
// open (both 0 when the path itself was refused, null or too long).
MemberOutcome ToolArchiveOpenReason(const ToolSession& session);

// Asked for a file member when a plain file already exists at its output path, once the path
// has passed the checks of its length, name, links and folders (a link, device or folder in
// the way is reported as such, never asked about). path is the output path (backslashes as
// separators). For Rename the query writes a new name, relative to the destination, of at
// most size - 1 bytes into newName (an empty one keeps the file); the member then goes there
// through the same checks, and is asked about again if that name exists too. Keep reports
// the member skipped (reason KeptByChoice) without making it the call's result. Without a
// query an existing file is replaced, as the DLL always does.
// The query is handed back the self given with it, as is every question and hook below.
using ReplaceQuery = ReplaceAnswer (*)(void* self, const char* path, char* newName, size_t size);
void ToolSetReplaceQuery(ToolSession& session, ReplaceQuery query, void* self);

// Before a run: whether ToolDecompress into destination would ask the replace query about the
// member of this name (as kept, backslashes as separators), given what lies on disk now. True
// with the path the query would be given; false for a free path and for a name the loop
// refuses first (unsafe, too long, the archive itself, a link or a file among its folders).
// Only the name is looked at: a member the loop skips for another reason may be asked about.
bool ToolOutputIsTaken(const char* destination, const char* name, bool keepFolders,
                       const char* archivePath, char (&path)[MaxPathLength + 1]);

// With this prompt installed (and ToolDecompress given a null password) the loop asks it for
// every encrypted member whose check fails with the password it holds: up to PasswordTries
// times for that member, with attempt counting from 1. A password that fits is kept for the members after it. Returning false ends the
// asking for the whole run.
using PasswordRetryPrompt = bool (*)(void* self, const char* member, int attempt, char* buffer,
                                     size_t size);
void ToolSetPasswordRetryPrompt(ToolSession& session, PasswordRetryPrompt prompt, void* self);

// The password of each encrypted member, asked just before its check (null: none was given),
// which is then checked alone, instead of the password given to ToolDecompress and the retry
// prompt. For a tool that settled the members' passwords ahead (the next-member query tells it
// which member is in hand). Null (the default): the run's password and its retries.
using MemberPasswordQuery = const char* (*)(void* self);
void ToolSetMemberPasswords(ToolSession& session, MemberPasswordQuery query, void* self);

// During a run, from a hook or a callback: the password the loop holds in the tool's buffer
// (see ToolOptions), the one its latest check used; null without that buffer.
const char* ToolPasswordHeld(const ToolSession& session);

// Called after a file member has been put in place (before its ZN_MEMBER_DONE) and after a
// folder member has been created, never for a member that was not kept.
using MemberWrittenHook = void (*)(void* self, const MemberWritten& member);
void ToolSetMemberWrittenHook(ToolSession& session, MemberWrittenHook hook, void* self);

// Asked for a file member just before its output file is closed, with what the member-written
// hook is told of the member if it is kept: true with the times to stamp (seconds since 1970,
// UTC), false for the member's DOS date and time. The file is stamped once, with one or the
// other.
using FileTimeQuery = bool (*)(void* self, const MemberWritten& member, int64_t* modified,
                               int64_t* accessed);
void ToolSetFileTimeQuery(ToolSession& session, FileTimeQuery query, void* self);

// Called right after a file member's output file was created, with the name of the file its
// data go into: the output path, or the new file beside an existing one that it is to replace
// once its data turned out good (the existing file itself is never named). That file is put in
// place or deleted before the member's event, or before the run ends when the member stops it.
// Null (the default): nothing is called.
using OutputCreatedHook = void (*)(void* self, const char* created);
void ToolSetOutputCreatedHook(ToolSession& session, OutputCreatedHook hook, void* self);

// What became of a file the output-created hook named that an extraction which never ended
// (its process killed) may have left: deleted, not there (or no plain file, which is left
// alone), or still there because it could not be deleted.
enum class ToolLeftOutput { Removed, NothingThere, NotRemoved };
ToolLeftOutput ToolRemoveLeftOutput(const char* created);

// A file member whose output is not a file but something the tool makes from the member's
// data: on Unix a symbolic link, whose data are its target (see EngineOutput in
// engine/session.h for what the loop does with such a member). The query is asked for every file
// member that gets as far as its output path's checks; the maker, only after good data, gets
// the output path, the first SpecialDataKept bytes of the data, and whole false when there
// were more; both are handed the one self. Both or neither: with either null, every member's
// output is a file.
constexpr uint32_t SpecialDataKept = 4096;
using SpecialOutputQuery = bool (*)(void* self, uint8_t madeBy, uint32_t externalAttributes);
using SpecialOutputMaker = MemberOutcome (*)(void* self, const char* path, const uint8_t* data,
                                             uint32_t length, bool whole);
void ToolSetSpecialOutput(ToolSession& session, SpecialOutputQuery query, SpecialOutputMaker maker,
                          void* self);

// ---- Listing, member selection, output without files, the destination made on demand ----

// One member of the archive's directory as the scan read it.
struct ToolListedMember {
    const char* name;  // backslashes as separators, at most 280 bytes (see ToolSetNameRules)
    uint64_t size;     // uncompressed
    uint64_t compressedSize;
    uint32_t crc;
    uint16_t method;
    uint16_t flags;
    uint16_t dosDate;
    uint16_t dosTime;
    bool folder;
    // The central extra field after the central-directory scan (null after the sequential
    // one, which does not keep it).
    const uint8_t* extra;
    uint16_t extraLength;
};
using ToolListCallback = void (*)(void* self, const ToolListedMember& member);

// Reads the archive's directory with the scan the runs would use and hands over every
// member the filter selects (all without one), in directory order. Nothing is decoded or
// written; the callback is handed back self. Returns the scan's status (ZS_OK when the
// directory was read).
ZipStatus ToolList(ToolSession& session, const char* archivePath, ToolListCallback callback,
                   void* self);

// Decides which members are dealt with: called once per member, with its name as the scan
// kept it (backslashes as separators), when the directory has been read. Members it returns false
// for are passed over without any notification. Null (the default): every member.
using ToolMemberFilter = bool (*)(void* self, const char* name);
void ToolSetMemberFilter(ToolSession& session, ToolMemberFilter filter, void* self);

// With a sink, the data of every file member go to it instead of a file: nothing is created
// on disk (neither files nor folders) and no output path is built or checked, so hidden
// members and names that could not be written are decoded too. The CRC-32 is compared and the
// notifications are the same as for an extraction. A sink returning false is a failed write,
// which stops the run. Null (the default): files.
void ToolSetOutputSink(ToolSession& session, EngineSink sink);

// Called once per run, just before the first folder or file is created on disk; false stops
// the run with ZR_DIR_FAILED before anything is created. The tool makes a missing destination
// here. Null (the default): nothing is called.
using ToolBeforeFirstWrite = bool (*)(void* self);
void ToolSetBeforeFirstWrite(ToolSession& session, ToolBeforeFirstWrite hook, void* self);

// After ToolList through the central-directory scan: the archive comment behind the end
// record, its length in *length (0 when there is none, or after the sequential scan, which does
// not read the end record). Valid until the next scan.
const uint8_t* ToolArchiveComment(const ToolSession& session, uint16_t* length);

// After a run or ToolList: true when the archive's directory was read (its
// members were then gone through), false when the archive could not be opened or read.
bool ToolDirectoryWasRead(const ToolSession& session);

// Which selected member the following calls of ToolDecompress extract next, instead of all of
// them in directory order: asked before the first member (previous -1) and after each one
// while the run goes on, with the index of the member just dealt with among the selected
// members in directory order (as ToolList hands them over) and the outcome it added to
// the call's result (ZS_OK for none). True with the next member's index written into *next;
// false ends the run's loop. Several processes can share an archive's members so, each
// extracting those it is given. Null (the default): every selected member, in order.
using ToolNextMemberQuery = bool (*)(void* self, int64_t previous, ZipStatus previousOutcome,
                                     uint32_t* next);
void ToolSetMemberOrder(ToolSession& session, ToolNextMemberQuery query, void* self);

// ---- Names as their writer meant them -------------------------------------------------------

// Turns a name's stored bytes, of a character set chosen by the tool's user, into UTF-8: out
// has room for size bytes and receives the name and its NUL; false when the bytes are not text
// of that character set (the name's bytes are then kept).
using ToolNameConverter = bool (*)(const char* stored, size_t length, char* out, size_t size);

// From the following scan on (either scan), every member is kept under the name its writer
// meant, which the listing, the filter, the queries and the file system then see:
//   - a name flagged UTF-8 (flag bit 11) as stored;
//   - else the Unicode path extra field (0x7075, version 1) of the central directory when its
//     CRC-32 is that of the stored name (the walk from the first byte does not read the central
//     extra fields);
//   - else the converter's UTF-8, when there is one and it takes the name;
//   - else the stored bytes.
// A slash separates folders. A backslash does too, in a name made on MS-DOS, OS/2, Windows NTFS
// or VFAT that holds no slash: those systems cannot have one in a name. Anywhere else it is a
// character of the name, kept as PathNameBackslash() in the engine's names and written to the
// file system as a backslash. Control characters (below 0x20, and DEL) become '_'. A name that
// comes out longer than 280 bytes is skipped as too long. converter may be null.
void ToolSetNameRules(ToolSession& session, ToolNameConverter converter);
// Back to the library's names: as stored, every slash and backslash a separator.
void ToolKeepStoredNames(ToolSession& session);

#endif
