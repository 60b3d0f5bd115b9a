// Every heap block of the engine comes from MemAlloc and goes back through MemFree, so that
// tests can fail the n-th allocation and check that nothing stays allocated.
#ifndef ZIPEX_BASE_ALLOC_H
#define ZIPEX_BASE_ALLOC_H

#include <cstddef>

void* MemAlloc(size_t size);
void MemFree(void* block);

// Test control: make the n-th allocation from now (1 = the next) fail; 0 disables.
void MemFailAt(long n);
// Allocations made since the last MemFailAt or MemResetCounts, and blocks not yet freed.
long MemAllocCount();
long MemLiveBlocks();
void MemResetCounts();

#endif
