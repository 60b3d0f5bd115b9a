// The parent of a run shared out among workers: it reads every worker's records, prints the
// member lines in directory order as their outcomes come in, keeps the progress line, and
// makes the run's result as the loop of one process makes it.
#ifndef ZIPEX_CLI_WORKER_PARENT_H
#define ZIPEX_CLI_WORKER_PARENT_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/report.h"
#include "cli/shared_budget.h"
#include "cli/worker_files.h"
#include "cli/worker_plan.h"
#include "cli/worker_queue.h"

struct MemberSlot {
    bool hasEvent = false;
    bool done = false;     // its outcome or its stop arrived
    bool stopped = false;  // it stopped its worker's run
    MemberReport report;
    uint16_t outcome = 0;
};

struct StopSeen {
    int64_t index;
    uint16_t result;
    std::string reason;
};

struct Gathered {
    std::vector<MemberSlot> members;
    std::vector<StopSeen> stops;
    void (*print)(const MemberReport& member) = nullptr;
    const std::vector<PlannedMember>* plan = nullptr;
    uint64_t ended = 0;  // bytes of the members whose event has arrived
    size_t printed = 0;  // members before this one have been reported
    bool pastStop = false;  // a member reported so far stopped the run
    bool brokenRecord = false;
};

struct WorkerPipe {
    pid_t pid;
    int fd;
    std::string pending;
};

// Reads every worker's records until all pipes are closed, printing the lines that are ready.
// Ctrl-C and the stopping signals reach the parent alone when they are sent to it by its
// process id: they are passed on. The memory a worker held goes to the others once it ended.
void GatherRecords(const SharedQueue* queue, SharedBudget* budget,
                   std::vector<WorkerPipe>* workers, Gathered* gathered);

// The lines of the members whose outcome is known, as far as directory order allows; with all,
// the rest as well.
void PrintReady(Gathered* gathered, bool all);

// False when a worker did not end as it should (it was killed, or its records broke off): it
// is named on standard error with the member it had in hand, whose file it left is deleted.
bool WaitForWorkers(const SharedQueue* queue, WorkerFiles* files,
                    const std::vector<WorkerPipe>& workers,
                    const std::vector<PlannedMember>& plan);

// The result one process would have given: the first stop in directory order, else the
// latest member outcome that counts.
uint16_t RunResult(const Gathered& gathered, std::string* stopReason);

#endif
