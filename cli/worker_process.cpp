// A member's event waits for its outcome, which follows at the next query, so that the two
// cost the worker one write and the parent one wake-up. A run's stop is sent with the result
// and reason of the member that ended it; a run stopped for another worker's stop sends none.
#include "cli/worker_process.h"

#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "api/zipex.h"
#include "cli/destination.h"
#include "cli/interrupt.h"
#include "cli/member_groups.h"
#include "cli/notification.h"
#include "cli/password_plan.h"
#include "cli/reasons.h"
#include "cli/unix_details.h"
#include "cli/worker_records.h"
#include "tool/query.h"
#include "tool/result.h"

namespace {

struct WorkerState {
    SharedQueue* queue = nullptr;
    MemberReport (*describe)(const ToolNotice& notice) = nullptr;
    unsigned number = 0;  // of the worker, for its progress slot
    const char* destination = nullptr;
    int fd = -1;
    int64_t current = -1;     // the member being extracted
    uint32_t pending = NoNext;  // the next member of the current one's group
    bool queueEnded = false;  // the loop ended because nothing more was handed out
    bool cancelled = false;   // stopped because another worker's member stopped the run
    bool parentGone = false;  // nobody reads the records any more: the worker stops
    // A member's event waits here for its outcome, which follows at the next query, so that
    // the two cost the worker one write and the parent one wake-up; the parent reports a
    // member only once its outcome is in.
    std::string held;
};

WorkerState worker;

// Sends the records held, then this one.
void SendRecord(RecordKind kind, const std::string& body) {
    std::string record;
    record.swap(worker.held);
    RecordPut(&record, kind, body);
    for (size_t done = 0; done < record.size() && !worker.parentGone;) {
        const ssize_t wrote = write(worker.fd, record.data() + done, record.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) worker.parentGone = true;
        if (wrote > 0) done += static_cast<size_t>(wrote);
    }
}

void SendOutcome(int64_t index, ZipStatus outcome) {
    const uint16_t result = ToolResult(outcome);
    SendRecord(OutcomeRecord, OutcomeBody(static_cast<uint32_t>(index), result));
}

bool TakeNextMember(void* /*self*/, int64_t previous, ZipStatus previousOutcome, uint32_t* next) {
    WorkerFileSettled();
    if (previous >= 0) SendOutcome(previous, previousOutcome);
    if (!worker.parentGone && QueueTake(worker.queue, &worker.pending, next)) {
        worker.current = *next;
        worker.queue->inHand[worker.number].store(*next);
        return true;
    }
    worker.queue->inHand[worker.number].store(NoNext);
    worker.queueEnded = true;
    return false;
}

void SendEvent(const ToolNotice& notice) {
    const uint32_t index = static_cast<uint32_t>(worker.current);
    RecordPut(&worker.held, EventRecord, EventBody(index, worker.describe(notice)));
}

// A member whose failure stops the run stops the workers at members after it at their next
// progress report. A worker stopped so leaves its member as an interrupted run does (no file
// of it) and reports nothing more: the run's outcome is the stopping member's.
uint16_t WorkerNotify(void* /*self*/, const ToolNotice& notice) {
    if (IsEvent(notice)) {
        // By its event a member's file is in place or deleted.
        WorkerFileSettled();
        // The member's bytes count as done once the parent has its event.
        worker.queue->memberDone[worker.number].store(0);
        if (worker.cancelled) return StopRun;
        if (notice.event == ZN_MEMBER_DONE && notice.member.failed) {
            QueueNoteStop(worker.queue, static_cast<uint32_t>(worker.current));
        }
        SendEvent(notice);
        worker.queue->inHand[worker.number].store(NoNext);
    } else if (!InterruptRequested() && QueueStopsBefore(worker.queue, worker.current)) {
        worker.cancelled = true;
    } else {
        const uint64_t left = notice.remaining < notice.size ? notice.remaining : notice.size;
        worker.queue->memberDone[worker.number].store(notice.size - left);
    }
    if (worker.cancelled || worker.parentGone) return StopRun;
    return InterruptRequested() ? StopRun : 0;
}

// The destination is made by the first worker about to write; the others wait for it.
bool WorkerMakeDestination(void* /*self*/) {
    SharedQueue* queue = worker.queue;
    uint32_t expected = NotMade;
    if (queue->destination.compare_exchange_strong(expected, BeingMade)) {
        const bool made = DestinationPrepare(worker.destination);
        queue->destinationErrno = made ? 0 : errno;
        queue->destination.store(made ? Made : Failed);
        return made;
    }
    while (queue->destination.load() == BeingMade) sched_yield();
    errno = queue->destinationErrno;
    return queue->destination.load() == Made;
}

// The answers the user gave ahead, for the member in hand.
ReplaceAnswer ReplaceForMemberInHand(void* /*self*/, const char* /*path*/, char* newName,
                                     size_t size) {
    return PlannedReplaceAnswer(static_cast<uint32_t>(worker.current), newName, size);
}

// The password the parent settled ahead for the member in hand.
const char* PasswordForMemberInHand(void* /*self*/) {
    return PasswordPlanFor(static_cast<uint32_t>(worker.current));
}

// The mode's run over the members handed out.
ZipStatus WorkerRun(ToolSession& session, const CliOptions& options, const WorkerMode& mode) {
    if (!mode.writesFiles) {
        return ToolTest(session, options.archive, options.password, WorkerNotify, nullptr);
    }
    return ToolExtract(session, options.archive, mode.directory, options.password,
                       mode.keepFolders, WorkerNotify, nullptr);
}

void SendStop(const ToolSession& session, uint16_t result) {
    SendRecord(StopRecord,
               StopBody(worker.current, result, ReasonText(ToolCurrentMemberReason(session))));
}

}  // namespace

