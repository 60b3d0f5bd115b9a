#include "cli/worker_queue.h"

#include <sys/mman.h>

#include <algorithm>
#include <new>

#include "cli/member_groups.h"

namespace {

constexpr uint8_t GroupTaken = 2;  // the flag of a member handed out with its group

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

// Takes a group of members for the worker: its first member, with the rest to follow.
bool Claim(SharedQueue* queue, uint32_t* pending, uint32_t member) {
    if (queue->taken[member].exchange(1) != 0) return false;
    *pending = queue->groupNext[member];
    return true;
}

// The next member of the group being extracted, in directory order, unless it lies past a
// stop (and so does the rest of the group).
bool NextInGroup(SharedQueue* queue, uint32_t* pending, uint32_t* member) {
    const uint32_t next = *pending;
    if (next == NoNext) return false;
    if (QueueStopsBefore(queue, next)) {
        *pending = NoNext;
        return false;
    }
    *pending = queue->groupNext[next];
    *member = next;
    return true;
}

// The largest member not yet handed out; after a stop, the first in directory order before it.
bool NextToExtract(SharedQueue* queue, uint32_t* pending, uint32_t* member) {
    while (queue->stopAt.load() == NoStop) {
        const uint32_t place = queue->next.fetch_add(1);
        if (place >= queue->units) return false;
        if (Claim(queue, pending, queue->order[place])) {
            *member = queue->order[place];
            return true;
        }
    }
    for (;;) {
        const uint32_t low = queue->lowest.fetch_add(1);
        if (low >= queue->count || QueueStopsBefore(queue, low)) return false;
        if (Claim(queue, pending, low)) {
            *member = low;
            return true;
        }
    }
}

}  // namespace

SharedQueue* QueueMap(const std::vector<PlannedMember>& plan, const std::vector<uint32_t>& next,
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


void QueueUnmap(SharedQueue* queue) { munmap(queue, QueueBytes(queue->count)); }

void QueueNoteStop(SharedQueue* queue, uint32_t member) {
    uint32_t first = queue->stopAt.load();
    while (member < first && !queue->stopAt.compare_exchange_weak(first, member)) {
    }
}

bool QueueStopsBefore(const SharedQueue* queue, int64_t member) {
    return static_cast<int64_t>(queue->stopAt.load()) < member;
}

bool QueueTake(SharedQueue* queue, uint32_t* pending, uint32_t* member) {
    return NextInGroup(queue, pending, member) || NextToExtract(queue, pending, member);
}
