// Worker processes, forked once the members are listed. Each runs ZIP_Decompress over the same
// archive with the next-member query taking members from a queue in shared memory, and sends
// what the parent needs through its own pipe: each member's line data and the outcome it added
// to the result, the folders whose times wait for the end, and the stop that ended its run. A
// run's result is the first stop in directory order, else the latest member outcome that
// counts, as the loop of one process makes it.
#include "cli/workers.h"

#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "api/result.h"
#include "api/zipex.h"
#include "cli/destination.h"
#include "cli/display_escape.h"
#include "cli/messages.h"
#include "cli/interrupt.h"
#include "cli/notification.h"
#include "cli/progress_line.h"
#include "cli/reasons.h"
#include "cli/password_plan.h"
#include "cli/replace.h"
#include "cli/shared_budget.h"
#include "cli/unix_details.h"
#include "cli/worker_files.h"
#include "cli/worker_plan.h"
#include "tool/query.h"

namespace {

// ---- The plan and the queue the workers share ------------------------------------------------

enum DestinationState : uint32_t { NotMade, BeingMade, Made, Failed };

constexpr uint32_t NoStop = UINT32_MAX;
constexpr uint32_t NoNext = UINT32_MAX;  // the last member of its group
constexpr uint8_t GroupTaken = 2;         // the flag of a member handed out with its group

struct SharedQueue {
    std::atomic<uint32_t> next;   // the next place in order to hand out
    // The first member in directory order that stopped its worker's run (NoStop for none):
    // members after it are no longer handed out, and those in flight stop, as a run of one
    // process would never have come to them; those before it are still extracted.
    std::atomic<uint32_t> stopAt;
    std::atomic<uint32_t> destination;  // DestinationState
    int destinationErrno;
    // After a stop the members before it are handed out in directory order from here, so that
    // a stop before the first one is met soon.
    std::atomic<uint32_t> lowest;
    uint32_t count;
    uint32_t units;  // groups of members that go to one worker (see DependentGroups)
    // Per worker: the bytes done of the member it is decoding, for the progress line.
    std::atomic<uint64_t> memberDone[MaxThreads];
    // Per worker: the member it has in hand (NoNext for none), named if the worker is lost.
    std::atomic<uint32_t> inHand[MaxThreads];
    std::atomic<uint8_t>* taken;  // count flags: the member has been handed out
    uint32_t* groupNext;          // count links: the next member of each one's group, or NoNext
    uint32_t order[1];            // units leaders, the largest group first
};

static_assert(std::atomic<uint32_t>::is_always_lock_free, "the queue is shared by processes");

// The folders of a name, and the name itself, as compared between members: empty and "."
// parts left out, ASCII letters in one case (a file system may not tell them apart).
std::vector<std::string> PathParts(const std::string& name) {
    std::vector<std::string> parts;
    std::string path;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('\\', start);
        if (end == std::string::npos) end = name.size();
        std::string part = name.substr(start, end - start);
        for (char& c : part) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        if (!part.empty() && part != ".") {
            path += path.empty() ? part : "/" + part;
            parts.push_back(path);
        }
        start = end + 1;
    }
    return parts;
}

// Members whose outcomes can depend on each other, so that the order in which they are
// extracted matters, go to one worker together, which extracts them in directory order: two
// files of one output name (the later replaces or keeps the earlier), or a file (a symbolic
// link among them) whose name is a folder of another member's name or a folder member's name.
// Without folder names every file goes directly into the destination. Returns, per member, the
// next member of its group in directory order (NoNext for the last), and in leaders the first
// member of each group, which stands for the group in the queue; sameNames tells whether two
// files have one output name.
uint32_t GroupRoot(std::vector<uint32_t>& parent, uint32_t member) {
    while (parent[member] != member) {
        parent[member] = parent[parent[member]];
        member = parent[member];
    }
    return member;
}

// The lower member becomes the root, so that a group's root is its first member.
void JoinGroups(std::vector<uint32_t>& parent, uint32_t a, uint32_t b) {
    a = GroupRoot(parent, a);
    b = GroupRoot(parent, b);
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
}

