// The list modes, -l and -v: the members collected from the engine's listing, then printed in
// unzip's columns with its method names, ratios and totals.
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "api/result.h"
#include "api/zipex.h"
#include "cli/display_escape.h"
#include "cli/extended_time.h"
#include "cli/modes.h"
#include "cli/results.h"
#include "cli/scan_report.h"
#include "engine/query.h"

namespace {

struct Listed {
    std::string name;  // as printed
    std::string when;  // date and time as printed
    ZipListedMember member;
};

struct Totals {
    uint64_t size = 0;
    uint64_t compressedSize = 0;
    unsigned count = 0;
};

std::string DateAndTime(const ZipListedMember& member);

// The engine's name and extra field are gone after the listing: what is printed of them is
// taken now.
void Collect(const ZipListedMember& member, void* context) {
    auto* listed = static_cast<std::vector<Listed>*>(context);
    listed->push_back({ShownMemberName(member.name), DateAndTime(member), member});
    listed->back().member.name = nullptr;
    listed->back().member.extra = nullptr;
    listed->back().member.extraLength = 0;
}

// The compressed size without the 12 bytes of an encryption header, as unzip shows it.
uint32_t ShownCompressedSize(const ZipListedMember& member) {
    constexpr uint32_t EncryptionHeader = 12;
    const bool encrypted = (member.flags & 1) != 0;
    if (encrypted && member.compressedSize >= EncryptionHeader) {
        return member.compressedSize - EncryptionHeader;
    }
    return member.compressedSize;
}

// The space saved in tenths of a percent, rounded; above 2000000 bytes computed on
// thousandths of the size so that the product cannot overflow 32 bits, as unzip does.
int SavedPerMille(uint64_t size, uint64_t compressed) {
    if (size == 0) return 0;
    const bool saved = size >= compressed;
    const uint64_t difference = saved ? size - compressed : compressed - size;
    uint64_t value;
    if (size > 2000000) {
        const uint64_t denominator = size / 1000;
        value = (difference + denominator / 2) / denominator;
    } else {
        value = (1000 * difference + size / 2) / size;
    }
    return saved ? static_cast<int>(value) : -static_cast<int>(value);
}

// Tenths of a percent to whole percent, rounded away from zero at the half; a member that
// grew keeps its minus sign also when that rounds to 0 ("-0%"), as unzip shows it.
std::string Percent(int perMille) {
    const int magnitude = ((perMille >= 0 ? perMille : -perMille) + 5) / 10;
    return (perMille < 0 ? "-" : "") + std::to_string(magnitude) + "%";
}

// unzip's method names; deflate carries its compression level from flag bits 1 and 2.
std::string MethodName(const ZipListedMember& member) {
    static const char* const names[] = {"Stored",  "Shrunk",  "Reduce1", "Reduce2",
                                        "Reduce3", "Reduce4", "Implode", "Token"};
    if (member.method < 8) return names[member.method];
    if (member.method == 8) return std::string("Defl:") + "NXFS"[(member.flags >> 1) & 3];
    switch (member.method) {
    case 9: return "Def64#";
    case 10: return "ImplDCL";
    case 12: return "BZip2";
    case 14: return "LZMA";
    case 98: return "PPMd";
    default: break;
    }
    char text[16];
    snprintf(text, sizeof text, "Unk:%03u", member.method);
    return text;
}

// The extended timestamp's modification time where the member has one, in local time, as unzip
// shows it; the DOS date and time otherwise.
std::string DateAndTime(const ZipListedMember& member) {
    char text[80];
    const UnixTimes times = ExtendedTimestamp(member.extra, member.extraLength);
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

const char* Files(unsigned count) { return count == 1 ? "file" : "files"; }

void PrintShort(const std::vector<Listed>& listed, const Totals& totals) {
    printf("  Length      Date    Time    Name\n"
           "---------  ---------- -----   ----\n");
    for (const Listed& entry : listed) {
        printf("%9u  %s   %s\n", entry.member.size, entry.when.c_str(),
               entry.name.c_str());
    }
    printf("---------                     -------\n");
    printf("%9llu                     %u %s\n", static_cast<unsigned long long>(totals.size),
           totals.count, Files(totals.count));
}

void PrintVerbose(const std::vector<Listed>& listed, const Totals& totals) {
    printf(" Length   Method    Size  Cmpr    Date    Time   CRC-32   Name\n"
           "--------  ------  ------- ---- ---------- ----- --------  ----\n");
    for (const Listed& entry : listed) {
        const ZipListedMember& member = entry.member;
        const uint32_t compressed = ShownCompressedSize(member);
        printf("%8u  %-7s%8u %4s %s %08x  %s\n", member.size, MethodName(member).c_str(),
               compressed, Percent(SavedPerMille(member.size, compressed)).c_str(),
               entry.when.c_str(), member.crc, entry.name.c_str());
    }
    printf("--------          -------  ---                            -------\n");
    printf("%8llu         %8llu %4s                            %u %s\n",
           static_cast<unsigned long long>(totals.size),
           static_cast<unsigned long long>(totals.compressedSize),
           Percent(SavedPerMille(totals.size, totals.compressedSize)).c_str(), totals.count,
           Files(totals.count));
}

Totals TotalsOf(const std::vector<Listed>& listed) {
    Totals totals;
    for (const Listed& entry : listed) {
        totals.size += entry.member.size;
        totals.compressedSize += ShownCompressedSize(entry.member);
        totals.count++;
    }
    return totals;
}

// Returns 0, or the result code of an archive that could not be read.
int ListMembers(const char* archive, bool verbose) {
    std::vector<Listed> listed;
    ZipStatus status = ZipListArchive(archive, Collect, &listed);
    if (status != ZS_OK) {
        uint16_t result = StatusToResult(status);
        fprintf(stderr, "zipex: %s: result %u: %s\n", EscapeControls(archive).c_str(), result,
                ResultMeaning(result));
        return result;
    }
    const Totals totals = TotalsOf(listed);
    printf("Archive:  %s\n", EscapeControls(archive).c_str());
    if (verbose) {
        PrintVerbose(listed, totals);
    } else {
        PrintShort(listed, totals);
    }
    return ZR_OK;
}

}  // namespace

int RunList(const CliOptions& options) {
    const int status = ListMembers(options.archive, options.mode == CliMode::ListVerbose);
    ReportScanProblem(options.archive, options.sequential);
    return status;
}
