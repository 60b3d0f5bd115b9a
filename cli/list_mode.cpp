// The list modes, -l and -v: the members collected from the engine's listing, then printed in
// unzip's columns with its method names, ratios and totals.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "api/zipex.h"
#include "cli/display_escape.h"
#include "cli/list_ratio.h"
#include "cli/member_times.h"
#include "cli/messages.h"
#include "cli/modes.h"
#include "cli/reasons.h"
#include "cli/scan_report.h"
#include "tool/query.h"
#include "tool/result.h"

namespace {

struct Listed {
    std::string name;  // as printed
    std::string when;  // date and time as printed
    ToolListedMember member;
};

struct Totals {
    uint64_t size = 0;
    uint64_t compressedSize = 0;
    unsigned count = 0;
};

std::string DateAndTime(const ToolListedMember& member);

// The engine's name and extra field are gone after the listing: what is printed of them is
// taken now.
void Collect(void* self, const ToolListedMember& member) {
    auto* listed = static_cast<std::vector<Listed>*>(self);
    listed->push_back({ShownMemberName(member.name), DateAndTime(member), member});
    listed->back().member.name = nullptr;
    listed->back().member.extra = nullptr;
    listed->back().member.extraLength = 0;
}

// The compressed size without the 12 bytes of an encryption header, as unzip shows it.
uint64_t ShownCompressedSize(const ToolListedMember& member) {
    constexpr uint64_t EncryptionHeader = 12;
    const bool encrypted = (member.flags & 1) != 0;
    if (encrypted && member.compressedSize >= EncryptionHeader) {
        return member.compressedSize - EncryptionHeader;
    }
    return member.compressedSize;
}

// unzip's method name; deflate carries its compression level in flag bits 1 and 2.
std::string ShownMethod(const ToolListedMember& member) {
    return MethodName(member.method, (member.flags >> 1) & 3u);
}

// The modification time of the central extra field's time fields, in local time, as unzip
// shows it; the DOS date and time otherwise.
std::string DateAndTime(const ToolListedMember& member) {
    char text[80];
    const UnixTimes times =
        ListedTime(member.extra, member.extraLength, member.dosDate, member.dosTime);
    tm local = {};
    if (times.present && localtime_r(&times.modified, &local) != nullptr) {
        snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", local.tm_year + 1900,
                 local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
        return text;
    }
    snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", 1980u + (member.dosDate >> 9),
             (member.dosDate >> 5) & 15u, member.dosDate & 31u, member.dosTime >> 11,
             (member.dosTime >> 5) & 63u);
    return text;
}

void PrintShort(const std::vector<Listed>& listed, const Totals& totals) {
    fputs(ShortListHeading, stdout);
    for (const Listed& entry : listed) {
        fputs(ShortListLine(entry.member.size, entry.when, entry.name).c_str(), stdout);
    }
    fputs(ShortListRule, stdout);
    fputs(ShortListTotalsLine(totals.size, totals.count).c_str(), stdout);
}

void PrintVerbose(const std::vector<Listed>& listed, const Totals& totals) {
    fputs(VerboseListHeading, stdout);
    for (const Listed& entry : listed) {
        const ToolListedMember& member = entry.member;
        const uint64_t compressed = ShownCompressedSize(member);
        const std::string ratio = ListedRatio(member.size, compressed);
        fputs(VerboseListLine(member.size, ShownMethod(member), compressed, ratio, entry.when,
                              member.crc, entry.name)
                  .c_str(),
              stdout);
    }
    fputs(VerboseListRule, stdout);
    const std::string ratio = ListedRatio(totals.size, totals.compressedSize);
    fputs(VerboseListTotalsLine(totals.size, totals.compressedSize, ratio, totals.count).c_str(),
          stdout);
}

// The archive comment under the archive's line, as unzip -l prints it: text up to its first
// NUL, without carriage returns (of CR-LF and of old Mac line ends alike), line by line, the
// last line ended; control characters shown escaped, as in names, so that a comment cannot send
// commands to the terminal.
void PrintComment(const ToolSession& session) {
    uint16_t length = 0;
    const uint8_t* bytes = ToolArchiveComment(session, &length);
    std::string comment(reinterpret_cast<const char*>(bytes), length);
    comment.resize(std::min(comment.find('\0'), comment.size()));
    comment.erase(std::remove(comment.begin(), comment.end(), '\r'), comment.end());
    size_t start = 0;
    while (start < comment.size()) {
        size_t end = comment.find('\n', start);
        if (end == std::string::npos) end = comment.size();
        const std::string line = EscapeControls(comment.substr(start, end - start)) + "\n";
        fputs(line.c_str(), stdout);
        start = end + 1;
    }
}

// A sum of 64-bit sizes that stops at the largest value instead of wrapping past it: ZIP64
// members may claim sizes whose total no 64-bit count can hold.
uint64_t AddWithoutWrapping(uint64_t total, uint64_t size) {
    return size > UINT64_MAX - total ? UINT64_MAX : total + size;
}

Totals TotalsOf(const std::vector<Listed>& listed) {
    Totals totals;
    for (const Listed& entry : listed) {
        totals.size = AddWithoutWrapping(totals.size, entry.member.size);
        totals.compressedSize =
            AddWithoutWrapping(totals.compressedSize, ShownCompressedSize(entry.member));
        totals.count++;
    }
    return totals;
}

// Returns 0, or the result code of an archive that could not be read. selecting: patterns
// choose the members, so that an empty list is not an empty archive.
int ListMembers(ToolSession& session, const char* archive, bool verbose, bool selecting) {
    std::vector<Listed> listed;
    ZipStatus status = ToolList(session, archive, Collect, &listed);
    if (status != ZS_OK) {
        uint16_t result = ToolResult(status);
        const std::string detail = ArchiveOpenDetail(session, result);
        fputs(ResultFailureLine(EscapeControls(archive), result, detail).c_str(), stderr);
        return result;
    }
    const Totals totals = TotalsOf(listed);
    fputs(ArchiveLine(EscapeControls(archive)).c_str(), stdout);
    PrintComment(session);
    if (listed.empty() && !selecting) {
        fflush(stdout);
        fputs(EmptyArchiveWarningLine(EscapeControls(archive)).c_str(), stderr);
    } else if (verbose) {
        PrintVerbose(listed, totals);
    } else {
        PrintShort(listed, totals);
    }
    return ZR_OK;
}

}  // namespace

int RunList(ToolSession& session, const CliOptions& options) {
    const bool selecting = !options.includes.empty() || !options.excludes.empty();
    const int status =
        ListMembers(session, options.archive, options.mode == CliMode::ListVerbose, selecting);
    ReportScanProblem(session, options.archive, options.sequential);
    return status;
}
