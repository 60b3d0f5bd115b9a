#include "cli/reasons.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// The engine's platform layer reports Win32 error codes; these are the ones it sets on Linux.
int ErrnoOfSystemError(uint32_t systemError) {
    switch (systemError) {
    case 2: return ENOENT;    // ERROR_FILE_NOT_FOUND
    case 3: return ENOTDIR;   // ERROR_PATH_NOT_FOUND
    case 4: return EMFILE;    // ERROR_TOO_MANY_OPEN_FILES
    case 5: return EACCES;    // ERROR_ACCESS_DENIED
    case 32: return EBUSY;    // ERROR_SHARING_VIOLATION
    case 80:                  // ERROR_FILE_EXISTS
    case 183: return EEXIST;  // ERROR_ALREADY_EXISTS
    case 112: return ENOSPC;  // ERROR_DISK_FULL
    case 206: return ENAMETOOLONG;
    default: return EIO;
    }
}

std::string WithSystem(const char* what, const MemberOutcome& outcome) {
    return std::string(what) + ": " + SystemErrorText(outcome.systemError, outcome.errnoValue);
}

std::string CrcText(const MemberOutcome& outcome) {
    char text[80];
    snprintf(text, sizeof text, "CRC-32 of the data is %08x, the archive says %08x",
             outcome.actualCrc, outcome.storedCrc);
    return text;
}

// The system's limit, as the link maker (cli/unix_details.cpp) applies it.
std::string LinkTooLongText() {
    return "the link's target is over " + std::to_string(PATH_MAX - 1) + " bytes";
}

}  // namespace

std::string SystemErrorText(uint32_t systemError, int errnoValue) {
    if (errnoValue != 0) return strerror(errnoValue);
    if (systemError == 0) return "unknown error";
    return strerror(ErrnoOfSystemError(systemError));
}

std::string ReasonText(const MemberOutcome& outcome) {
    switch (outcome.reason) {
    case MemberReason::None: return "";
    case MemberReason::Hidden: return "hidden member, never written";
    case MemberReason::VolumeLabel: return "a volume label, never written";
    case MemberReason::UnsafeName: return "unsafe name, it would leave the destination";
    case MemberReason::PathTooLong: return "path over 280 bytes";
    case MemberReason::PasswordTooLong: return "password over 21 characters";
    case MemberReason::NoPassword: return "no password given";
    case MemberReason::WrongPassword: return "the password does not fit";
    case MemberReason::ReadOnly: return "an existing read-only file";
    case MemberReason::LinkInTheWay: return "a symbolic link is in the way";
    case MemberReason::Device: return "a device of that name is in the way";
    case MemberReason::IsTheArchive: return "it would overwrite the archive";
    case MemberReason::NotAFile: return "a folder of that name is in the way";
    case MemberReason::KeptByChoice: return "the existing file is kept";
    case MemberReason::NoDecoder: return "no decoder for its compression method";
    case MemberReason::CrcMismatch: return CrcText(outcome);
    case MemberReason::DecoderFailed: return "the decoder found the compressed data malformed";
    case MemberReason::Overlapping: return "its data overlap another member's";
    case MemberReason::CreateFailed: return WithSystem("cannot create", outcome);
    case MemberReason::WriteFailed: return WithSystem("cannot write", outcome);
    case MemberReason::FolderFailed: return WithSystem("cannot create a folder", outcome);
    case MemberReason::ReplaceFailed: return WithSystem("cannot replace the file", outcome);
    case MemberReason::ReadFailed: return "the archive ended early or could not be read";
    case MemberReason::LinkTargetEmpty: return "the link's target is empty";
    case MemberReason::LinkTargetHasNul: return "the link's target holds a NUL byte";
    case MemberReason::LinkTargetTooLong: return LinkTooLongText();
    case MemberReason::LinkFailed: return WithSystem("cannot make the link", outcome);
    }
    return "";
}
