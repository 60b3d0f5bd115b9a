// Extraction by several worker processes at once: the archive's members are listed, handed
// out largest first from a queue the workers share, and extracted by each worker's own engine;
// the member lines are printed in directory order with the summary and the exit status of a
// run by one process.
#ifndef ZIPEX_CLI_WORKERS_H
#define ZIPEX_CLI_WORKERS_H

#include <cstdint>

#include "cli/options.h"
#include "tool/query.h"
#include "cli/report.h"

// What a mode gives the workers' run.
struct WorkerMode {
    const char* directory;  // passed to ZIP_Decompress (null for the test mode)
    uint32_t optionWord;    // passed to ZIP_Decompress
    bool writesFiles;       // false: the data go to the sink, and no member can hinder another
    EngineSink sink;        // where a file member's data go instead of a file (null for files)
    // In the parent, once the run is shared out: what the mode does before the first member.
    void (*begin)();
    // In a worker, during a member's event: what its line is made of.
    MemberReport (*describe)(int32_t event);
    // In the parent, in directory order: the member's line.
    void (*print)(const MemberReport& member);
    // In the parent, after every worker has ended and the folders' times are set: the result
    // and the reason of the member that stopped the run (empty for none).
    void (*finish)(uint16_t result, const std::string& stopReason);
};

// Runs the mode with options.threads workers when the run can be shared out: more than one
// worker and more than one group of members that do not depend on each other (see
// DependentGroups), the central directory read from a regular file, and no replace question
// whose need depends on another member's outcome (two files of one output name, on a
// terminal). The questions are asked first, in directory order, as one process asks them
// (cli/worker_plan.h); the workers ask nothing. True with the result in
// *result; false when nothing was done and the run is one process's to do. The mode's hooks,
// but for its sink, are installed.
bool WorkersRun(const CliOptions& options, const WorkerMode& mode, uint16_t* result);

#endif
