// The texts of messages.h. Where a text has values in it, its format stays here with it.
#include "cli/messages.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "api/zipex.h"

namespace {

// printf into a string of whatever length the text needs.
__attribute__((format(printf, 1, 2))) std::string Format(const char* format, ...) {
    // The text is formatted in two passes over the same arguments, one to measure it and one to
    // write it, so no caller has to guess a size or have a long path cut.
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    // The measuring pass uses up its argument list, which may not be read again afterwards. The
    // copy has to be taken before that pass, and the writing pass reads the copy.
    va_copy(again, arguments);
    // With a null buffer and size 0 nothing is written; the return value is the length the full
    // text would have, without its terminating NUL, or a negative number when formatting fails.
    const int length = vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    std::string text;
    // A length of 0 and a negative length both end in an empty string, so a formatting error
    // reaches the caller as no text rather than as an error.
    if (length > 0) {
        // The extra byte is for the NUL that vsnprintf puts at the end. In a buffer of exactly
        // length bytes it would drop the last character to make room, which for most of these
        // texts is the newline.
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        vsnprintf(buffer.data(), buffer.size(), format, again);
        // The explicit length leaves the terminating NUL out of the string.
        text.assign(buffer.data(), static_cast<size_t>(length));
    }
    va_end(again);
    return text;
}

// Zero takes the plural as well: "0 files", "1 file", "2 files". Both totals lines of the listing
// share this.
const char* Files(unsigned count) { return count == 1 ? "file" : "files"; }

}  // namespace

// ---- Results ------------------------------------------------------------------------------

const char* ResultMeaning(uint16_t result) {
    // The run's result lines and the help's list of exit statuses all take their words from here,
    // so a changed meaning changes in each of them. The default gives text for a code without a
    // case, so the %s formats that print the result never receive a null pointer.
    switch (result) {
    case ZR_OK: return "all members handled without a problem";
    case ZR_BAD_ARCHIVE: return "not a ZIP archive zipex can read";
    case ZR_NO_MEMORY: return "out of memory";
    case ZR_BAD_DATA: return "a member had bad data and was not kept";
    case ZR_OPEN_FAILED: return "the archive could not be opened";
    case ZR_ERROR: return "the extraction failed";
    case ZR_DIR_FAILED: return "a destination folder could not be created";
    case ZR_READ_FAILED: return "the archive ended early or could not be read";
    case ZR_WRITE_FAILED: return "an output file could not be written";
    case ZR_SEEK_FAILED: return "the archive could not be positioned";
    case ZR_ABORTED: return "the extraction was stopped";
    case ZR_BAD_PASSWORD: return "a member did not accept the password";
    case ZR_SKIPPED: return "a member was not extracted";
    default: return "unknown result";
    }
}

std::string ResultOkLine(uint16_t result) {
    return Format("result %u: %s\n", result, ResultMeaning(result));
}

std::string ResultFailureLine(const std::string& archive, uint16_t result,
                              const std::string& detail) {
    // The detail follows the meaning without a separator, so it must bring its own:
    // OpenFailureDetail starts with ": " and MemberReasonDetail with " (". An empty detail leaves
    // the line ending right after the meaning.
    return Format("zipex: %s: result %u: %s%s\n", archive.c_str(), result, ResultMeaning(result),
                  detail.c_str());
}

std::string OpenFailureDetail(const std::string& systemText) { return ": " + systemText; }

std::string MemberReasonDetail(const std::string& reason) { return " (" + reason + ")"; }

// ---- The command line ---------------------------------------------------------------------

std::string OptionNeedsValueLine(const char* option) {
    // The option is printed exactly as given, so its dashes have to be part of the string. It must
    // not be null.
    return Format("zipex: option %s needs a value\n", option);
}

std::string UnknownShortOptionLine(int option) {
    // The dash is added here, unlike in UnknownOptionLine, which expects the option with its
    // dashes. %c takes an int and prints it as a single byte.
    return Format("zipex: unknown option -%c\n", option);
}

std::string UnknownOptionLine(const char* option) {
    return Format("zipex: unknown option %s\n", option);
}

// A const pointer at namespace scope is private to its source file by default. The extern
// declaration in the header is what makes it visible to other files, so a constant defined here
// without one there cannot be linked against.
const char* const FolderNameNeededLine = "zipex: -d needs a folder name\n";
const char* const NoArchiveLine = "zipex: no archive given\n";

