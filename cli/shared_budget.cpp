#include "cli/shared_budget.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>

#include "tool/memory_budget.h"

// What each worker holds is the truth: the budget left is the whole less their sum, worked out
// under a lock word that names its holder, so that the parent can take it over from a worker
// that died holding it and clear that worker's share. A worker that waits sleeps on a count of
// the times memory was given back.
struct SharedBudget {
    std::atomic<uint32_t> lock;      // 0, or the number + 1 of the process holding it
    std::atomic<uint32_t> givenBack;  // the futex word waiters sleep on
    unsigned workers;
    std::atomic<uint64_t> held[1];   // per worker, changed under the lock
};

static_assert(std::atomic<uint32_t>::is_always_lock_free, "the budget is shared by processes");
static_assert(std::atomic<uint64_t>::is_always_lock_free, "the budget is shared by processes");

namespace {

SharedBudget* shared = nullptr;  // in a worker: the budget it takes from
unsigned ownNumber = 0;

size_t BudgetBytes(unsigned workers) {
    return sizeof(SharedBudget) + workers * sizeof(std::atomic<uint64_t>);
}

// The holder's name in the lock word: a worker's number + 1; the parent's is past them all.
uint32_t LockName(const SharedBudget* budget, unsigned number) {
    return number < budget->workers ? number + 1 : budget->workers + 1;
}

// The lock is held for a few loads and one store: it is waited for by yielding.
void Lock(SharedBudget* budget, uint32_t name) {
    for (uint32_t unlocked = 0; !budget->lock.compare_exchange_weak(unlocked, name);
         unlocked = 0) {
        sched_yield();
    }
}

void Unlock(SharedBudget* budget) { budget->lock.store(0); }

uint64_t HeldByAll(const SharedBudget* budget) {
    uint64_t sum = 0;
    for (unsigned i = 0; i < budget->workers; ++i) sum += budget->held[i].load();
    return sum;
}

// Sleeps until memory is given back after seen, or a short while has passed: a wake-up lost
// to a worker that died between its change and its wake costs no more than that while.
void WaitForMemory(SharedBudget* budget, uint32_t seen) {
    const timespec aWhile = {0, 50 * 1000 * 1000};
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&budget->givenBack), FUTEX_WAIT, seen,
            &aWhile, nullptr, 0);
}

void WakeWaiters(SharedBudget* budget) {
    budget->givenBack.fetch_add(1);
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&budget->givenBack), FUTEX_WAKE, INT_MAX,
            nullptr, nullptr, 0);
}

bool SharedTake(uint64_t bytes) {
    if (bytes > LibraryMemoryLimit) return false;
    const uint32_t name = LockName(shared, ownNumber);
    for (;;) {
        Lock(shared, name);
        if (HeldByAll(shared) + bytes <= LibraryMemoryLimit) {
            shared->held[ownNumber].store(shared->held[ownNumber].load() + bytes);
            Unlock(shared);
            return true;
        }
        // Read under the lock: memory given back after it wakes the wait below at once.
        const uint32_t seen = shared->givenBack.load();
        Unlock(shared);
        WaitForMemory(shared, seen);
    }
}

void SharedGive(uint64_t bytes) {
    Lock(shared, LockName(shared, ownNumber));
    shared->held[ownNumber].store(shared->held[ownNumber].load() - bytes);
    Unlock(shared);
    WakeWaiters(shared);
}

const MemoryBudget sharedBudget = {SharedTake, SharedGive};

}  // namespace

SharedBudget* SharedBudgetMap(unsigned workers) {
    void* memory = mmap(nullptr, BudgetBytes(workers), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    // A fresh mapping is zeroed: unlocked, and nobody holds anything.
    auto* budget = static_cast<SharedBudget*>(memory);
    budget->workers = workers;
    return budget;
}

void SharedBudgetUnmap(SharedBudget* budget) {
    if (budget != nullptr) munmap(budget, BudgetBytes(budget->workers));
}

void SharedBudgetUse(SharedBudget* budget, unsigned number) {
    if (budget == nullptr || number >= budget->workers) return;
    shared = budget;
    ownNumber = number;
    ToolSetMemoryBudget(&sharedBudget);
}

// The worker has ended: a lock word that still names it is the parent's to take over.
void SharedBudgetReclaim(SharedBudget* budget, unsigned number) {
    if (budget == nullptr || number >= budget->workers) return;
    const uint32_t parent = LockName(budget, budget->workers);
    for (;;) {
        uint32_t holder = budget->lock.load();
        if (holder != 0 && holder != number + 1) {
            sched_yield();
            continue;
        }
        if (budget->lock.compare_exchange_weak(holder, parent)) break;
    }
    const bool heldAny = budget->held[number].exchange(0) != 0;
    Unlock(budget);
    if (heldAny) WakeWaiters(budget);
}
