// Where the sequential walk met its local headers, and the check of the central directory
// against them: each central entry must name one of those headers, no two entries the same
// one, and each entry's compressed size must be the one its local header gave. An entry that
// names anything else (a header planted in another member's data, a header another entry
// already took, bytes in the directory or past the end), or whose central size would carry its
// data past the end the walk found for them (over the next local header and its data, or into
// the central directory), would have the loop decode bytes that are no member of their own, so
// that a small archive could write its data out again and again; such an entry is marked
// misplaced and reported as bad data.
#ifndef ZIPEX_ENGINE_LOCAL_OFFSETS_H
#define ZIPEX_ENGINE_LOCAL_OFFSETS_H

#include <cstddef>
#include <cstdint>

#include "base/status.h"

// The offsets in the order the walk met them, which is ascending.
struct LocalOffsets {
    int64_t* offsets = nullptr;
    uint32_t* compressed = nullptr;  // the compressed size each local header gave
    uint8_t* taken = nullptr;        // one byte per offset: named by an entry already
    size_t count = 0;
    size_t capacity = 0;
};

// Notes the header at offset with its compressed size; ZS_NO_MEMORY when the list cannot grow.
ZipStatus LocalOffsetsAdd(LocalOffsets* list, int64_t offset, uint32_t compressedSize);
// Marks every entry of the context's list that names no header of the list, one an entry
// before it already named, or one whose compressed size differs from its local header's.
void LocalOffsetsMarkMisplaced(LocalOffsets* list);
void LocalOffsetsFree(LocalOffsets* list);

#endif