std::string BackslashPathLine(const char* what, const std::string& shownPath) {
    // The first argument is a noun phrase that completes "cannot use the", the second the path
    // itself. Both are strings, so swapping them would still compile and only garble the sentence.
    return Format("zipex: cannot use the %s %s: a backslash in a path is not supported "
                  "(zipex takes it for a folder separator)\n",
                  what, shownPath.c_str());
}

std::string StandInPathLine(const char* what, const std::string& shownPath) {
    // The ^_ in this text is two printable characters, a caret and an underscore, in the notation
    // the help explains; the control character itself is never sent to the terminal by this
    // format.
    return Format("zipex: cannot use the %s %s: the control character ^_ in a path is not "
                  "supported (zipex writes it as a backslash)\n",
                  what, shownPath.c_str());
}

std::string BadThreadsLine(const std::string& shownValue, unsigned most) {
    // The value comes as text because it may not be a number at all. The upper limit is the
    // caller's, and the wording includes it in the range, so it must be the largest count that is
    // accepted.
    return Format("zipex: --threads: %s is not a number of workers from 1 to %u\n",
                  shownValue.c_str(), most);
}

std::string WorkerLostLine(const std::string& how, const std::string& shownMember, LostFile file) {
    // Without a member there is no file to speak of, and the file argument is ignored. The how
    // text is a verb phrase that continues "a worker process", such as "was killed".
    if (shownMember.empty()) return Format("zipex: a worker process %s\n", how.c_str());
    // Indexed by the value of LostFile: None is 0 and adds nothing, Removed is 1, NotRemoved is 2.
    // The order must match the enum, and a new enumerator needs an entry here, or the index would
    // run past the array. Each non-empty entry brings its own "; ".
    const char* const after[] = {"", "; its partial file was removed",
                                 "; its partial file could not be removed"};
    return Format("zipex: a worker process %s while extracting %s%s\n", how.c_str(),
                  shownMember.c_str(), after[static_cast<int>(file)]);
}

std::string UnknownCharsetLine(const std::string& shownCharset) {
    return Format("zipex: -O: unknown character set %s (iconv -l lists the known ones)\n",
                  shownCharset.c_str());
}

// The second line is indented by 13 blanks, the width of "Usage: zipex ", so that the operands
// stand under the options. An option added to the tool has to be entered here and in HelpText
// separately.
const char* const Synopsis =
    "Usage: zipex [-l|-v|-t|-p] [-j] [-q] [-o|-n] [-P PASSWORD] [-O CHARSET] [-d DIR]\n"
    "             ARCHIVE [PATTERN...] [-x PATTERN...]\n";

const char* const UsageHint = "Try 'zipex --help' for more.\n";

// The text stops at the heading for the exit statuses; the lines below that heading come from
// HelpResultLine and HelpUsageErrorLine. The adjacent literals join into one string, so each needs
// its own \n.
const char* const HelpText =
    "Extracts the members of the ZIP archive ARCHIVE: all of them, or those whose names\n"
    "match a PATTERN and none of the PATTERNs behind -x.\n"
    "\n"
    "  -l           list the members: length, date, time and name, with totals\n"
    "  -v           list verbosely: also method, compressed size, ratio and CRC-32\n"
    "  -t           test: decode and check every member, write nothing\n"
    "  -p           pipe: write the members' bytes to standard output, nothing else\n"
    "  -d DIR       extract into DIR, created when the first member is written\n"
    "               (default: the current folder)\n"
    "  -j           junk folder names: write every file directly into DIR\n"
    "  -q           quiet: print only errors, on standard error\n"
    "  -o           replace existing files without asking\n"
    "  -n           never replace existing files\n"
    "               (without either, zipex asks on a terminal and otherwise keeps them)\n"
    "  -P PASSWORD  the password of encrypted members; without it zipex asks on a\n"
    "               terminal, up to three times for a member\n"
    "  -x PATTERN   leave out the members matching PATTERN (every operand behind -x)\n"
    "  -O CHARSET   names neither flagged UTF-8 nor given in UTF-8 by their Unicode path\n"
    "               field are in CHARSET (such as cp437, cp932, gbk, cp866): written as UTF-8\n"
    "  --sequential read the archive from its first byte, record after record, as\n"
    "               the zipex library does, instead of from its central directory\n"
    "  --threads N  extract or test with N worker processes at once (default: one per\n"
    "               CPU this process may use, fewer for a small archive); the files,\n"
    "               lines and exit status are those of one, except after a stop\n"
    "  -h, --help   print this help and exit\n"
    "  --version    print the version and exit\n"
    "\n"
    "Patterns match the whole name as written to disk, case-sensitively:\n"
    "  *  any characters, slashes included    ?  any one character\n"
    "  [abc], [a-z]  one of the characters    [!abc], [^abc]  one character not in it\n"
    "Quote patterns so that the shell leaves them alone.\n"
    "\n"
    "Names are printed with control characters escaped: ^[ for ESC, ^A to ^_ for the\n"
    "others below space, ^? for DEL, and \\x80 to \\x9f for the 8-bit controls.\n"
    "On disk a control character of a name (below space, and DEL) is written as _. A\n"
    "backslash separates folders only in a name made on MS-DOS, OS/2 or Windows that\n"
    "holds no slash; elsewhere it is a character of the name.\n"
    "\n"
    "Exit status: the result code of the extraction\n";

