// The pipe mode: the members' bytes through the engine's output sink to standard output, the
// report (quiet: problems only, on standard error) around them.
#include <errno.h>
#include <unistd.h>

#include "api/zipex.h"
#include "cli/modes.h"
#include "cli/report.h"
#include "cli/scan_report.h"
#include "tool/query.h"
#include "tool/result.h"

namespace {

bool WriteToStandardOutput(const uint8_t* bytes, uint32_t count) {
    while (count > 0) {
        ssize_t written = write(STDOUT_FILENO, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        count -= static_cast<uint32_t>(written);
    }
    return true;
}

}  // namespace

int RunPipe(ToolSession& session, const CliOptions& options) {
    ReportBegin(session, {options.archive, nullptr, false, true, false});
    uint16_t result = ToolResult(ToolPipe(session, options.archive, options.password,
                                          WriteToStandardOutput, ReportNotify, nullptr));
    ReportFinish(session, result);
    ReportScanProblem(session, options.archive, options.sequential);
    return result;
}