std::vector<uint32_t> DependentGroups(const std::vector<PlannedMember>& plan, bool keepFolders,
                                      bool writesFiles, std::vector<uint32_t>* leaders,
                                      bool* sameNames) {
    const uint32_t count = static_cast<uint32_t>(plan.size());
    std::vector<uint32_t> parent(count);
    for (uint32_t i = 0; i < count; ++i) parent[i] = i;
    // Each file's output name, with the first member of that name.
    std::vector<std::pair<std::string, uint32_t>> files;
    for (uint32_t i = 0; writesFiles && i < count; ++i) {
        if (plan[i].folder) continue;
        std::vector<std::string> parts = PathParts(plan[i].name);
        if (parts.empty()) continue;
        const std::string& path = parts.back();
        files.emplace_back(keepFolders ? path : path.substr(path.rfind('/') + 1), i);
    }
    std::sort(files.begin(), files.end());
    *sameNames = false;
    for (size_t k = 1; k < files.size(); ++k) {
        if (files[k].first == files[k - 1].first) {
            JoinGroups(parent, files[k].second, files[k - 1].second);
            *sameNames = true;
        }
    }
    for (uint32_t i = 0; writesFiles && keepFolders && i < count; ++i) {
        std::vector<std::string> parts = PathParts(plan[i].name);
        if (!plan[i].folder && !parts.empty()) parts.pop_back();
        for (const std::string& folder : parts) {
            auto file = std::lower_bound(files.begin(), files.end(),
                                         std::make_pair(folder, uint32_t{0}));
            if (file != files.end() && file->first == folder) JoinGroups(parent, i, file->second);
        }
    }
    // Each group's members in directory order, linked from its root.
    std::vector<uint32_t> next(count, NoNext);
    std::vector<uint32_t> last(count, NoNext);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t root = GroupRoot(parent, i);
        if (root == i) {
            leaders->push_back(i);
        } else {
            next[last[root] == NoNext ? root : last[root]] = i;
        }
        if (root != i) last[root] = i;
    }
    return next;
}

size_t QueueBytes(uint32_t count) {
    return sizeof(SharedQueue) + count * (2 * sizeof(uint32_t) + sizeof(std::atomic<uint8_t>));
}

// The cost of a group: the sizes of all its members.
uint64_t GroupSize(const std::vector<PlannedMember>& plan, const std::vector<uint32_t>& next,
                   uint32_t leader) {
    uint64_t size = 0;
    for (uint32_t m = leader; m != NoNext; m = next[m]) size += plan[m].size;
    return size;
}