std::string HelpResultLine(uint16_t result) {
    // The number is right-aligned in two places, so codes of one and two digits line up.
    // HelpUsageErrorLine uses the same indent and width, and the two must change together.
    return Format("  %2u  %s\n", result, ResultMeaning(result));
}

std::string HelpUsageErrorLine(int status) {
    return Format("  %2d  usage error (bad option, missing archive, unusable path)\n", status);
}

std::string VersionLine(const char* package, unsigned major, unsigned minor) {
    // The minor number is padded to two digits: 2 and 5 give 2.05, while 2 and 50 give 2.50.
    // Without the padding the first would read as 2.5.
    return Format("zipex %s (DLL version %u.%02u)\n", package, major, minor);
}

// ---- Extraction ---------------------------------------------------------------------------

std::string CannotCreateFolderLine(const std::string& folder, const std::string& why) {
    return Format("zipex: cannot create folder %s: %s\n", folder.c_str(), why.c_str());
}

const char* const FileOfThatNameExists = "a file of that name exists";

std::string MemberLine(const char* outcome, const std::string& name, const std::string& reason) {
    // The outcome is padded to 14 characters, the length of "wrong password", the longest of the
    // Outcome constants, so the names start in one column. A longer outcome would not be cut but
    // would push its name to the right.
    if (reason.empty()) return Format("  %-14s  %s\n", outcome, name.c_str());
    return Format("  %-14s  %s  (%s)\n", outcome, name.c_str(), reason.c_str());
}

// The outcomes are bare words without a newline, since MemberLine sets them into its first column.
// Keep new ones within its 14 characters.
const char* const OutcomeExtracted = "extracted";
const char* const OutcomeFolder = "folder";
const char* const OutcomeFailed = "failed";
const char* const OutcomeBadData = "bad data";
const char* const OutcomeWrongPassword = "wrong password";
const char* const OutcomeKept = "kept";
const char* const OutcomeSkipped = "skipped";

std::string SummaryLine(const SummaryCounts& counts) {
    // These five counts are printed even when they are zero, so the start of the line keeps one
    // shape. With 3 extracted, 2 kept and nothing else it reads "summary: 3 extracted, 0 folders,
    // 0 skipped, 0 bad data, 0 wrong password, 2 kept".
    std::string line =
        Format("summary: %u extracted, %u folders, %u skipped, %u bad data, %u wrong password",
               counts.extracted, counts.folders, counts.skipped, counts.badData,
               counts.wrongPassword);
    if (counts.failed > 0) line += Format(", %u failed", counts.failed);
    if (counts.kept > 0) line += Format(", %u kept", counts.kept);
    // The newline comes last because either optional count may have been appended after the fixed
    // part.
    return line + "\n";
}

// ---- Questions ----------------------------------------------------------------------------

std::string PasswordQuestion(const std::string& archive, const std::string& member) {
    // Questions end in a blank and no newline, so that the answer is typed on the same line.
    return "[" + archive + "] " + member + " password: ";
}

const char* const PasswordAgainQuestion = "password incorrect--reenter: ";
const char* const PasswordTooLongLine = "zipex: password too long, not used\n";

