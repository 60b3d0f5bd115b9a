// Every text the tool prints, in one place: errors, cautions, the lines of each mode, the
// reasons' words, the questions, the help. Fixed texts are constants; a text with values in
// it is a function that formats it. A name ending in Line is a whole line, newline included.
// Names, paths and patterns come in as they are to be printed: the callers escape them.
#ifndef ZIPEX_CLI_MESSAGES_H
#define ZIPEX_CLI_MESSAGES_H

#include <cstdint>
#include <string>

// ---- Results ------------------------------------------------------------------------------

// A short text for a result code.
const char* ResultMeaning(uint16_t result);

// "result 0: ..." after a run without a problem.
std::string ResultOkLine(uint16_t result);
// The run's result on standard error; detail (the system's reason, if any) follows the
// meaning as it is.
std::string ResultFailureLine(const std::string& archive, uint16_t result,
                              const std::string& detail = "");
// The details a failed run's result may carry: why the archive could not be opened, or the
// reason of the member that ended the run.
std::string OpenFailureDetail(const std::string& systemText);
std::string MemberReasonDetail(const std::string& reason);

// ---- The command line ---------------------------------------------------------------------

std::string OptionNeedsValueLine(const char* option);
std::string UnknownShortOptionLine(int option);
std::string UnknownOptionLine(const char* option);
extern const char* const FolderNameNeededLine;
extern const char* const NoArchiveLine;
// what: "archive path" or "folder path"; the path as printed (escaped).
std::string BackslashPathLine(const char* what, const std::string& shownPath);
// A path holding the control character ^_, which zipex uses for a backslash of a name.
std::string StandInPathLine(const char* what, const std::string& shownPath);
// -O named a character set that iconv does not know.
std::string UnknownCharsetLine(const std::string& shownCharset);
// --threads with a value that is no count of workers.
std::string BadThreadsLine(const std::string& shownValue, unsigned most);
// What became of the file of the member a lost worker had in hand: none was left (none was
// being written), it was removed, or it could not be removed.
enum class LostFile { None, Removed, NotRemoved };
// A worker process that ended without finishing its members (killed, say), with the member it
// had in hand (empty for none) and what became of that member's file.
std::string WorkerLostLine(const std::string& how, const std::string& shownMember, LostFile file);

// The synopsis; behind it, the hint of a command line that went wrong, or the help.
extern const char* const Synopsis;
extern const char* const UsageHint;
extern const char* const HelpText;
// The help's list of exit statuses: one result code, then the usage error.
std::string HelpResultLine(uint16_t result);
std::string HelpUsageErrorLine(int status);
std::string VersionLine(const char* package, unsigned major, unsigned minor);

// ---- Extraction ---------------------------------------------------------------------------

std::string CannotCreateFolderLine(const std::string& folder, const std::string& why);
// Why a destination that is not a folder cannot be one.
extern const char* const FileOfThatNameExists;

// One member's line: what became of it, its name, and the reason (none when empty).
std::string MemberLine(const char* outcome, const std::string& name, const std::string& reason);
extern const char* const OutcomeExtracted;
extern const char* const OutcomeFolder;
extern const char* const OutcomeFailed;
extern const char* const OutcomeBadData;
extern const char* const OutcomeWrongPassword;
extern const char* const OutcomeKept;
extern const char* const OutcomeSkipped;

// The counts a summary names; failed and kept only when there are any.
struct SummaryCounts {
    unsigned extracted = 0;
    unsigned folders = 0;
    unsigned skipped = 0;
    unsigned badData = 0;
    unsigned wrongPassword = 0;
    unsigned failed = 0;
    unsigned kept = 0;  // existing files kept by the user's choice: no problem
};
std::string SummaryLine(const SummaryCounts& counts);

// ---- Questions ----------------------------------------------------------------------------

// The password of an encrypted member, first asked naming it, then again.
std::string PasswordQuestion(const std::string& archive, const std::string& member);
extern const char* const PasswordAgainQuestion;
extern const char* const PasswordTooLongLine;

// unzip's question about an existing file, its answer to an unknown answer (the answer's
// first byte shown), and the question for a new name.
std::string ReplaceQuestion(const std::string& name);
std::string InvalidResponseLine(const char* answer);
extern const char* const NewNameQuestion;

// ---- Listing ------------------------------------------------------------------------------

// The archive as the list and test modes name it first.
std::string ArchiveLine(const std::string& archive);

// -l: the heading, one line per member, the rule and the totals.
extern const char* const ShortListHeading;
std::string ShortListLine(unsigned long long size, const std::string& when,
                          const std::string& name);
extern const char* const ShortListRule;
std::string ShortListTotalsLine(unsigned long long size, unsigned count);

// -v: the same with method, compressed size, ratio (as text, "53%") and CRC-32.
extern const char* const VerboseListHeading;
std::string VerboseListLine(unsigned long long size, const std::string& method,
                            unsigned long long compressed, const std::string& ratio,
                            const std::string& when, uint32_t crc, const std::string& name);
