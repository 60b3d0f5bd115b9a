// Why the current member ended as it did: one record of its outcome's details, noted by the
// loop and the scan, read by the session's owner during its callbacks and after the run.
#ifndef ZIPEX_ENGINE_OUTCOME_H
#define ZIPEX_ENGINE_OUTCOME_H

#include <cstddef>
#include <cstdint>

#include "base/status.h"
#include "decoders/fault.h"
#include "platform/failure.h"

// Why a member ended as it did. The loop notes one reason per member that did not simply
// extract; the library's own session never reads it.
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
    KeptByChoice,     // the existing-file question was answered Keep
    NoDecoder,        // a compression method without a decoder here
    CrcMismatch,      // the data decoded, but the CRC-32 differs (storedCrc, actualCrc)
    DecoderFailed,    // the decoder found the compressed data malformed (decoderFault)
    Overlapping,      // its data would be another member's records or data
    CreateFailed,     // the output file could not be created (system)
    WriteFailed,      // the output file could not be written (system)
    FolderFailed,     // a folder could not be created (system)
    ReplaceFailed,    // the good output could not take the existing file's place
    ReadFailed,       // the archive could not be read (system)
    // Given by the maker of an output that is not a file (see EngineOutput).
    LinkTargetEmpty,    // a symbolic link with an empty target
    LinkTargetHasNul,   // a symbolic link whose target holds a NUL byte
    LinkTargetTooLong,  // a symbolic link whose target is longer than the system allows
    LinkFailed,         // the symbolic link could not be made (system)
    // Given by the session's ciphers (see EngineCiphers).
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