std::string ReplaceQuestion(const std::string& name) {
    // Upper and lower case are different answers here: n keeps one file, N all of them, so an
    // answer must not be folded to one case before it is compared.
    return "replace " + name + "? [y]es, [n]o, [A]ll, [N]one, [r]ename: ";
}

std::string InvalidResponseLine(const char* answer) {
    // The precision limits the output to one byte at most: "maybe" shows as [m], and an empty
    // answer as [].
    return Format("error: invalid response [%.1s]\n", answer);
}

const char* const NewNameQuestion = "new name: ";

// ---- Listing ------------------------------------------------------------------------------

std::string ArchiveLine(const std::string& archive) {
    return Format("Archive:  %s\n", archive.c_str());
}

// The columns are those of ShortListLine: 9 for the length, 2 blanks, 16 for the date and time, 3
// blanks, then the name. A change to either needs the same change in the other, and in the rule
// and the totals.
const char* const ShortListHeading =
    "  Length      Date    Time    Name\n"
    "---------  ---------- -----   ----\n";

std::string ShortListLine(unsigned long long size, const std::string& when,
                          const std::string& name) {
    // The when text has to be 16 characters long, as in a date of ten, a blank and a time of five,
    // to keep the names in line. A size of more than 9 digits widens its column instead of being
    // cut.
    return Format("%9llu  %s   %s\n", size, when.c_str(), name.c_str());
}

const char* const ShortListRule = "---------                     -------\n";

std::string ShortListTotalsLine(unsigned long long size, unsigned count) {
    // The run of blanks stands where the member lines have their date and time, which puts the
    // count under the names.
    return Format("%9llu                     %u %s\n", size, count, Files(count));
}

const char* const VerboseListHeading =
    " Length   Method    Size  Cmpr    Date    Time   CRC-32   Name\n"
    "--------  ------  ------- ---- ---------- ----- --------  ----\n";

std::string VerboseListLine(unsigned long long size, const std::string& method,
                            unsigned long long compressed, const std::string& ratio,
                            const std::string& when, uint32_t crc, const std::string& name) {
    // No blank stands between the method and the compressed size: 7 and 8 characters together span
    // the heading's 6 dashes, 2 blanks and 7 dashes. The CRC keeps its leading zeros, so 0x1a2b
    // prints as 00001a2b, and the ratio is right-aligned in 4, enough for "100%".
    return Format("%8llu  %-7s%8llu %4s %s %08x  %s\n", size, method.c_str(), compressed,
                  ratio.c_str(), when.c_str(), crc, name.c_str());
}

const char* const VerboseListRule =
    "--------          -------  ---                            -------\n";

std::string VerboseListTotalsLine(unsigned long long size, unsigned long long compressed,
                                  const std::string& ratio, unsigned count) {
    // The blanks take the place of the method and, further on, of date, time and CRC, so that each
    // total falls under its own column.
    return Format("%8llu         %8llu %4s                            %u %s\n", size, compressed,
                  ratio.c_str(), count, Files(count));
}

std::string MethodName(uint16_t method, unsigned deflateLevel) {
    // The position in the table is the method number, 0 for Stored up to 7 for Token, so the
    // entries cannot be reordered.
    static const char* const names[] = {"Stored",  "Shrunk",  "Reduce1", "Reduce2",
                                        "Reduce3", "Reduce4", "Implode", "Token"};
    if (method < 8) return names[method];
    // Only the low two bits of the level count, which keeps the index within the four letters: 0
    // gives Defl:N, 1 Defl:X, 2 Defl:F and 3 Defl:S. The std::string is needed because adding a
    // char to a plain literal would move the pointer instead of appending a letter.
    if (method == 8) return std::string("Defl:") + "NXFS"[deflateLevel & 3];
    // Deflate64 carries its level in the same flag bits.
    if (method == 9) return std::string("Def64") + "NXFS"[deflateLevel & 3];
    switch (method) {
    case 10: return "ImplDCL";
    case 12: return "BZip2";
    case 14: return "LZMA";
    case 98: return "PPMd";
    default: break;
    }
    // A method without a name shows its number, padded to three digits: 97 becomes Unk:097, which
    // just fills the 7 characters of the verbose listing's column. A number above 999 is printed
    // in full and widens it.
    return Format("Unk:%03u", method);
}

// ---- Testing ------------------------------------------------------------------------------

