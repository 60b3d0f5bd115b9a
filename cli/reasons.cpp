/*
 * Turns a member's outcome, or the failure to open the archive, into words for the user.
 * ReasonText chooses by the outcome's reason: most reasons have a fixed phrase, and the others are
 * built from the outcome's checksums, decoder fault or system failure. System failures of members
 * and of the archive's open go through the same SystemErrorText. Nothing is stored here, though
 * the tool is asked for the words of registered faults and for the method that had no decoder.
 */
#include "cli/reasons.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "api/zipex.h"
#include "cli/messages.h"
#include "tool/faults.h"
#include "tool/library_methods.h"

namespace {

// Code 0 still gives a complete phrase, since SystemErrorText then supplies UnknownSystemError.
std::string WithSystem(const char* what, const MemberOutcome& outcome) {
    return SystemReason(what, SystemErrorText(outcome.system));
}

// The order matters: the checksum of the data as read goes first, the one stored for the member
// second.
std::string CrcText(const MemberOutcome& outcome) {
    return CrcMismatchReason(outcome.actualCrc, outcome.storedCrc);
}

// The decoder's rule: a built-in decoder's in the cli's words, a registered method's or
// cipher's (the tool's) in the words registered with it; a decoder that named none gets the
// general words.
const char* FaultText(DecoderFault fault) {
    // There is no default case, so a fault without a case here drops out of the switch and is
    // looked up among the registered words. A new built-in fault needs its own case, or it ends up
    // with the general words unless the tool has some for it.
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
    }
    const char* registered = ToolFaultText(fault);
    // A null must not get past this point: ReasonText makes a std::string of the result, which is
    // undefined for a null pointer.
    return registered != nullptr ? registered : ReasonDecoderFailed;
}

// PPMd is named for what it is; any other method without a decoder in the library or the tool
// gets the general reason.
const char* NoDecoderText() {
    // The tool's query takes no outcome, so the answer is about whatever method the tool noted
    // last, not about a member passed in.
    return ToolMethodWithoutDecoder() == MethodPpmd ? ReasonPpmdUnsupported : ReasonNoDecoder;
}

}  // namespace

// The platform's code on Linux is errno.
std::string SystemErrorText(const SystemFailure& failure) {
    // Zero means that no error was recorded; strerror(0) would describe it as a success in the
    // middle of a failure message.
    if (failure.code == 0) return UnknownSystemError;
    // strerror may reuse its buffer on the next call; returning a std::string copies the text
    // before that can happen.
    return strerror(static_cast<int>(failure.code));
}

// An empty result counts as "no reason" for callers: the report's FailureDetail adds nothing to
// the result line then.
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
    // For example, DecoderFailed with the fault WidthPast13 gives FaultWidthPast13, and with the
    // fault None it gives ReasonDecoderFailed.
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
    // Reached only by a value without a case above, which reads the same as None.
    return "";
}

std::string ArchiveOpenDetail(const ToolSession& session, uint16_t result) {
    if (result != ZR_OPEN_FAILED) return "";
    const MemberOutcome open = ToolArchiveOpenReason(session);
    // Unlike a member's reason, an open without a system code gets no detail at all, not
    // UnknownSystemError.
    if (open.system.code == 0) return "";
    return OpenFailureDetail(SystemErrorText(open.system));
}
