// The queue the workers share, in memory mapped before they are forked: the groups of members
// (cli/member_groups.h), handed out largest first, the first stop in directory order, the
// destination made once, and what each worker has in hand.
#ifndef ZIPEX_CLI_WORKER_QUEUE_H
#define ZIPEX_CLI_WORKER_QUEUE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cli/options.h"
#include "cli/worker_plan.h"

enum DestinationState : uint32_t { NotMade, BeingMade, Made, Failed };

constexpr uint32_t NoStop = UINT32_MAX;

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

// The queue over the plan's groups (next and leaders as DependentGroups makes them); null when
// no memory could be mapped.
SharedQueue* QueueMap(const std::vector<PlannedMember>& plan, const std::vector<uint32_t>& next,
                      const std::vector<uint32_t>& leaders);
void QueueUnmap(SharedQueue* queue);

// Notes that the member stopped the run, unless one before it already did.
void QueueNoteStop(SharedQueue* queue, uint32_t member);
// Whether a member before this one stopped the run.
bool QueueStopsBefore(const SharedQueue* queue, int64_t member);

// The next member a worker extracts, into *member: the next of the group it has in hand
// (*pending), else the first of the largest group not yet handed out; after a stop, the first
// in directory order before it. *pending is left at the member after it in its group. False
// when nothing is left to hand out.
bool QueueTake(SharedQueue* queue, uint32_t* pending, uint32_t* member);

#endif