std::string TestingLine(const std::string& name, const std::string& verdict) {
    // Names shorter than 22 characters are padded so that the verdicts line up; a longer name is
    // printed whole and moves its verdict to the right.
    return Format("    testing: %-22s   %s\n", name.c_str(), verdict.c_str());
}

// Verdicts carry no newline, because TestingLine ends the line.
const char* const VerdictOk = "OK";
const char* const VerdictFailed = "failed";
const char* const VerdictDecoderFailed = "bad data (the decoder failed)";

// The result has the same form as VerdictDecoderFailed, so a fault with a known rule and one
// without read alike.
std::string FaultVerdict(const std::string& rule) { return "bad data (" + rule + ")"; }

std::string BadCrcVerdict(uint32_t computed, uint32_t stored) {
    // Both values are of the same type, so the compiler would not notice them swapped: the
    // computed one comes first, the archive's second, as in CrcMismatchReason.
    return Format("bad CRC %08x  (should be %08x)", computed, stored);
}

const char* const VerdictWrongPassword = "incorrect password";
const char* const VerdictSkipped = "skipped";

std::string NoErrorsInChosenLine(const std::string& archive, unsigned tested) {
    // The format already holds the singular "file", so only the ending is chosen: 1 gives "1 file
    // tested", 0 and 2 give "0 files tested" and "2 files tested".
    return Format("No errors detected in %s for the %u file%s tested.\n", archive.c_str(),
                  tested, tested == 1 ? "" : "s");
}

std::string NoErrorsLine(const std::string& archive) {
    return Format("No errors detected in compressed data of %s.\n", archive.c_str());
}

std::string ErrorsDetectedLine(const std::string& archive) {
    return Format("At least one error was detected in %s.\n", archive.c_str());
}

// ---- Member patterns ----------------------------------------------------------------------

std::string NoMemberMatchesLine(const std::string& pattern) {
    return Format("zipex: caution: no member matches %s\n", pattern.c_str());
}

// ---- Why the archive's directory could not be read ------------------------------------------

std::string ScanProblemLine(const char* archive, const char* reason, const char* hint) {
    // The hint is joined directly to the reason, so a hint has to start with its own blank, as
    // CentralDirectoryHint does. For no hint, pass an empty string and not a null pointer.
    return Format("zipex: %s: %s%s\n", archive, reason, hint);
}

std::string BytesInFrontLine(const char* archive, uint64_t count, const char* hint) {
    // PRIu64 supplies the conversion that fits uint64_t, which is a different basic type on
    // different platforms; a fixed %lu or %llu would not match everywhere.
    return Format("zipex: %s: %" PRIu64 " bytes in front of the first ZIP record "
                  "(a self-extracting program?)%s\n",
                  archive, count, hint);
}

std::string NoRecordAtLine(const char* archive, uint64_t offset, const char* hint) {
    return Format("zipex: %s: no ZIP record at offset %" PRIu64 "%s\n", archive, offset, hint);
}

// The sequential scan's refusals point at what reads the archive.
const char* const CentralDirectoryHint =
    " (without --sequential zipex reads its central directory)";
// The Scan texts are reasons for ScanProblemLine, which puts the archive's name in front and the
// hint and newline behind, so they start in lower case and end without a full stop.
const char* const ScanNoZipRecords = "no ZIP records found: not a ZIP archive, or one cut short";
const char* const ScanDataDescriptor = "a member's sizes follow its data (a data descriptor)";
const char* const ScanZip64 = "the archive uses ZIP64 records";
const char* const ScanBadDirectory =
    "the central directory is damaged or not where the end record says";
const char* const ScanSpanned =
    "the archive spans several disks or files, which zipex cannot read";

// ---- Why a member ended as it did ---------------------------------------------------------

