// What a mode gives a run shared out among workers (cli/workers.h).
#ifndef ZIPEX_CLI_WORKER_MODE_H
#define ZIPEX_CLI_WORKER_MODE_H

#include <cstdint>
#include <string>

#include "cli/report.h"
#include "tool/query.h"

struct WorkerMode {
    const char* directory;  // the run's destination (null for the test mode)
    bool keepFolders;       // the members' folder names kept
    // The runs extract (ToolExtract); false: they test (ToolTest), and no member can hinder
    // another.
    bool writesFiles;
    // In the parent, once the run is shared out: what the mode does before the first member.
    void (*begin)(ToolSession& session);
    // In a worker, of a member's event: what its line is made of.
    MemberReport (*describe)(const ToolNotice& notice);
    // In the parent, in directory order: the member's line.
    void (*print)(const MemberReport& member);
    // In the parent, after every worker has ended and the folders' times are set: the result
    // and the reason of the member that stopped the run (empty for none).
    void (*finish)(const ToolSession& session, uint16_t result, const std::string& stopReason);
};

#endif
