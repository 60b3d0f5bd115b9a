#include "cli/worker_parent.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "api/zipex.h"
#include "cli/display_escape.h"
#include "cli/interrupt.h"
#include "cli/messages.h"
#include "cli/progress_line.h"
#include "cli/unix_details.h"
#include "cli/worker_records.h"

namespace {

void TakeEventRecord(const std::string& body, Gathered* gathered) {
    uint32_t index = 0;
    MemberReport report;
    if (!EventRead(body, &index, &report) || index >= gathered->members.size()) {
        gathered->brokenRecord = true;
        return;
    }
    MemberSlot& slot = gathered->members[index];
    if (!slot.hasEvent) gathered->ended += (*gathered->plan)[index].listedSize;
    slot.hasEvent = true;
    slot.report = report;
}

void TakeOutcomeRecord(const std::string& body, Gathered* gathered) {
    uint32_t index = 0;
    uint16_t outcome = 0;
    if (!OutcomeRead(body, &index, &outcome) || index >= gathered->members.size()) {
        gathered->brokenRecord = true;
        return;
    }
    gathered->members[index].done = true;
    gathered->members[index].outcome = outcome;
}

void TakeStopRecord(const std::string& body, Gathered* gathered) {
    StopSeen stop{};
    if (!StopRead(body, &stop.index, &stop.result, &stop.reason) ||
        stop.index >= static_cast<int64_t>(gathered->members.size())) {
        gathered->brokenRecord = true;
        return;
    }
    if (stop.index >= 0) {
        MemberSlot& slot = gathered->members[static_cast<size_t>(stop.index)];
        slot.done = true;
        slot.stopped = true;
    } else {
        gathered->pastStop = true;  // the run stopped before its first member
    }
    gathered->stops.push_back(stop);
}

void TakeRecord(void* self, RecordKind kind, const std::string& body) {
    Gathered* gathered = static_cast<Gathered*>(self);
    switch (kind) {
    case EventRecord: TakeEventRecord(body, gathered); return;
    case OutcomeRecord: TakeOutcomeRecord(body, gathered); return;
    case StopRecord: TakeStopRecord(body, gathered); return;
    case FoldersRecord:
        if (!UnixDetailsAddFolders(body)) gathered->brokenRecord = true;
        return;
    }
    gathered->brokenRecord = true;
}

// Past the member that stopped the run one process would have ended: of the members after it
// only those other workers had already put in place are reported (their files stay).
bool Reported(const MemberSlot& slot, bool pastStop) {
    if (!slot.hasEvent) return false;
    return !pastStop || (slot.report.event == ZN_MEMBER_DONE && !slot.report.failed);
}

// The progress line: the members ended and the workers' members in flight, never less than
// shown before (a member's bytes leave its worker's slot a moment before its event arrives),
// with the first member in directory order not yet reported.
void ShowProgress(const SharedQueue* queue, unsigned workers, Gathered* gathered, uint64_t* shown) {
    uint64_t done = gathered->ended;
    for (unsigned i = 0; i < workers; ++i) done += queue->memberDone[i].load();
    if (done > *shown) *shown = done;
    const size_t next = gathered->printed;
    const char* name =
        next < gathered->plan->size() ? (*gathered->plan)[next].name.c_str() : nullptr;
    ProgressLineSetDone(*shown, name);
}

// How a worker that did not end as it should ended; empty for one that did.
std::string HowItEnded(int raw, bool recordsBrokeOff) {
    if (WIFSIGNALED(raw)) {
        return "was killed by signal " + std::to_string(WTERMSIG(raw)) + " (" +
               strsignal(WTERMSIG(raw)) + ")";
    }
    if (!WIFEXITED(raw)) return "ended";
    if (WEXITSTATUS(raw) != 0) return "failed with status " + std::to_string(WEXITSTATUS(raw));
    return recordsBrokeOff ? "broke off its report" : "";
}

}  // namespace

