#include "base/alloc.h"

#include <cstdlib>

namespace {
long failAt = 0;      // the allocation number that fails; 0: none
long allocCount = 0;  // allocations asked for since the counts were reset
long liveBlocks = 0;  // blocks handed out and not yet freed
}  // namespace

void* MemAlloc(size_t size) {
    ++allocCount;
    if (failAt != 0 && allocCount == failAt) return nullptr;
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr) ++liveBlocks;
    return block;
}

void MemFree(void* block) {
    if (block == nullptr) return;
    --liveBlocks;
    std::free(block);
}

void MemFailAt(long n) {
    failAt = n;
    allocCount = 0;
}

long MemAllocCount() { return allocCount; }
long MemLiveBlocks() { return liveBlocks; }

void MemResetCounts() {
    failAt = 0;
    allocCount = 0;
}