SharedQueue* MapQueue(const std::vector<PlannedMember>& plan, const std::vector<uint32_t>& next,
                      const std::vector<uint32_t>& leaders) {
    const uint32_t count = static_cast<uint32_t>(plan.size());
    void* memory = mmap(nullptr, QueueBytes(count), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    auto* queue = new (memory) SharedQueue();
    queue->stopAt.store(NoStop);
    for (auto& member : queue->inHand) member.store(NoNext);
    queue->count = count;
    queue->units = static_cast<uint32_t>(leaders.size());
    // The groups' links and the flags lie behind the order array, in the same mapping, at the
    // same address in every worker.
    queue->groupNext = queue->order + count;
    queue->taken = reinterpret_cast<std::atomic<uint8_t>*>(queue->groupNext + count);
    // A member after the first of its group is never handed out alone: it goes with the group.
    for (uint32_t i = 0; i < count; ++i) new (&queue->taken[i]) std::atomic<uint8_t>(0);
    for (uint32_t i = 0; i < count; ++i) {
        if (next[i] != NoNext) queue->taken[next[i]].store(GroupTaken);
    }
    std::copy(next.begin(), next.end(), queue->groupNext);
    std::vector<uint64_t> cost(count, 0);
    for (uint32_t leader : leaders) cost[leader] = GroupSize(plan, next, leader);
    std::copy(leaders.begin(), leaders.end(), queue->order);
    // Largest first, so that one large member does not end the run alone; ties in directory
    // order.
    std::stable_sort(queue->order, queue->order + queue->units,
                     [&](uint32_t a, uint32_t b) { return cost[a] > cost[b]; });
    return queue;
}


// ---- Records from a worker to the parent ----------------------------------------------------

enum RecordKind : uint8_t { EventRecord = 1, OutcomeRecord, StopRecord, FoldersRecord };

void PutBytes(std::string* out, const void* bytes, size_t count) {
    out->append(static_cast<const char*>(bytes), count);
}
void PutString(std::string* out, const std::string& text) {
    const uint32_t length = static_cast<uint32_t>(text.size());
    PutBytes(out, &length, sizeof length);
    out->append(text);
}

struct Reader {
    const std::string& bytes;
    size_t at;
    bool Bytes(void* into, size_t count) {
        if (bytes.size() - at < count) return false;
        std::memcpy(into, bytes.data() + at, count);
        at += count;
        return true;
    }
    bool String(std::string* into) {
        uint32_t length = 0;
        if (!Bytes(&length, sizeof length) || bytes.size() - at < length) return false;
        into->assign(bytes, at, length);
        at += length;
        return true;
    }
};


// ---- A worker ------------------------------------------------------------------------------

struct WorkerState {
    SharedQueue* queue = nullptr;
    MemberReport (*describe)(int32_t event) = nullptr;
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

// The parent's list of the members, which a worker inherits but does not need.
std::vector<PlannedMember>* parentPlan = nullptr;
// The file each worker is writing, for the parent to delete should the worker die.
WorkerFiles* workerFiles = nullptr;
// The memory the workers' dictionaries and windows take together.
SharedBudget* workerBudget = nullptr;

// A record: its kind, its length, and its body.
void PutRecord(std::string* out, RecordKind kind, const std::string& body) {
    out->push_back(static_cast<char>(kind));
    const uint32_t length = static_cast<uint32_t>(body.size());
    PutBytes(out, &length, sizeof length);
    out->append(body);
}

// Sends the records held, then this one.
void SendRecord(RecordKind kind, const std::string& body) {
    std::string record;
    record.swap(worker.held);
    PutRecord(&record, kind, body);
    for (size_t done = 0; done < record.size() && !worker.parentGone;) {
        const ssize_t wrote = write(worker.fd, record.data() + done, record.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) worker.parentGone = true;
        if (wrote > 0) done += static_cast<size_t>(wrote);
    }
}

void SendOutcome(int64_t index, ZipStatus outcome) {
    std::string body;
    const uint32_t member = static_cast<uint32_t>(index);
    const uint16_t result = outcome == ZS_OK ? 0 : StatusToResult(outcome);
    PutBytes(&body, &member, sizeof member);
    PutBytes(&body, &result, sizeof result);
    SendRecord(OutcomeRecord, body);
}

// Notes that the member stopped the run, unless one before it already did.
void NoteStop(uint32_t member) {
    uint32_t first = worker.queue->stopAt.load();
    while (member < first && !worker.queue->stopAt.compare_exchange_weak(first, member)) {
    }
}

bool StopsBefore(int64_t member) {
    return static_cast<int64_t>(worker.queue->stopAt.load()) < member;
}

// Takes a group of members for this worker: its first member, with the rest to follow.
bool Claim(uint32_t member) {
    if (worker.queue->taken[member].exchange(1) != 0) return false;
    worker.pending = worker.queue->groupNext[member];
    return true;
}

// The next member of the group being extracted, in directory order, unless it lies past a
// stop (and so does the rest of the group).
bool NextInGroup(uint32_t* member) {
    const uint32_t next = worker.pending;
    if (next == NoNext) return false;
    if (StopsBefore(next)) {
        worker.pending = NoNext;
        return false;
    }
    worker.pending = worker.queue->groupNext[next];
    *member = next;
    return true;
}

// The largest member not yet handed out; after a stop, the first in directory order before it.
bool NextToExtract(uint32_t* member) {
    SharedQueue* queue = worker.queue;
    while (queue->stopAt.load() == NoStop) {
        const uint32_t place = queue->next.fetch_add(1);
        if (place >= queue->units) return false;
        if (Claim(queue->order[place])) {
            *member = queue->order[place];
            return true;
        }
    }
    for (;;) {
        const uint32_t low = queue->lowest.fetch_add(1);
        if (low >= queue->count || StopsBefore(low)) return false;
        if (Claim(low)) {
            *member = low;
            return true;
        }
    }
}

bool TakeNextMember(int64_t previous, ZipStatus previousOutcome, uint32_t* next) {
    WorkerFileSettled();
    if (previous >= 0) SendOutcome(previous, previousOutcome);
    if (!worker.parentGone && (NextInGroup(next) || NextToExtract(next))) {
        worker.current = *next;
        worker.queue->inHand[worker.number].store(*next);
        return true;
    }
    worker.queue->inHand[worker.number].store(NoNext);
    worker.queueEnded = true;
    return false;
}

void SendEvent(int32_t event) {
    const MemberReport member = worker.describe(event);
    std::string body;
    const uint32_t index = static_cast<uint32_t>(worker.current);
    const uint8_t flags = (member.folder ? 1 : 0) | (member.failed ? 2 : 0) |
                          (member.keptByChoice ? 4 : 0);
    PutBytes(&body, &index, sizeof index);
    PutBytes(&body, &member.event, sizeof member.event);
    PutBytes(&body, &flags, sizeof flags);
    PutString(&body, member.name);
    PutString(&body, member.reason);
    PutRecord(&worker.held, EventRecord, body);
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
        if (notice.event == ZN_MEMBER_DONE && ZipCurrentMemberFailed()) {
            NoteStop(static_cast<uint32_t>(worker.current));
        }
        SendEvent(notice.event);
        worker.queue->inHand[worker.number].store(NoNext);
    } else if (!InterruptRequested() && StopsBefore(worker.current)) {
        worker.cancelled = true;
    } else {
        const uint64_t left = notice.remaining < notice.size ? notice.remaining : notice.size;
        worker.queue->memberDone[worker.number].store(notice.size - left);
    }
    if (worker.cancelled || worker.parentGone) return StopRun;
    return InterruptRequested() ? StopRun : 0;
}

// The destination is made by the first worker about to write; the others wait for it.
bool WorkerMakeDestination() {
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
ReplaceAnswer ReplaceForMemberInHand(const char* /*path*/, char* newName, size_t size) {
    return PlannedReplaceAnswer(static_cast<uint32_t>(worker.current), newName, size);
}

// The password the parent settled ahead for the member in hand.
const char* PasswordForMemberInHand() {
    return PasswordPlanFor(static_cast<uint32_t>(worker.current));
}

void SendStop(uint16_t result) {
    std::string body;
    const int64_t index = worker.current;
    PutBytes(&body, &index, sizeof index);
    PutBytes(&body, &result, sizeof result);
    PutString(&body, ReasonText(ZipCurrentMemberReason()));
    SendRecord(StopRecord, body);
}

[[noreturn]] void RunWorker(const CliOptions& options, const WorkerMode& mode, SharedQueue* queue,
                            unsigned number, int fd) {
    // A worker's memory is its engine's: what it inherited and does not use goes back.
    std::vector<PlannedMember>().swap(*parentPlan);
    malloc_trim(0);
    worker = WorkerState();
    worker.number = number;
    worker.queue = queue;
    worker.describe = mode.describe;
    worker.fd = fd;
    worker.destination = mode.directory;
    if (PasswordPlanMade()) ZipSetMemberPasswords(PasswordForMemberInHand);
    if (mode.directory != nullptr) ZipSetBeforeFirstWrite(WorkerMakeDestination);
    ZipSetMemberOrder(TakeNextMember);
    // Only the parent asks the user anything.
    ZipSetPasswordRetryPrompt(nullptr);
    if (mode.writesFiles) ZipSetReplaceQuery(ReplaceForMemberInHand);
    WorkerFilesUse(workerFiles, number);
    SharedBudgetUse(workerBudget, number);
    // A run that stopped, or was stopped for a member after another's stop, leaves members
    // before that stop to extract: a new run takes them, until nothing is left to hand out.
    for (;;) {
        worker.current = -1;
        worker.pending = NoNext;
        worker.queueEnded = false;
        worker.cancelled = false;
        const uint16_t result = StatusToResult(ToolDecompress(
            options.archive, mode.directory, options.password, mode.optionWord, WorkerNotify,
            nullptr));
        WorkerFileSettled();
        if (worker.queueEnded) break;
        const bool beforeAnyMember = worker.current < 0;
        if (!worker.cancelled) {
            NoteStop(beforeAnyMember ? 0 : static_cast<uint32_t>(worker.current));
            SendStop(result);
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

// ---- The parent ----------------------------------------------------------------------------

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

void TakeEventRecord(Reader& reader, Gathered* gathered) {
    uint32_t index = 0;
    uint8_t flags = 0;
    MemberReport report;
    if (!reader.Bytes(&index, sizeof index) || !reader.Bytes(&report.event, sizeof report.event) ||
        !reader.Bytes(&flags, sizeof flags) || !reader.String(&report.name) ||
        !reader.String(&report.reason) || index >= gathered->members.size()) {
        gathered->brokenRecord = true;
        return;
    }
    report.folder = (flags & 1) != 0;
    report.failed = (flags & 2) != 0;
    report.keptByChoice = (flags & 4) != 0;
    MemberSlot& slot = gathered->members[index];
    if (!slot.hasEvent) gathered->ended += (*gathered->plan)[index].listedSize;
    slot.hasEvent = true;
    slot.report = report;
}

void TakeOutcomeRecord(Reader& reader, Gathered* gathered) {
    uint32_t index = 0;
    uint16_t outcome = 0;
    if (!reader.Bytes(&index, sizeof index) || !reader.Bytes(&outcome, sizeof outcome) ||
        index >= gathered->members.size()) {
        gathered->brokenRecord = true;
        return;
    }
    gathered->members[index].done = true;
    gathered->members[index].outcome = outcome;
}

void TakeStopRecord(Reader& reader, Gathered* gathered) {
    StopSeen stop{};
    if (!reader.Bytes(&stop.index, sizeof stop.index) ||
        !reader.Bytes(&stop.result, sizeof stop.result) || !reader.String(&stop.reason) ||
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

void TakeRecord(RecordKind kind, const std::string& body, Gathered* gathered) {
    Reader reader{body, 0};
    switch (kind) {
    case EventRecord: TakeEventRecord(reader, gathered); return;
    case OutcomeRecord: TakeOutcomeRecord(reader, gathered); return;
    case StopRecord: TakeStopRecord(reader, gathered); return;
    case FoldersRecord:
        if (!UnixDetailsAddFolders(body)) gathered->brokenRecord = true;
        return;
    }
    gathered->brokenRecord = true;
}

// Takes the whole records at the front of pending.
void TakeRecords(std::string* pending, Gathered* gathered) {
    size_t at = 0;
    constexpr size_t HeadSize = 1 + sizeof(uint32_t);
    while (pending->size() - at >= HeadSize) {
        uint32_t length = 0;
        std::memcpy(&length, pending->data() + at + 1, sizeof length);
        if (pending->size() - at - HeadSize < length) break;
        TakeRecord(static_cast<RecordKind>((*pending)[at]), pending->substr(at + HeadSize, length),
                   gathered);
        at += HeadSize + length;
    }
    pending->erase(0, at);
}

// Past the member that stopped the run one process would have ended: of the members after it
// only those other workers had already put in place are reported (their files stay).
bool Reported(const MemberSlot& slot, bool pastStop) {
    if (!slot.hasEvent) return false;
    return !pastStop || (slot.report.event == ZN_MEMBER_DONE && !slot.report.failed);
}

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

struct WorkerPipe {
    pid_t pid;
    int fd;
    std::string pending;
};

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

// Reads every worker's records until all pipes are closed. Ctrl-C and the stopping signals
// reach the parent alone when they are sent to it by its process id: they are passed on.
void GatherRecords(const SharedQueue* queue, std::vector<WorkerPipe>* workers,
                   Gathered* gathered) {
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
                SharedBudgetReclaim(workerBudget, static_cast<unsigned>(i));
                continue;
            }
            w.pending.append(chunk, static_cast<size_t>(got));
            TakeRecords(&w.pending, gathered);
        }
        PrintReady(gathered, false);
        const timespec pause = {0, GatherPauseNanoseconds};
        if (open > 0) nanosleep(&pause, nullptr);
    }
    ShowProgress(queue, static_cast<unsigned>(workers->size()), gathered, &shown);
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

// False when a worker did not end as it should (it was killed, or its records broke off): it
// is named on standard error with the member it had in hand, whose file it left is deleted.
bool WaitForWorkers(const SharedQueue* queue, const std::vector<WorkerPipe>& workers,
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
        const LostFile file = WorkerFileRemoveLeft(workerFiles, static_cast<unsigned>(i));
        ProgressLineHide();
        const std::string shown =
            member < plan.size() ? ShownMemberName(plan[member].name.c_str()) : "";
        fputs(WorkerLostLine(how, shown, file).c_str(), stderr);
    }
    return allWell;
}

// The result one process would have given: the first stop in directory order, else the
// latest member outcome that counts.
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

bool StartWorkers(const CliOptions& options, const WorkerMode& mode, SharedQueue* queue,
                  unsigned count, std::vector<WorkerPipe>* workers) {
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
            RunWorker(options, mode, queue, i, fds[1]);
        }
        close(fds[1]);
        workers->push_back({pid, fds[0], ""});
    }
    return true;
}

// While workers run, their scans take the members' places as the listing's scan checked them
// instead of reading every local header again.
struct ReusedPlaces {
    ReusedPlaces() { ZipReuseMemberPlaces(true); }
    ~ReusedPlaces() { ZipReuseMemberPlaces(false); }
};

}  // namespace

bool WorkersRun(const CliOptions& options, const WorkerMode& mode, uint16_t* result) {
    if (options.threads <= 1 || options.sequential || !IsRegularFile(options.archive)) return false;
    const ReusedPlaces reusedPlaces;
    std::vector<PlannedMember> plan;
    parentPlan = &plan;
    if (!PlanMembers(options.archive, &plan) || plan.size() < 2) return false;
    std::vector<uint32_t> leaders;
    bool sameNames = false;
    const std::vector<uint32_t> next =
        DependentGroups(plan, !options.junkFolders, mode.writesFiles, &leaders, &sameNames);
    // One group is a run of one process.
    if (leaders.size() < 2 || MustAskOnTheWay(mode, sameNames)) return false;
    uint64_t wanted = std::min<uint64_t>(options.threads, leaders.size());
    if (options.threadsText == nullptr) wanted = std::min(wanted, WorkersWorthStarting(plan));
    if (wanted < 2) return false;
    SharedQueue* queue = MapQueue(plan, next, leaders);
    if (queue == nullptr) return false;
    const unsigned count = static_cast<unsigned>(wanted);
    workerFiles = mode.writesFiles ? WorkerFilesMap(count) : nullptr;
    workerBudget = SharedBudgetMap(count);

    mode.begin();
    PlanQuestions(options, plan, mode.optionWord, mode.writesFiles, mode.directory);
    ZipSetOutputSink(mode.sink);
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
    const bool started = interrupted || StartWorkers(options, mode, queue, count, &workers);
    gathered.members.resize(plan.size());
    if (!started) queue->stopAt.store(0);
    GatherRecords(queue, &workers, &gathered);
    const bool allWell = WaitForWorkers(queue, workers, plan) && started && !gathered.brokenRecord;
    munmap(queue, QueueBytes(static_cast<uint32_t>(plan.size())));
    WorkerFilesUnmap(workerFiles);
    workerFiles = nullptr;
    SharedBudgetUnmap(workerBudget);
    workerBudget = nullptr;
    PasswordPlanWipe();
    ZipSetOutputSink(nullptr);
    PrintReady(&gathered, true);

    std::string stopReason;
    *result = allWell ? RunResult(gathered, &stopReason) : static_cast<uint16_t>(ZR_ERROR);
    UnixDetailsFinish();
    mode.finish(*result, stopReason);
    return true;
}