// The lines of the members whose outcome is known, as far as directory order allows.
void PrintReady(Gathered* gathered, bool all) {
    while (gathered->printed < gathered->members.size()) {
        const MemberSlot& slot = gathered->members[gathered->printed];
        if (!slot.done && !all) return;
        if (Reported(slot, gathered->pastStop)) gathered->print(slot.report);
        if (slot.stopped) gathered->pastStop = true;
        gathered->printed++;
    }
    fflush(stdout);
}

void GatherRecords(const SharedQueue* queue, SharedBudget* budget,
                   std::vector<WorkerPipe>* workers, Gathered* gathered) {
    constexpr int ProgressMilliseconds = 100;
    // After a read the parent pauses a moment, so that the records written meanwhile wait in
    // their pipes and are read together: a worker's write then wakes nobody, and the parent
    // wakes a few hundred times a second at most, not once per member.
    constexpr long GatherPauseNanoseconds = 2 * 1000 * 1000;
    uint64_t shown = 0;
    bool passedOn = false;
    size_t open = workers->size();
    while (open > 0) {
        if (InterruptRequested() && !passedOn) {
            passedOn = true;
            for (const WorkerPipe& w : *workers) kill(w.pid, SIGTERM);
        }
        std::vector<pollfd> polled;
        for (const WorkerPipe& w : *workers) polled.push_back({w.fd, POLLIN, 0});
        const int ready = poll(polled.data(), polled.size(), ProgressMilliseconds);
        ShowProgress(queue, static_cast<unsigned>(workers->size()), gathered, &shown);
        if (ready <= 0) continue;  // the time for a redraw, or EINTR: a signal to look at
        for (size_t i = 0; i < polled.size(); ++i) {
            WorkerPipe& w = (*workers)[i];
            if (w.fd < 0 || polled[i].revents == 0) continue;
            char chunk[65536];
            const ssize_t got = read(w.fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                close(w.fd);
                w.fd = -1;  // poll passes over negative descriptors
                open--;
                // The worker has ended, or been killed: memory it held goes to the others.
                SharedBudgetReclaim(budget, static_cast<unsigned>(i));
                continue;
            }
            w.pending.append(chunk, static_cast<size_t>(got));
            RecordsTake(&w.pending, TakeRecord, gathered);
        }
        PrintReady(gathered, false);
        const timespec pause = {0, GatherPauseNanoseconds};
        if (open > 0) nanosleep(&pause, nullptr);
    }
    ShowProgress(queue, static_cast<unsigned>(workers->size()), gathered, &shown);
}

bool WaitForWorkers(const SharedQueue* queue, WorkerFiles* files,
                    const std::vector<WorkerPipe>& workers,
                    const std::vector<PlannedMember>& plan) {
    bool allWell = true;
    for (size_t i = 0; i < workers.size(); ++i) {
        int raw = 0;
        while (waitpid(workers[i].pid, &raw, 0) < 0 && errno == EINTR) {
        }
        const std::string how = HowItEnded(raw, !workers[i].pending.empty());
        if (how.empty()) continue;
        allWell = false;
        const uint32_t member = queue->inHand[i].load();
        const LostFile file = WorkerFileRemoveLeft(files, static_cast<unsigned>(i));
        ProgressLineHide();
        const std::string shown =
            member < plan.size() ? ShownMemberName(plan[member].name.c_str()) : "";
        fputs(WorkerLostLine(how, shown, file).c_str(), stderr);
    }
    return allWell;
}

uint16_t RunResult(const Gathered& gathered, std::string* stopReason) {
    const StopSeen* first = nullptr;
    for (const StopSeen& stop : gathered.stops) {
        if (first == nullptr || stop.index < first->index) first = &stop;
    }
    if (first != nullptr) {
        *stopReason = first->reason;
        return first->result;
    }
    uint16_t result = ZR_OK;
    for (const MemberSlot& slot : gathered.members) {
        if (slot.outcome != 0) result = slot.outcome;
    }
    return result;
}
