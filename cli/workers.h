// Extraction by several worker processes at once: the archive's members are listed, handed
// out largest first from a queue the workers share, and extracted by each worker's own engine;
// the member lines are printed in directory order with the summary and the exit status of a
// run by one process.
#ifndef ZIPEX_CLI_WORKERS_H
#define ZIPEX_CLI_WORKERS_H

#include <cstdint>

#include "cli/options.h"
#include "cli/worker_mode.h"
#include "tool/query.h"

// Runs the mode with options.threads workers when the run can be shared out: more than one
// worker and more than one group of members that do not depend on each other (see
// DependentGroups), the central directory read from a regular file, and no replace question
// whose need depends on another member's outcome (two files of one output name, on a
// terminal). The questions are asked first, in directory order, as one process asks them
// (cli/worker_plan.h); the workers ask nothing. True with the result in
// *result; false when nothing was done and the run is one process's to do. The mode's hooks
// are installed.
bool WorkersRun(ToolSession& session, const CliOptions& options, const WorkerMode& mode,
                uint16_t* result);

#endif
