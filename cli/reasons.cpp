#include "cli/reasons.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "api/zipex.h"
#include "cli/messages.h"
#include "tool/library_methods.h"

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
    return SystemReason(what, SystemErrorText(outcome.systemError, outcome.errnoValue));
}

std::string CrcText(const MemberOutcome& outcome) {
    return CrcMismatchReason(outcome.actualCrc, outcome.storedCrc);
}

// The decoder's rule; a decoder that named none gets the general words.
const char* FaultText(DecoderFault fault) {
    switch (fault) {
    case DecoderFault::None: return ReasonDecoderFailed;
    case DecoderFault::DataEndTooSoon: return FaultDataEndTooSoon;
    case DecoderFault::PastSize: return FaultPastSize;
    case DecoderFault::SizeUnderHeader: return FaultSizeUnderHeader;
    case DecoderFault::MissingCode: return FaultMissingCode;
    case DecoderFault::StoredSizesDiffer: return FaultStoredSizesDiffer;
    case DecoderFault::ReservedBlockType: return FaultReservedBlockType;
    case DecoderFault::StoredLengthCheck: return FaultStoredLengthCheck;
    case DecoderFault::LengthSymbol: return FaultLengthSymbol;
    case DecoderFault::DistanceSymbol: return FaultDistanceSymbol;
    case DecoderFault::CodeLengthCodeLengths: return FaultCodeLengthCodeLengths;
    case DecoderFault::LiteralCodeLengths: return FaultLiteralCodeLengths;
    case DecoderFault::TooManyCodeLengths: return FaultTooManyCodeLengths;
    case DecoderFault::EndsShortOfSize: return FaultEndsShortOfSize;
    case DecoderFault::TreeDescriptionSize: return FaultTreeDescriptionSize;
    case DecoderFault::TreeLengths: return FaultTreeLengths;
    case DecoderFault::FollowerCount: return FaultFollowerCount;
    case DecoderFault::FollowerIndex: return FaultFollowerIndex;
    case DecoderFault::FirstCodeNotByte: return FaultFirstCodeNotByte;
    case DecoderFault::UnknownControlCode: return FaultUnknownControlCode;
    case DecoderFault::WidthPast13: return FaultWidthPast13;
    case DecoderFault::FreeEntry: return FaultFreeEntry;
    case DecoderFault::StringChainLoops: return FaultStringChainLoops;
    case DecoderFault::LibraryRefused: return FaultLibraryRefused;
    case DecoderFault::MemoryLimit: return FaultMemoryLimit;
    case DecoderFault::AesFieldMissing: return FaultAesFieldMissing;
    case DecoderFault::AesVendorVersion: return FaultAesVendorVersion;
    case DecoderFault::AesKeyStrength: return FaultAesKeyStrength;
    case DecoderFault::AesSizeUnderHeader: return FaultAesSizeUnderHeader;
    case DecoderFault::AesCodeMismatch: return FaultAesCodeMismatch;
    case DecoderFault::AesCryptoMissing: return FaultAesCryptoMissing;
    case DecoderFault::AesKeystreamFailed: return FaultAesKeystreamFailed;
    }
    return ReasonDecoderFailed;
}

// PPMd is named for what it is; any other method without a decoder in the library or the tool
// gets the general reason.
const char* NoDecoderText() {
    return ZipMethodWithoutDecoder() == MethodPpmd ? ReasonPpmdUnsupported : ReasonNoDecoder;
}

}  // namespace

std::string SystemErrorText(uint32_t systemError, int errnoValue) {
    if (errnoValue != 0) return strerror(errnoValue);
    if (systemError == 0) return UnknownSystemError;
    return strerror(ErrnoOfSystemError(systemError));
}

std::string ReasonText(const MemberOutcome& outcome) {
    switch (outcome.reason) {
    case MemberReason::None: return "";
    case MemberReason::Hidden: return ReasonHidden;
    case MemberReason::VolumeLabel: return ReasonVolumeLabel;
    case MemberReason::UnsafeName: return ReasonUnsafeName;
    case MemberReason::PathTooLong: return ReasonPathTooLong;
    case MemberReason::PasswordTooLong: return ReasonPasswordTooLong;
    case MemberReason::NoPassword: return ReasonNoPassword;
    case MemberReason::WrongPassword: return ReasonWrongPassword;
    case MemberReason::ReadOnly: return ReasonReadOnly;
    case MemberReason::LinkInTheWay: return ReasonLinkInTheWay;
    case MemberReason::Device: return ReasonDevice;
    case MemberReason::IsTheArchive: return ReasonIsTheArchive;
    case MemberReason::NotAFile: return ReasonNotAFile;
    case MemberReason::EmptyName: return ReasonEmptyName;
    case MemberReason::KeptByChoice: return ReasonKeptByChoice;
    case MemberReason::NoDecoder: return NoDecoderText();
    case MemberReason::CrcMismatch: return CrcText(outcome);
    case MemberReason::DecoderFailed: return FaultText(outcome.decoderFault);
    case MemberReason::Overlapping: return ReasonOverlapping;
    case MemberReason::CreateFailed: return WithSystem(ReasonCannotCreate, outcome);
    case MemberReason::WriteFailed: return WithSystem(ReasonCannotWrite, outcome);
    case MemberReason::FolderFailed: return WithSystem(ReasonCannotCreateFolder, outcome);
    case MemberReason::ReplaceFailed: return WithSystem(ReasonCannotReplace, outcome);
    case MemberReason::ReadFailed: return ReasonReadFailed;
    case MemberReason::LinkTargetEmpty: return ReasonLinkTargetEmpty;
    case MemberReason::LinkTargetHasNul: return ReasonLinkTargetHasNul;
    // The system's limit, as the link maker (cli/unix_details.cpp) applies it.
    case MemberReason::LinkTargetTooLong: return LinkTargetTooLongReason(PATH_MAX - 1);
    case MemberReason::LinkFailed: return WithSystem(ReasonCannotMakeLink, outcome);
    case MemberReason::StrongEncryption: return ReasonStrongEncryption;
    }
    return "";
}

std::string ArchiveOpenDetail(uint16_t result) {
    if (result != ZR_OPEN_FAILED) return "";
    const MemberOutcome open = ZipArchiveOpenReason();
    if (open.systemError == 0 && open.errnoValue == 0) return "";
    return OpenFailureDetail(SystemErrorText(open.systemError, open.errnoValue));
}