extern const char* const VerboseListRule;
std::string VerboseListTotalsLine(unsigned long long size, unsigned long long compressed,
                                  const std::string& ratio, unsigned count);

// unzip's name for a compression method; deflate's (8) carries its level (0 to 3) as a letter.
std::string MethodName(uint16_t method, unsigned deflateLevel);

// ---- Testing ------------------------------------------------------------------------------

std::string TestingLine(const std::string& name, const std::string& verdict);
extern const char* const VerdictOk;
extern const char* const VerdictFailed;
extern const char* const VerdictDecoderFailed;
// The verdict on data that broke a rule of the format: the rule's words in parentheses.
std::string FaultVerdict(const std::string& rule);
std::string BadCrcVerdict(uint32_t computed, uint32_t stored);
extern const char* const VerdictWrongPassword;
extern const char* const VerdictSkipped;

// The closing line: no errors among the members chosen by pattern (counting them), no errors
// in the whole archive, or at least one.
std::string NoErrorsInChosenLine(const std::string& archive, unsigned tested);
std::string NoErrorsLine(const std::string& archive);
std::string ErrorsDetectedLine(const std::string& archive);

// ---- Member patterns ----------------------------------------------------------------------

std::string NoMemberMatchesLine(const std::string& pattern);

// ---- Why the archive's directory could not be read ------------------------------------------

// One refusal; hint points at what else reads the archive, or is empty.
std::string ScanProblemLine(const char* archive, const char* reason, const char* hint);
std::string BytesInFrontLine(const char* archive, uint64_t count, const char* hint);
std::string NoRecordAtLine(const char* archive, uint64_t offset, const char* hint);
extern const char* const CentralDirectoryHint;
extern const char* const ScanNoZipRecords;
extern const char* const ScanDataDescriptor;
extern const char* const ScanZip64;
extern const char* const ScanBadDirectory;
extern const char* const ScanSpanned;

// ---- Why a member ended as it did ---------------------------------------------------------

extern const char* const ReasonHidden;
extern const char* const ReasonVolumeLabel;
extern const char* const ReasonUnsafeName;
extern const char* const ReasonPathTooLong;
extern const char* const ReasonPasswordTooLong;
extern const char* const ReasonNoPassword;
extern const char* const ReasonWrongPassword;
extern const char* const ReasonReadOnly;
extern const char* const ReasonLinkInTheWay;
extern const char* const ReasonDevice;
extern const char* const ReasonIsTheArchive;
extern const char* const ReasonNotAFile;
extern const char* const ReasonEmptyName;
extern const char* const ReasonKeptByChoice;
extern const char* const ReasonNoDecoder;
extern const char* const ReasonPpmdUnsupported;
extern const char* const ReasonDecoderFailed;
extern const char* const ReasonOverlapping;
extern const char* const ReasonReadFailed;
extern const char* const ReasonLinkTargetEmpty;
extern const char* const ReasonLinkTargetHasNul;
extern const char* const ReasonStrongEncryption;
std::string LinkTargetTooLongReason(unsigned longest);
std::string CrcMismatchReason(uint32_t actual, uint32_t stored);
// A failed system call: what was tried, then the system's own text.
extern const char* const ReasonCannotCreate;
extern const char* const ReasonCannotWrite;
extern const char* const ReasonCannotCreateFolder;
extern const char* const ReasonCannotReplace;
extern const char* const ReasonCannotMakeLink;
std::string SystemReason(const char* what, const std::string& systemText);
extern const char* const UnknownSystemError;

// The rule of the format that a member's data broke, as a built-in decoder names it (the
// tool's methods and cipher register the words of their own faults, tool/faults.cpp).
extern const char* const FaultDataEndTooSoon;
extern const char* const FaultPastSize;
extern const char* const FaultSizeUnderHeader;
extern const char* const FaultMissingCode;
extern const char* const FaultStoredSizesDiffer;
extern const char* const FaultReservedBlockType;
extern const char* const FaultStoredLengthCheck;
extern const char* const FaultLengthSymbol;
extern const char* const FaultDistanceSymbol;
extern const char* const FaultCodeLengthCodeLengths;
extern const char* const FaultLiteralCodeLengths;
extern const char* const FaultTooManyCodeLengths;
extern const char* const FaultEndsShortOfSize;
extern const char* const FaultTreeDescriptionSize;
extern const char* const FaultTreeLengths;
extern const char* const FaultFollowerCount;
extern const char* const FaultFollowerIndex;
extern const char* const FaultFirstCodeNotByte;
extern const char* const FaultUnknownControlCode;
extern const char* const FaultWidthPast13;
extern const char* const FaultFreeEntry;
extern const char* const FaultStringChainLoops;

// -l and -v on an archive without members: the table is left out, as unzip leaves it out.
std::string EmptyArchiveWarningLine(const std::string& archive);

// -t: a verdict followed by the reason extraction gives, in parentheses; the verdict alone
// when there is no reason.
std::string VerdictWithReason(const char* verdict, const std::string& reason);

#endif
