// A worker process, forked once the members are listed: it runs the tool's extraction over the
// same archive with the next-member query taking members from the shared queue, and sends what
// the parent needs through its own pipe (cli/worker_records.h).
#ifndef ZIPEX_CLI_WORKER_PROCESS_H
#define ZIPEX_CLI_WORKER_PROCESS_H

#include <vector>

#include "cli/options.h"
#include "cli/shared_budget.h"
#include "cli/worker_files.h"
#include "cli/worker_mode.h"
#include "cli/worker_plan.h"
#include "cli/worker_queue.h"
#include "tool/query.h"

// What the workers share with the parent, mapped before they are forked, and the parent's list
// of the members, which a worker inherits but does not need.
struct WorkerShares {
    SharedQueue* queue;
    WorkerFiles* files;    // the file each worker is writing, for the parent to delete
    SharedBudget* budget;  // the memory the workers' dictionaries and windows take together
    std::vector<PlannedMember>* parentPlan;
};

// The worker of the given number, writing its records to fd; it never returns.
[[noreturn]] void WorkerProcessRun(ToolSession& session, const CliOptions& options,
                                   const WorkerMode& mode, const WorkerShares& shares,
                                   unsigned number, int fd);

#endif
