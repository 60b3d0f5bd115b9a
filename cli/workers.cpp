// Worker processes, forked once the members are listed and the questions asked ahead: the
// groups of members go into a queue in shared memory (cli/worker_queue.h), each worker
// extracts what it takes from it (cli/worker_process.h), and the parent gathers their records
// into the lines and the result of one process (cli/worker_parent.h).
#include "cli/workers.h"

#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "api/zipex.h"
#include "cli/interrupt.h"
#include "cli/member_groups.h"
#include "cli/password_plan.h"
#include "cli/replace.h"
#include "cli/shared_budget.h"
#include "cli/unix_details.h"
#include "cli/worker_files.h"
#include "cli/worker_parent.h"
#include "cli/worker_plan.h"
#include "cli/worker_process.h"
#include "cli/worker_queue.h"
#include "tool/query.h"

namespace {

// A worker costs a fork and an engine's scan of its own: a tiny archive is extracted sooner by
// one process. By default the tool starts a worker per MiB of work at the most, a file counting
// for its bytes and for what making, closing and stamping it costs, about as much as decoding
// 32 KiB. A number of workers given is started as given.
constexpr uint64_t MemberFixedCost = 32 * 1024;
constexpr uint64_t WorkPerWorker = 1 << 20;

uint64_t WorkersWorthStarting(const std::vector<PlannedMember>& plan) {
    uint64_t work = 0;
    for (const PlannedMember& member : plan) work += member.size + MemberFixedCost;
    return std::max<uint64_t>(1, work / WorkPerWorker);
}

bool IsRegularFile(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

// The questions are asked ahead of the workers, in directory order. Whether a member of an
// output name that an earlier member also has finds a file in its way depends on how the
// earlier one ends: with such members one process asks on meeting them.
bool MustAskOnTheWay(const WorkerMode& mode, bool sameNames) {
    return mode.writesFiles && sameNames && ReplaceMayAsk();
}

bool StartWorkers(ToolSession& session, const CliOptions& options, const WorkerMode& mode,
                  const WorkerShares& shares, unsigned count, std::vector<WorkerPipe>* workers) {
    // What this process has buffered would be written again by every worker.
    fflush(nullptr);
    for (unsigned i = 0; i < count; ++i) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        const pid_t pid = fork();
        if (pid < 0) {
            close(fds[0]);
            close(fds[1]);
            return false;
        }
        if (pid == 0) {
            // A parent gone is seen as a failed write of a record, not as SIGPIPE, so that the
            // member in flight still ends as a stopped run ends it.
            signal(SIGPIPE, SIG_IGN);
            for (const WorkerPipe& w : *workers) close(w.fd);
            close(fds[0]);
            WorkerProcessRun(session, options, mode, shares, i, fds[1]);
        }
        close(fds[1]);
        workers->push_back({pid, fds[0], ""});
    }
    return true;
}

// While workers run, their scans take the members' places as the listing's scan checked them
// instead of reading every local header again.
struct ReusedPlaces {
    explicit ReusedPlaces(ToolSession& session) : session(session) {
        ToolReuseMemberPlaces(session, true);
    }
    ~ReusedPlaces() { ToolReuseMemberPlaces(session, false); }
    ToolSession& session;
};

}  // namespace

bool WorkersRun(ToolSession& session, const CliOptions& options, const WorkerMode& mode,
                uint16_t* result) {
    if (options.threads <= 1 || options.sequential || !IsRegularFile(options.archive)) return false;
    const ReusedPlaces reusedPlaces(session);
    std::vector<PlannedMember> plan;
    if (!PlanMembers(session, options.archive, &plan) || plan.size() < 2) return false;
    std::vector<uint32_t> leaders;
    bool sameNames = false;
    const std::vector<uint32_t> next =
        DependentGroups(plan, !options.junkFolders, mode.writesFiles, &leaders, &sameNames);
    // One group is a run of one process.
    if (leaders.size() < 2 || MustAskOnTheWay(mode, sameNames)) return false;
    uint64_t wanted = std::min<uint64_t>(options.threads, leaders.size());
    if (options.threadsText == nullptr) wanted = std::min(wanted, WorkersWorthStarting(plan));
    if (wanted < 2) return false;
    SharedQueue* queue = QueueMap(plan, next, leaders);
    if (queue == nullptr) return false;
    const unsigned count = static_cast<unsigned>(wanted);
    WorkerShares shares = {queue, nullptr, nullptr, &plan};
    shares.files = mode.writesFiles ? WorkerFilesMap(count) : nullptr;
    shares.budget = SharedBudgetMap(count);

    mode.begin(session);
    PlanQuestions(session, options, plan, mode.keepFolders, mode.writesFiles, mode.directory);
    Gathered gathered;
    gathered.print = mode.print;
    gathered.plan = &plan;
    std::vector<WorkerPipe> workers;
    // Ctrl-C at a question asked ahead stops the run before any member is extracted.
    const bool interrupted = InterruptRequested();
    if (interrupted) gathered.stops.push_back({-1, static_cast<uint16_t>(ZR_ABORTED), ""});
    // The memory the listing freed goes back to the system first: each worker would count it
    // as its own. The slots of the member lines are the parent's alone.
    malloc_trim(0);
    const bool started =
        interrupted || StartWorkers(session, options, mode, shares, count, &workers);
    gathered.members.resize(plan.size());
    if (!started) queue->stopAt.store(0);
    GatherRecords(queue, shares.budget, &workers, &gathered);
    const bool allWell =
        WaitForWorkers(queue, shares.files, workers, plan) && started && !gathered.brokenRecord;
    QueueUnmap(queue);
    WorkerFilesUnmap(shares.files);
    SharedBudgetUnmap(shares.budget);
    PasswordPlanWipe();
    PrintReady(&gathered, true);

    std::string stopReason;
    *result = allWell ? RunResult(gathered, &stopReason) : static_cast<uint16_t>(ZR_ERROR);
    UnixDetailsFinish();
    mode.finish(session, *result, stopReason);
    return true;
}
