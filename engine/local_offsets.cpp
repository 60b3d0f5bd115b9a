#include "engine/local_offsets.h"

#include <cstring>

#include "base/alloc.h"
#include "base/context.h"
#include "base/records.h"

namespace {

constexpr size_t FirstCapacity = 64;

bool Grow(LocalOffsets* list) {
    const size_t capacity = list->capacity == 0 ? FirstCapacity : 2 * list->capacity;
    auto* offsets = static_cast<int64_t*>(MemAlloc(capacity * sizeof(int64_t)));
    auto* taken = static_cast<uint8_t*>(MemAlloc(capacity));
    if (offsets == nullptr || taken == nullptr) {
        MemFree(offsets);
        MemFree(taken);
        return false;
    }
    if (list->count != 0) {
        std::memcpy(offsets, list->offsets, list->count * sizeof(int64_t));
        std::memcpy(taken, list->taken, list->count);
    }
    MemFree(list->offsets);
    MemFree(list->taken);
    list->offsets = offsets;
    list->taken = taken;
    list->capacity = capacity;
    return true;
}

// The index of offset in the ascending list, or count when it is not there.
size_t Find(const LocalOffsets* list, int64_t offset) {
    size_t low = 0;
    size_t high = list->count;
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (list->offsets[middle] < offset)
            low = middle + 1;
        else
            high = middle;
    }
    return low < list->count && list->offsets[low] == offset ? low : list->count;
}

}  // namespace

ZipStatus LocalOffsetsAdd(LocalOffsets* list, int64_t offset) {
    if (list->count == list->capacity && !Grow(list)) return ZS_NO_MEMORY;
    list->offsets[list->count] = offset;
    list->taken[list->count] = 0;
    ++list->count;
    return ZS_OK;
}

void LocalOffsetsMarkMisplaced(LocalOffsets* list) {
    for (ZipEntry* entry = zipContext.entryList; entry != nullptr; entry = entry->next) {
        const size_t index = Find(list, ReadLE32(EntryHeader(entry) + CD_LOCAL_OFFSET));
        if (index == list->count || list->taken[index] != 0) {
            entry->misplaced = 1;
            continue;
        }
        list->taken[index] = 1;
    }
}

void LocalOffsetsFree(LocalOffsets* list) {
    MemFree(list->offsets);
    MemFree(list->taken);
    *list = LocalOffsets{};
}
