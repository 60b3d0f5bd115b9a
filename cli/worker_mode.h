// What a mode gives a run shared out among workers (cli/workers.h).
#ifndef ZIPEX_CLI_WORKER_MODE_H
#define ZIPEX_CLI_WORKER_MODE_H

#include <cstdint>
#include <string>

#include "cli/report.h"
#include "tool/query.h"

struct WorkerMode {
    const char* directory;  // the run's destination (null for the test mode)
    uint32_t optionWord;    // the run's options (1: folder names kept)
    bool writesFiles;       // false: the data go to the sink, and no member can hinder another
    EngineSink sink;        // where a file member's data go instead of a file (null for files)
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
