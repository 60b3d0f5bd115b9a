// What the tool prints while the library extracts: one line per member, the progress line on
// a terminal (cli/progress_line.h), and a summary with the result.
#ifndef ZIPEX_CLI_REPORT_H
#define ZIPEX_CLI_REPORT_H

#include <cstdint>
#include <string>

#include "api/zipex.h"
#include "tool/query.h"

struct ReportSettings {
    const char* archive;    // as named on the command line, for messages
    const char* directory;  // the destination, null for the current folder
    bool keepFolders;
    bool quiet;        // only problems, on standard error
    bool progressLine; // standard output is a terminal
};

void ReportBegin(ToolSession& session, const ReportSettings& settings);

// What a member's line is made of: its event and what the queries said of it then.
struct MemberReport {
    int32_t event = 0;       // ZN_MEMBER_DONE to ZN_SKIPPED
    bool folder = false;     // ZN_MEMBER_DONE of a folder
    bool failed = false;     // ZN_MEMBER_DONE of a member whose failure stopped the run
    bool keptByChoice = false;
    std::string name;        // as shown
    std::string reason;      // as shown, empty for none
};

// A member event: what its line is made of.
MemberReport ReportOfMember(const ToolNotice& notice);
// A member's event, taken as ReportNotify takes it; for events gathered elsewhere (the workers
// of a run), given in directory order.
void ReportMember(const MemberReport& member);

// The callback of the tool's run. Returns 0xFFFF, which stops the extraction, once Ctrl-C has
// been pressed.
uint16_t ReportNotify(void* self, const ToolNotice& notice);

// Finishes what is on the screen before the password prompt uses the terminal.
void ReportBeforePrompt();

// The library has returned: the progress line shows its final figures once and is cleared,
// before anything about the run is printed.
void ReportRunEnded();

// The last member's line, the counts, and the result (on standard error when not 0).
void ReportFinish(const ToolSession& session, uint16_t result);
// The same for a run whose stopping member's reason (empty for none) is given.
void ReportFinishWithReason(const ToolSession& session, uint16_t result,
                            const std::string& stopReason);

#endif
