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
    auto* compressed = static_cast<uint32_t*>(MemAlloc(capacity * sizeof(uint32_t)));
    auto* taken = static_cast<uint8_t*>(MemAlloc(capacity));
    if (offsets == nullptr || compressed == nullptr || taken == nullptr) {
        MemFree(offsets);
        MemFree(compressed);
        MemFree(taken);
        return false;
    }
    if (list->count != 0) {
        std::memcpy(offsets, list->offsets, list->count * sizeof(int64_t));
        std::memcpy(compressed, list->compressed, list->count * sizeof(uint32_t));
        std::memcpy(taken, list->taken, list->count);
    }
    MemFree(list->offsets);
    MemFree(list->compressed);
    MemFree(list->taken);
    list->offsets = offsets;
    list->compressed = compressed;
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

ZipStatus LocalOffsetsAdd(LocalOffsets* list, int64_t offset, uint32_t compressedSize) {
    if (list->count == list->capacity && !Grow(list)) return ZS_NO_MEMORY;
    list->offsets[list->count] = offset;
    list->compressed[list->count] = compressedSize;
    list->taken[list->count] = 0;
    ++list->count;
    return ZS_OK;
}

// The walk passed over each member's data by its local header's compressed size and met the
// next record right behind them. The loop reads a member by the same local header's name and
// extra lengths but by its central compressed size, so the two sizes being equal is exactly
// what keeps the member's data short of the next local header and of the central directory.
void LocalOffsetsMarkMisplaced(LocalOffsets* list) {
    for (ZipEntry* entry = zipContext.entryList; entry != nullptr; entry = entry->next) {
        const uint8_t* header = EntryHeader(entry);
        const size_t index = Find(list, ReadLE32(header + CD_LOCAL_OFFSET));
        if (index == list->count || list->taken[index] != 0 ||
            list->compressed[index] != ReadLE32(header + CD_COMPRESSED_SIZE)) {
            entry->misplaced = 1;
            continue;
        }
        list->taken[index] = 1;
    }
}

void LocalOffsetsFree(LocalOffsets* list) {
    MemFree(list->offsets);
    MemFree(list->compressed);
    MemFree(list->taken);
    *list = LocalOffsets{};
}