const char* const ReasonHidden = "hidden member, never written";
// Reasons are bare phrases: MemberLine, MemberReasonDetail and VerdictWithReason each add the
// parentheses themselves.
const char* const ReasonVolumeLabel = "a volume label, never written";
const char* const ReasonUnsafeName = "unsafe name, it would leave the destination";
// The limit is written into the words here, as it is in the password reason below, so a change of
// the limit in the code that enforces it must be repeated in the text. LinkTargetTooLongReason
// takes its limit as an argument instead.
const char* const ReasonPathTooLong = "path over 280 bytes";
const char* const ReasonPasswordTooLong = "password over 21 characters";
const char* const ReasonNoPassword = "no password given";
const char* const ReasonWrongPassword = "the password does not fit";
const char* const ReasonReadOnly = "an existing read-only file";
const char* const ReasonLinkInTheWay = "a symbolic link is in the way";
const char* const ReasonDevice = "a device of that name is in the way";
const char* const ReasonIsTheArchive = "it would overwrite the archive";
const char* const ReasonNotAFile = "a folder of that name is in the way";
const char* const ReasonEmptyName = "empty name";
const char* const ReasonKeptByChoice = "the existing file is kept";
const char* const ReasonNoDecoder = "no decoder for its compression method";
const char* const ReasonPpmdUnsupported = "compression method PPMd is not supported";
const char* const ReasonDecoderFailed = "the decoder found the compressed data malformed";
const char* const ReasonOverlapping = "its data overlap another member's";
const char* const ReasonReadFailed = "the archive ended early or could not be read";
const char* const ReasonLinkTargetEmpty = "the link's target is empty";
const char* const ReasonLinkTargetHasNul = "the link's target holds a NUL byte";
const char* const ReasonStrongEncryption = "PKWARE strong encryption is not supported";

std::string LinkTargetTooLongReason(unsigned longest) {
    return Format("the link's target is over %u bytes", longest);
}

std::string CrcMismatchReason(uint32_t actual, uint32_t stored) {
    return Format("CRC-32 of the data is %08x, the archive says %08x", actual, stored);
}

// These five name only what was tried. SystemReason completes them with the system's text, as in
// "cannot create: Permission denied".
const char* const ReasonCannotCreate = "cannot create";
const char* const ReasonCannotWrite = "cannot write";
const char* const ReasonCannotCreateFolder = "cannot create a folder";
const char* const ReasonCannotMakeLink = "cannot make the link";
const char* const ReasonCannotReplace = "cannot replace the file";

std::string SystemReason(const char* what, const std::string& systemText) {
    // The conversion to std::string is needed because two character pointers cannot be added with
    // +.
    return std::string(what) + ": " + systemText;
}

const char* const UnknownSystemError = "unknown error";

// Each Fault text is a phrase that can stand inside the parentheses of FaultVerdict, as in "bad
// data (reserved block type)", so it carries neither parentheses nor a newline of its own.
const char* const FaultDataEndTooSoon = "the compressed data end too soon";
const char* const FaultPastSize = "data past the member's size";
const char* const FaultSizeUnderHeader = "compressed size smaller than the encryption header";
const char* const FaultMissingCode = "a code with no symbol";
const char* const FaultStoredSizesDiffer = "compressed and uncompressed sizes differ";
const char* const FaultReservedBlockType = "reserved block type";
const char* const FaultStoredLengthCheck = "stored block length check (NLEN) failed";
const char* const FaultLengthSymbol = "length symbol 286 or 287";
const char* const FaultDistanceSymbol = "distance symbol 30 or 31";
const char* const FaultCodeLengthCodeLengths = "code-length code over-subscribed or incomplete";
const char* const FaultLiteralCodeLengths = "literal/length code over-subscribed or incomplete";
const char* const FaultTooManyCodeLengths = "too many code lengths";
const char* const FaultEndsShortOfSize = "the stream ends short of the member's size";
const char* const FaultTreeDescriptionSize = "tree description with the wrong number of lengths";
const char* const FaultTreeLengths = "implode tree over-subscribed or incomplete";
const char* const FaultFollowerCount = "follower count above 32";
const char* const FaultFollowerIndex = "follower index beyond its set";
const char* const FaultFirstCodeNotByte = "first code not a byte";
const char* const FaultUnknownControlCode = "control code other than 1 or 2";
const char* const FaultWidthPast13 = "code width past 13 bits";
const char* const FaultFreeEntry = "code of a free entry";
const char* const FaultStringChainLoops = "looping string chain";

std::string EmptyArchiveWarningLine(const std::string& archive) {
    return Format("zipex: warning: %s: the archive has no members\n", archive.c_str());
}

std::string VerdictWithReason(const char* verdict, const std::string& reason) {
    // The verdict "skipped" with the reason "no password given" becomes "skipped (no password
    // given)". Since one branch is a std::string, a lone verdict is converted to one too, so it
    // must not be null.
    return reason.empty() ? verdict : std::string(verdict) + " (" + reason + ")";
}
