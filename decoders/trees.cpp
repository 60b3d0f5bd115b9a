#include "decoders/trees.h"

#include <cstring>

#include "base/alloc.h"

namespace {

// Lengths run from 1 to 16 at most; index 0 counts the entries without a code.
constexpr int32_t LengthSlots = ExplodeMaxCodeLength + 1;

// The order the builder needs: ascending by code length and, within one length, ascending by
// symbol. The symbols of one list are distinct, so the order is fully determined, and any
// sort that reaches it will do.
// Lists in symbol order (literal/length, distance and implode lengths) need only a stable
// counting sort by length; the short code-length list arrives in its own order.
constexpr int32_t CountingSortMax = 320;

bool EntryBefore(const CodeLengthEntry& a, const CodeLengthEntry& b) {
    if (a.length != b.length) return a.length < b.length;
    return a.symbol < b.symbol;
}

// A list in ascending symbol order whose lengths are all within the counting sort's slots.
bool CountingSortFits(const CodeLengthEntry* entries, int32_t count) {
    if (count > CountingSortMax) return false;
    for (int32_t i = 0; i < count; ++i) {
        if (entries[i].length > ExplodeMaxCodeLength) return false;
        if (i > 0 && entries[i].symbol <= entries[i - 1].symbol) return false;
    }
    return true;
}

void InsertionSort(CodeLengthEntry* entries, int32_t count) {
    for (int32_t i = 1; i < count; ++i) {
        const CodeLengthEntry item = entries[i];
        int32_t j = i;
        for (; j > 0 && EntryBefore(item, entries[j - 1]); --j) entries[j] = entries[j - 1];
        entries[j] = item;
    }
}

void SortByLength(CodeLengthEntry* entries, int32_t count) {
    CodeLengthEntry sorted[CountingSortMax];
    int32_t start[LengthSlots + 1] = {};
    for (int32_t i = 0; i < count; ++i) ++start[entries[i].length + 1];
    for (int32_t length = 1; length <= LengthSlots; ++length) start[length] += start[length - 1];
    for (int32_t i = 0; i < count; ++i) sorted[start[entries[i].length]++] = entries[i];
    std::memcpy(entries, sorted, static_cast<size_t>(count) * sizeof(CodeLengthEntry));
}

void SortEntries(CodeLengthEntry* entries, int32_t count) {
    if (count < 2) return;  // already in order (and an empty list may come without an array)
    if (CountingSortFits(entries, count)) {
        SortByLength(entries, count);
    } else {
        InsertionSort(entries, count);
    }
}

// Room for every leaf and inner node of count codes, plus the root and one to spare.
size_t TreeNodesSize(int32_t count) {
    return static_cast<size_t>(2 * count + 2) * sizeof(TreeNode);
}

uint32_t tableBitsLimit = TreeTableBitsLarge;

// No more bits than the longest code: a table of a small tree is small.
uint32_t TableBitsFor(int32_t count, uint32_t longest) {
    uint32_t bits = count >= TreeTableLargeFrom ? TreeTableBitsLarge : TreeTableBitsSmall;
    if (bits > tableBitsLimit) bits = tableBitsLimit;
    return longest < bits ? longest : bits;
}

size_t TableSize(uint32_t bits) { return (size_t{1} << bits) * sizeof(uint16_t); }

// Appends nodes in order of creation; none once 2n nodes follow the root, so that the
// builder stays inside its block whatever lengths it was given.
struct TreeAppender {
    TreeNode* nodes;
    uint16_t next;   // index of the next node to create
    uint16_t limit;  // the last index that may be created