void WorkerProcessRun(ToolSession& session, const CliOptions& options, const WorkerMode& mode,
                      const WorkerShares& shares, unsigned number, int fd) {
    // A worker's memory is its engine's: what it inherited and does not use goes back.
    std::vector<PlannedMember>().swap(*shares.parentPlan);
    malloc_trim(0);
    worker = WorkerState();
    worker.number = number;
    worker.queue = shares.queue;
    worker.describe = mode.describe;
    worker.fd = fd;
    worker.destination = mode.directory;
    if (PasswordPlanMade()) ToolSetMemberPasswords(session, PasswordForMemberInHand, nullptr);
    if (mode.directory != nullptr) {
        ToolSetBeforeFirstWrite(session, WorkerMakeDestination, nullptr);
    }
    ToolSetMemberOrder(session, TakeNextMember, nullptr);
    // Only the parent asks the user anything.
    ToolSetPasswordRetryPrompt(session, nullptr, nullptr);
    if (mode.writesFiles) ToolSetReplaceQuery(session, ReplaceForMemberInHand, nullptr);
    WorkerFilesUse(session, shares.files, number);
    SharedBudgetUse(shares.budget, number);
    // A run that stopped, or was stopped for a member after another's stop, leaves members
    // before that stop to extract: a new run takes them, until nothing is left to hand out.
    for (;;) {
        worker.current = -1;
        worker.pending = NoNext;
        worker.queueEnded = false;
        worker.cancelled = false;
        const uint16_t result = ToolResult(WorkerRun(session, options, mode));
        WorkerFileSettled();
        if (worker.queueEnded) break;
        const bool beforeAnyMember = worker.current < 0;
        if (!worker.cancelled) {
            const uint32_t stop = beforeAnyMember ? 0 : static_cast<uint32_t>(worker.current);
            QueueNoteStop(worker.queue, stop);
            SendStop(session, result);
        }
        // Ctrl-C and the stopping signals end the whole run; a run that stops before its first
        // member would stop so again.
        if (InterruptRequested() || beforeAnyMember || worker.parentGone) break;
    }
    SendRecord(FoldersRecord, UnixDetailsTakeFolders());
    close(fd);
    PasswordPlanWipe();
    _exit(0);
}