    uint16_t Append(uint16_t first, uint16_t second) {
        if (next > limit) return 0;
        nodes[next].first = first;
        nodes[next].second = second;
        return next++;
    }
};

uint8_t LongestLength(const CodeLengthEntry* sorted, int32_t count) {
    return count > 0 ? sorted[count - 1].length : 0;
}

// Leaves of one length, taken from the end of its run in the sorted array backwards, so that
// they appear in descending symbol order. end: one past the run; returns its start.
int32_t AppendLeaves(TreeAppender* tree, const CodeLengthEntry* sorted, int32_t end,
                     uint8_t length) {
    int32_t i = end;
    while (i > 0 && sorted[i - 1].length == length) {
        --i;
        tree->Append(0, sorted[i].symbol);
    }
    return i;
}

// How a parent on the level above refers to node i of level length: by its offset, or as a
// leaf of that length (every leaf of a level has the level's length).
uint16_t TreeRefTo(const TreeNode* nodes, uint16_t i, uint8_t length) {
    if (!TreeNodeIsLeaf(nodes[i])) return TreeRefOfIndex(i);
    return TreeRefOfLeaf(nodes[i].second, length);
}

// Pairs the nodes of one level two at a time in the order of creation; the inner nodes so
// made are the first nodes of the level above. Returns the index of the first of them.
uint16_t PairLevel(TreeAppender* tree, uint16_t levelStart, uint8_t length) {
    const uint16_t levelEnd = tree->next;
    const uint16_t pairsStart = tree->next;
    for (uint16_t i = levelStart; i + 1 < levelEnd; i = static_cast<uint16_t>(i + 2)) {
        tree->Append(TreeRefTo(tree->nodes, i, length),
                     TreeRefTo(tree->nodes, static_cast<uint16_t>(i + 1), length));
    }
    return pairsStart;
}

// Level 1 is not paired: the root takes the last two nodes made, the second child being the
// last. A single code of length 1 leaves the root's first child missing, a tree without
// codes both.
void AttachRoot(TreeAppender* tree) {
    TreeNode& root = tree->nodes[0];
    root.first = TreeNoChild;
    root.second = TreeNoChild;
    const uint16_t last = static_cast<uint16_t>(tree->next - 1);
    if (last == 0) return;
    root.second = TreeRefTo(tree->nodes, last, 1);
    if (last > 1) root.first = TreeRefTo(tree->nodes, static_cast<uint16_t>(last - 1), 1);
}

// Walks the tree from the node or leaf ref, reached by the first depth bits of the index
// (prefix), and records in the table what each index leads to: the leaf or missing child
// met, or the node reached after all the table's bits. A leaf met at depth d is the entry of
// every index with those d low bits.
void FillTable(const TreeNode* tree, uint16_t* table, uint32_t bits, uint16_t ref,
               uint32_t depth, uint32_t prefix) {
    if (TreeRefIsLeaf(ref) || depth == bits) {
        for (uint32_t index = prefix; index < (1u << bits); index += 1u << depth) {
            table[index] = ref;
        }
        return;
    }
    FillTable(tree, table, bits, static_cast<uint16_t>(TreeChildRef(tree, ref, 0)), depth + 1,
              prefix);
    FillTable(tree, table, bits, static_cast<uint16_t>(TreeChildRef(tree, ref, 1)), depth + 1,
              prefix | (1u << depth));
}

// The head before the root says where the table lies and how many bits index it.
void AttachTable(TreeNode* root, int32_t count, uint32_t bits) {
    TreeNode& head = root[-1];
    head.first = static_cast<uint16_t>(TreeNodesSize(count));
    head.second = static_cast<uint16_t>(bits);
    auto* table = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(root) + head.first);
    FillTable(root, table, bits, 0, 0, 0);
}

}  // namespace

void TreeSetTableBitsLimit(uint32_t bits) {
    tableBitsLimit = bits < TreeTableBitsLarge ? bits : TreeTableBitsLarge;
}

CodeLengthShape CodeLengthsShape(const CodeLengthEntry* entries, int32_t count,
                                 uint8_t maxLength) {
    int32_t perLength[LengthSlots] = {};
    for (int32_t i = 0; i < count; ++i) {
        if (entries[i].length > maxLength) return CodeLengthShape::Invalid;
        ++perLength[entries[i].length];
    }
    // Codes still free at each length: one at length 0, doubling per length, less those used.
    int64_t free = 1;
    for (int32_t length = 1; length <= maxLength; ++length) {
        free = free * 2 - perLength[length];
        if (free < 0) return CodeLengthShape::Invalid;
    }
    if (free == 0) return CodeLengthShape::Complete;
    const int32_t codes = count - perLength[0];
    if (codes == 0) return CodeLengthShape::Empty;
    if (codes == 1 && perLength[1] == 1) return CodeLengthShape::Single;
    return CodeLengthShape::Invalid;
}

// Builds level by level from the longest code to the shortest: a level's nodes are the inner
// nodes made by pairing the level below, followed by the level's own leaves. For a complete
// set the result is a full binary tree whose codes are the canonical Huffman codes. The
// table is filled last, from the finished nodes.
TreeNode* BuildTree(CodeLengthEntry* entries, int32_t count) {
    if (count < 0) count = 0;
    SortEntries(entries, count);
    const uint32_t tableBits = TableBitsFor(count, LongestLength(entries, count));
    const size_t blockSize = sizeof(TreeNode) + TreeNodesSize(count) + TableSize(tableBits);
    auto* block = static_cast<TreeNode*>(MemAlloc(blockSize));
    if (block == nullptr) return nullptr;
    // The table is written whole from the nodes; the head and the nodes start as zeros.
    std::memset(block, 0, blockSize - TableSize(tableBits));
    TreeNode* const nodes = block + 1;

    TreeAppender tree{nodes, 1, static_cast<uint16_t>(2 * count)};
    int32_t end = count;
    uint16_t levelStart = tree.next;
    for (uint8_t length = LongestLength(entries, count); length >= 1; --length) {
        end = AppendLeaves(&tree, entries, end, length);
        if (length > 1) levelStart = PairLevel(&tree, levelStart, length);
    }
    AttachRoot(&tree);
    AttachTable(nodes, count, tableBits);
    return nodes;
}

void FreeTree(TreeNode* tree) {
    if (tree != nullptr) MemFree(tree - 1);
}

void FreeTreeSlot(TreeNode** slot) {
    if (*slot == nullptr) return;
    FreeTree(*slot);
    *slot = nullptr;
}
