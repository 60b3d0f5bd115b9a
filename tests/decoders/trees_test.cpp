#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <random>
#include <algorithm>
#include <set>
#include <ostream>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "base/context.h"
#include "decoders/explode_trees.h"
#include "decoders/fault.h"
#include "decoders/inflate_trees.h"
#include "decoders/trees.h"
#include "stream/input.h"
#include "tests/stream/context_files.h"
#include "tests/support/bit_writer.h"
#include "tests/support/test_files.h"

namespace {

using zipex_test::ArchiveOnDisk;
using zipex_test::BitWriter;
using zipex_test::canonicalCodes;
using zipex_test::completeLengths;
using zipex_test::concat;
using zipex_test::filledBytes;
using zipex_test::TempDir;

// The member's bytes lie between bytes that are not zero, so that a read outside them shows.
constexpr size_t kPrefix = 21;
const std::vector<uint8_t> kTrailing = {0xA5, 0x5A, 0xC3, 0x3C};

// Follows a code in the stream: read back after a walk, it shows that the walk took exactly
// the code's bits.
constexpr uint8_t kMarker = 0xB6;

// "0110" -> the bits 0, 1, 1, 0 in stream order.
void putBitString(BitWriter& writer, const std::string& bits) {
    for (char c : bits) writer.putBits(c == '1' ? 1 : 0, 1);
}

std::string codeString(uint32_t code, unsigned length) {
    std::string bits;
    for (unsigned i = length; i > 0; --i) bits += ((code >> (i - 1)) & 1u) ? '1' : '0';
    return bits;
}

std::string complement(std::string bits) {
    for (char& c : bits) c = c == '1' ? '0' : '1';
    return bits;
}

std::vector<CodeLengthEntry> entriesFor(const std::vector<uint8_t>& lengths) {
    std::vector<CodeLengthEntry> entries;
    for (size_t i = 0; i < lengths.size(); ++i) {
        entries.push_back({static_cast<uint16_t>(i), lengths[i]});
    }
    return entries;
}

struct TreeDeleter {
    void operator()(TreeNode* tree) const { FreeTree(tree); }
};
using TreeHolder = std::unique_ptr<TreeNode, TreeDeleter>;

TreeHolder buildTree(const std::vector<uint8_t>& lengths) {
    std::vector<CodeLengthEntry> entries = entriesFor(lengths);
    return TreeHolder(BuildTree(entries.data(), static_cast<int32_t>(entries.size())));
}

// What a tree holds, found by descending it the way the inflate walk does (a 1 bit takes the
// first child, a 0 bit the second): every leaf with its code, and the inner nodes reached.
// A child is referred to by a leaf's marked symbol or by an inner node's place in the block.
struct TreeShape {
    std::vector<std::pair<uint16_t, std::string>> leaves;  // symbol, inflate code
    std::multiset<uint16_t> inner;                         // inner nodes reached, root included
};

void describe(const TreeNode* tree, uint16_t ref, const std::string& path, TreeShape& shape) {
    if (TreeRefIsMissing(ref)) return;
    if (TreeRefIsLeaf(ref)) {
        shape.leaves.emplace_back(TreeRefSymbol(ref), path);
        return;
    }
    const uint32_t index = TreeRefIndex(ref);
    shape.inner.insert(static_cast<uint16_t>(index));
    if (path.size() > 20) return;  // no code is that long: the tree is broken, stop here
    const TreeNode& node = tree[index];
    describe(tree, node.first, path + "1", shape);
    describe(tree, node.second, path + "0", shape);
}

TreeShape shapeOf(const TreeNode* tree) {
    TreeShape shape;
    describe(tree, 0, "", shape);
    return shape;
}

class TreesTest : public ::testing::Test {
protected:
    void SetUp() override {
        zipContext.flags = 0;
        for (TreeNode*& slot : zipContext.trees) slot = nullptr;
        liveAtStart_ = MemLiveBlocks();
    }
    void TearDown() override {
        archive_.reset();
        EXPECT_EQ(MemLiveBlocks(), liveAtStart_) << "a tree or working array was not freed";
        for (TreeNode* slot : zipContext.trees) EXPECT_EQ(slot, nullptr);
    }

    // The bytes become a member's compressed data; the bit reader starts on them with count
    // (by default their length).
    void feed(const std::vector<uint8_t>& bytes, int64_t count = -1) {
        archive_.reset();  // an archive open with write sharing denied cannot be rewritten
        archive_ = std::make_unique<ArchiveOnDisk>(
            dir_, concat(concat(filledBytes(kPrefix, 0x5A), bytes), kTrailing), kPrefix);
        ASSERT_TRUE(archive_->ok());
        const uint32_t n = static_cast<uint32_t>(count < 0 ? bytes.size() : count);
        ASSERT_EQ(InputStart(n), ZS_OK);
    }

    // The bits of a code followed by the marker.
    void feedCode(const std::string& bits) {
        BitWriter writer;
        putBitString(writer, bits);
        writer.putBits(kMarker, 8);
        feed(writer.bytes());
    }

    void expectMarkerNext() {
        uint16_t value = 0;
        ASSERT_EQ(InputGetBits(&value, 8), ZS_OK);
        EXPECT_EQ(value, kMarker) << "the walk took other than the code's bits";
    }

    void expectInflateCode(const TreeNode* tree, const std::string& bits, uint16_t symbol) {
        SCOPED_TRACE("inflate walk over " + bits);
        feedCode(bits);
        uint16_t decoded = 0xFFFF;
        ASSERT_EQ(DecodeInflateSymbol(tree, &decoded), ZS_OK);
        EXPECT_EQ(decoded, symbol);
        expectMarkerNext();
    }

    void expectExplodeCode(const TreeNode* tree, const std::string& bits, uint8_t symbol) {
        SCOPED_TRACE("explode walk over " + bits);
        feedCode(bits);
        uint8_t decoded = 0xFF;
        ASSERT_EQ(DecodeExplodeSymbol(tree, &decoded), ZS_OK);
        EXPECT_EQ(decoded, symbol);
        expectMarkerNext();
    }

    TempDir dir_;
    std::unique_ptr<ArchiveOnDisk> archive_;
    long liveAtStart_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The fixed trees of RFC 1951 section 3.2.6, read with the inflate walk.

struct FixedCode {
    const char* name;
    int slot;  // 0: literal/length tree, 2: distance tree
    uint16_t symbol;
    const char* bits;
};

// Test names in failure messages, rather than the bytes of the case.
void PrintTo(const FixedCode& c, std::ostream* os) { *os << c.name; }

class FixedTreeCode : public TreesTest, public ::testing::WithParamInterface<FixedCode> {};

TEST_P(FixedTreeCode, DecodesItsSymbolFromExactlyItsBits) {
    const FixedCode& c = GetParam();
    const std::vector<uint8_t> lengths =
        c.slot == 0 ? zipex_test::fixedLiteralLengths() : zipex_test::fixedDistanceLengths();
    // The test's own canonical codes agree with the table (this proves the bit writer).
    EXPECT_EQ(codeString(canonicalCodes(lengths)[c.symbol], lengths[c.symbol]), c.bits);

    ASSERT_EQ(MakeFixedTrees(), ZS_OK);
    ASSERT_NE(FixedTreeOf(FixedTree::Literals), nullptr);
    ASSERT_NE(FixedTreeOf(FixedTree::Distances), nullptr);
    for (TreeNode* slot : zipContext.trees) EXPECT_EQ(slot, nullptr) << "the slots stay empty";
    expectInflateCode(FixedTreeOf(c.slot == 0 ? FixedTree::Literals : FixedTree::Distances),
                      c.bits, c.symbol);
    FreeFixedTrees();
    EXPECT_EQ(FixedTreeOf(FixedTree::Literals), nullptr);
    EXPECT_EQ(FixedTreeOf(FixedTree::Distances), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Rfc1951, FixedTreeCode,
    ::testing::Values(
        FixedCode{"Literal0", 0, 0, "00110000"}, FixedCode{"Literal143", 0, 143, "10111111"},
        FixedCode{"Literal144", 0, 144, "110010000"}, FixedCode{"Literal255", 0, 255, "111111111"},
        FixedCode{"EndOfBlock256", 0, 256, "0000000"}, FixedCode{"Length279", 0, 279, "0010111"},
        FixedCode{"Length280", 0, 280, "11000000"}, FixedCode{"Unused287", 0, 287, "11000111"},
        FixedCode{"Distance0", 2, 0, "00000"}, FixedCode{"Distance29", 2, 29, "11101"},
        FixedCode{"Unused31", 2, 31, "11111"}),
    [](const ::testing::TestParamInfo<FixedCode>& info) { return info.param.name; });

TEST_F(TreesTest, FixedTreesDecodeEverySymbolInTurn) {
    const zipex_test::PrefixCode literal(zipex_test::fixedLiteralLengths());
    const zipex_test::PrefixCode distance(zipex_test::fixedDistanceLengths());
    BitWriter writer;
    for (unsigned s = 0; s < 288; ++s) writer.putSymbol(literal, s);
    for (unsigned s = 0; s < 32; ++s) writer.putSymbol(distance, s);
    writer.putBits(kMarker, 8);
    feed(writer.bytes());

    ASSERT_EQ(MakeFixedTrees(), ZS_OK);
    for (uint16_t s = 0; s < 288; ++s) {
        uint16_t decoded = 0xFFFF;
        ASSERT_EQ(DecodeInflateSymbol(FixedTreeOf(FixedTree::Literals), &decoded), ZS_OK) << s;
        ASSERT_EQ(decoded, s);
    }
    for (uint16_t s = 0; s < 32; ++s) {
        uint16_t decoded = 0xFFFF;
        ASSERT_EQ(DecodeInflateSymbol(FixedTreeOf(FixedTree::Distances), &decoded), ZS_OK) << s;
        ASSERT_EQ(decoded, s);
    }
    expectMarkerNext();
    FreeFixedTrees();
}

TEST_F(TreesTest, FreeingEmptySlotsLeavesThemEmpty) {
    FreeFixedTrees();
    FreeDynamicTrees();
    FreeExplodeTrees();
    for (TreeNode* slot : zipContext.trees) EXPECT_EQ(slot, nullptr);
}

TEST_F(TreesTest, FreeDynamicTreesEmptiesOnlyItsSlots) {
    ASSERT_EQ(MakeFixedTrees(), ZS_OK);
    std::vector<CodeLengthEntry> a = entriesFor({1, 1});
    std::vector<CodeLengthEntry> b = entriesFor({1, 2, 2});
    zipContext.trees[1] = BuildTree(a.data(), 2);
    zipContext.trees[3] = BuildTree(b.data(), 3);
    ASSERT_NE(zipContext.trees[1], nullptr);
    ASSERT_NE(zipContext.trees[3], nullptr);
    FreeDynamicTrees();
    EXPECT_EQ(zipContext.trees[1], nullptr);
    EXPECT_EQ(zipContext.trees[3], nullptr);
    EXPECT_NE(FixedTreeOf(FixedTree::Literals), nullptr);
    EXPECT_NE(FixedTreeOf(FixedTree::Distances), nullptr);
    FreeFixedTrees();
}

// ---------------------------------------------------------------------------------------------
// Building from lengths.

TEST_F(TreesTest, LengthsOneTwoThreeThreeWithBothWalks) {
    // Given out of order: the builder sorts by length, then symbol.
    std::vector<CodeLengthEntry> entries = {{3, 3}, {1, 2}, {0, 1}, {2, 3}};
    TreeHolder tree(BuildTree(entries.data(), 4));
    ASSERT_NE(tree, nullptr);
    struct Case {
        uint8_t symbol;
        const char* inflateBits;
        const char* explodeBits;
    };
    const Case cases[] = {{0, "0", "1"}, {1, "10", "01"}, {2, "110", "001"}, {3, "111", "000"}};
    for (const Case& c : cases) {
        expectInflateCode(tree.get(), c.inflateBits, c.symbol);
        expectExplodeCode(tree.get(), c.explodeBits, c.symbol);
    }
}

// Complete sets: a full binary tree of 2k - 1 nodes for k codes, held in the nodes 0 to 2k - 2,
// each leaf at the depth of its length and reached by its canonical code.
struct CompleteSet {
    const char* name;
    std::vector<uint8_t> lengths;
};

void PrintTo(const CompleteSet& c, std::ostream* os) { *os << c.name; }

class CompleteTree : public TreesTest, public ::testing::WithParamInterface<CompleteSet> {};

TEST_P(CompleteTree, IsAFullTreeOfCanonicalCodes) {
    const std::vector<uint8_t>& lengths = GetParam().lengths;
    std::vector<CodeLengthEntry> entries = entriesFor(lengths);
    ASSERT_EQ(CodeLengthsShape(entries.data(), static_cast<int32_t>(entries.size()),
                               ExplodeMaxCodeLength),
              CodeLengthShape::Complete);
    TreeHolder tree = buildTree(lengths);
    ASSERT_NE(tree, nullptr);

    const std::vector<uint16_t> codes = canonicalCodes(lengths);
    std::vector<std::pair<uint16_t, std::string>> expected;
    for (size_t s = 0; s < lengths.size(); ++s) {
        if (lengths[s] != 0) expected.emplace_back(s, codeString(codes[s], lengths[s]));
    }
    const size_t k = expected.size();
    const TreeShape shape = shapeOf(tree.get());
    const TreeNode* nodes = tree.get();

    // The leaves' codes are the canonical codes.
    std::set<std::pair<uint16_t, std::string>> leaves(shape.leaves.begin(), shape.leaves.end());
    EXPECT_EQ(leaves.size(), shape.leaves.size());
    const std::set<std::pair<uint16_t, std::string>> wanted(expected.begin(), expected.end());
    EXPECT_EQ(leaves, wanted);

    // The nodes 0 to 2k - 2 are the k - 1 inner nodes, each reached once, and the k leaves;
    // nothing follows them.
    std::multiset<uint16_t> used(shape.inner.begin(), shape.inner.end());
    std::set<uint16_t> leafSymbols;
    for (uint16_t i = 1; i < 2 * k - 1; ++i) {
        if (TreeNodeIsLeaf(nodes[i])) {
            used.insert(i);
            leafSymbols.insert(nodes[i].second);
        }
    }
    std::multiset<uint16_t> all;
    for (size_t i = 0; i < 2 * k - 1; ++i) all.insert(static_cast<uint16_t>(i));
    EXPECT_EQ(shape.inner.size(), k - 1);
    EXPECT_EQ(used, all);
    EXPECT_EQ(leafSymbols.size(), k);
    EXPECT_EQ(nodes[2 * k - 1].first, 0);
    EXPECT_EQ(nodes[2 * k - 1].second, 0);
}

std::vector<uint8_t> repeated(std::initializer_list<std::pair<size_t, uint8_t>> runs) {
    std::vector<uint8_t> lengths;
    for (const auto& run : runs) lengths.insert(lengths.end(), run.first, run.second);
    return lengths;
}

std::vector<uint8_t> longestChain(uint8_t longest) {
    std::vector<uint8_t> lengths;
    for (uint8_t l = 1; l < longest; ++l) lengths.push_back(l);
    lengths.push_back(longest);
    lengths.push_back(longest);
    return lengths;
}

INSTANTIATE_TEST_SUITE_P(
    Sets, CompleteTree,
    ::testing::Values(CompleteSet{"TwoOfOne", {1, 1}},
                      CompleteSet{"OneTwoThreeThree", {1, 2, 3, 3}},
                      CompleteSet{"RfcExample", {3, 3, 3, 3, 3, 2, 4, 4}},
                      CompleteSet{"FixedLiteral", zipex_test::fixedLiteralLengths()},
                      CompleteSet{"FixedDistance", zipex_test::fixedDistanceLengths()},
                      CompleteSet{"SixtyFourOfSix", repeated({{64, 6}})},
                      CompleteSet{"WithZeros", {0, 2, 0, 1, 3, 0, 3, 0}},
                      CompleteSet{"LongestFifteen", longestChain(15)},
                      CompleteSet{"LongestSixteen", longestChain(16)},
                      CompleteSet{"TwoHundredFiftySixMixed",
                                  completeLengths(256,
                                                  [] {
                                                      std::vector<unsigned> used;
                                                      for (unsigned s = 0; s < 256; s += 3)
                                                          used.push_back(s);
                                                      for (unsigned s = 1; s < 256; s += 3)
                                                          used.push_back(s);
                                                      return used;
                                                  }())}),
    [](const ::testing::TestParamInfo<CompleteSet>& info) { return info.param.name; });

TEST_F(TreesTest, LengthsOfZeroChangeNeitherCodesNorNodes) {
    // Symbols 1, 3, 4 and 6 with lengths 2, 1, 3, 3; the zeros around them get no leaf.
    const std::vector<uint8_t> sparse = {0, 2, 0, 1, 3, 0, 3, 0};
    TreeHolder tree = buildTree(sparse);
    std::vector<CodeLengthEntry> dense = {{1, 2}, {3, 1}, {4, 3}, {6, 3}};
    TreeHolder denseTree(BuildTree(dense.data(), 4));
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(denseTree, nullptr);
    for (uint16_t i = 0; i < 7; ++i) {
        EXPECT_EQ(tree.get()[i].first, denseTree.get()[i].first) << "node " << i;
        EXPECT_EQ(tree.get()[i].second, denseTree.get()[i].second) << "node " << i;
    }
    expectInflateCode(tree.get(), "0", 3);
    expectInflateCode(tree.get(), "10", 1);
    expectInflateCode(tree.get(), "110", 4);
    expectInflateCode(tree.get(), "111", 6);
}

TEST_F(TreesTest, SingleCodeOfLengthOne) {
    const std::vector<uint8_t> lengths = {0, 0, 0, 0, 0, 1, 0};
    std::vector<CodeLengthEntry> entries = entriesFor(lengths);
    EXPECT_EQ(CodeLengthsShape(entries.data(), 7, InflateMaxCodeLength), CodeLengthShape::Single);
    TreeHolder tree = buildTree(lengths);
    ASSERT_NE(tree, nullptr);
    const TreeNode* nodes = tree.get();
    EXPECT_TRUE(TreeRefIsMissing(nodes[0].first)) << "the root's first child stays empty";
    EXPECT_TRUE(TreeRefIsLeaf(nodes[0].second));
    EXPECT_EQ(TreeRefSymbol(nodes[0].second), 5);
    EXPECT_TRUE(TreeNodeIsLeaf(nodes[1]));
    EXPECT_EQ(nodes[1].second, 5);

    expectInflateCode(nodes, "0", 5);
    feedCode("1");
    uint16_t symbol = 0;
    DecoderFaultReset();
    EXPECT_EQ(DecodeInflateSymbol(nodes, &symbol), ZS_BAD_DATA);
    EXPECT_EQ(DecoderFaultNoted(), DecoderFault::MissingCode);
    // The explode walk takes the first child for a 0 bit: the empty half.
    expectExplodeCode(nodes, "1", 5);
    feedCode("0");
    uint8_t small = 0;
    DecoderFaultReset();
    EXPECT_EQ(DecodeExplodeSymbol(nodes, &small), ZS_BAD_DATA);
    EXPECT_EQ(DecoderFaultNoted(), DecoderFault::MissingCode);
}

TEST_F(TreesTest, TreeWithoutCodesRefusesEveryWalk) {
    const std::vector<uint8_t> lengths = {0, 0, 0};
    std::vector<CodeLengthEntry> entries = entriesFor(lengths);
    EXPECT_EQ(CodeLengthsShape(entries.data(), 3, InflateMaxCodeLength), CodeLengthShape::Empty);
    TreeHolder tree = buildTree(lengths);
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(TreeRefIsMissing(tree.get()[0].first));
    EXPECT_TRUE(TreeRefIsMissing(tree.get()[0].second));
    for (const char* bits : {"0", "1"}) {
        feedCode(bits);
        uint16_t symbol = 0;
        DecoderFaultReset();
        EXPECT_EQ(DecodeInflateSymbol(tree.get(), &symbol), ZS_BAD_DATA) << bits;
        EXPECT_EQ(DecoderFaultNoted(), DecoderFault::MissingCode) << bits;
        feedCode(bits);
        uint8_t small = 0;
        DecoderFaultReset();
        EXPECT_EQ(DecodeExplodeSymbol(tree.get(), &small), ZS_BAD_DATA) << bits;
        EXPECT_EQ(DecoderFaultNoted(), DecoderFault::MissingCode) << bits;
    }
}

// ---------------------------------------------------------------------------------------------
// Classifying sets of lengths.

struct ShapeCase {
    const char* name;
    std::vector<uint8_t> lengths;
    uint8_t maxLength;
    CodeLengthShape shape;
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class LengthsShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(LengthsShape, IsClassified) {
    const ShapeCase& c = GetParam();
    std::vector<CodeLengthEntry> entries = entriesFor(c.lengths);
    EXPECT_EQ(CodeLengthsShape(entries.data(), static_cast<int32_t>(entries.size()), c.maxLength),
              c.shape);
}

std::vector<uint8_t> withChange(std::vector<uint8_t> lengths, size_t index, uint8_t value) {
    lengths[index] = value;
    return lengths;
}

INSTANTIATE_TEST_SUITE_P(
    Sets, LengthsShape,
    ::testing::Values(
        ShapeCase{"TwoOfOne", {1, 1}, 15, CodeLengthShape::Complete},
        ShapeCase{"OneTwoThreeThree", {3, 0, 1, 2, 3}, 15, CodeLengthShape::Complete},
        ShapeCase{"FixedLiteral", zipex_test::fixedLiteralLengths(), 15, CodeLengthShape::Complete},
        ShapeCase{"NoEntries", {}, 15, CodeLengthShape::Empty},
        ShapeCase{"OnlyZeros", {0, 0, 0, 0}, 15, CodeLengthShape::Empty},
        ShapeCase{"SingleOfOne", {0, 1, 0}, 15, CodeLengthShape::Single},
        ShapeCase{"SingleOfTwo", {0, 2}, 15, CodeLengthShape::Invalid},
        ShapeCase{"ThreeOfOne", {1, 1, 1}, 15, CodeLengthShape::Invalid},
        ShapeCase{"OverByOneCode", {1, 2, 2, 2}, 15, CodeLengthShape::Invalid},
        ShapeCase{"ThreeOfTwo", {2, 2, 2}, 15, CodeLengthShape::Invalid},
        ShapeCase{"OneAndTwo", {1, 2}, 15, CodeLengthShape::Invalid},
        ShapeCase{"FixedLiteralLessOne", withChange(zipex_test::fixedLiteralLengths(), 287, 0), 15,
                  CodeLengthShape::Invalid},
        ShapeCase{"FixedLiteralPlusOne", withChange(zipex_test::fixedLiteralLengths(), 0, 7), 15,
                  CodeLengthShape::Invalid},
        // One code short of complete only at the deepest level: 2^-15 is missing.
        ShapeCase{"MissingDeepestCode", withChange(longestChain(15), 15, 0), 15,
                  CodeLengthShape::Invalid},
        ShapeCase{"SixteenBitsAllowed", longestChain(16), 16, CodeLengthShape::Complete},
        ShapeCase{"SixteenBitsBeyondFifteen", longestChain(16), 15, CodeLengthShape::Invalid},
        ShapeCase{"EightBitsBeyondSeven", longestChain(8), 7, CodeLengthShape::Invalid},
        ShapeCase{"SevenBitsWithinSeven", longestChain(7), 7, CodeLengthShape::Complete},
        // Large counts of short codes: the sum must not wrap.
        ShapeCase{"ManyCodesOfOne", repeated({{320, 1}}), 15, CodeLengthShape::Invalid}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return info.param.name; });

// Sets the builder is not meant for still give trees whose walks end, on a leaf or with
// ZS_BAD_DATA, whatever the bits.
class InvalidSetWalk : public TreesTest,
                       public ::testing::WithParamInterface<std::vector<uint8_t>> {};

TEST_P(InvalidSetWalk, EveryWalkEnds) {
    TreeHolder tree = buildTree(GetParam());
    ASSERT_NE(tree, nullptr);
    BitWriter writer;
    for (uint32_t i = 0; i < 512; ++i) writer.putBits((i * 0x9E3779B1u) >> 16, 16);
    feed(writer.bytes());
    for (int i = 0; i < 300; ++i) {
        uint16_t symbol = 0;
        const ZipStatus status = DecodeInflateSymbol(tree.get(), &symbol);
        ASSERT_TRUE(status == ZS_OK || status == ZS_BAD_DATA) << static_cast<int>(status);
        if (status == ZS_OK) {
            EXPECT_LT(symbol, GetParam().size());
        }
        uint8_t small = 0;
        const ZipStatus explodeStatus = DecodeExplodeSymbol(tree.get(), &small);
        ASSERT_TRUE(explodeStatus == ZS_OK || explodeStatus == ZS_BAD_DATA);
        if (explodeStatus == ZS_OK) {
            EXPECT_LT(small, GetParam().size());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, InvalidSetWalk,
                         ::testing::Values(std::vector<uint8_t>{1, 1, 1},
                                           std::vector<uint8_t>{1, 1, 2, 2},
                                           std::vector<uint8_t>{2, 2, 2},
                                           std::vector<uint8_t>{1, 3}, std::vector<uint8_t>{3},
                                           std::vector<uint8_t>{0, 4, 0, 4, 4, 2},
                                           repeated({{40, 1}}), repeated({{5, 15}}),
                                           std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 7, 7}));

// ---------------------------------------------------------------------------------------------
// The look-up tables: a walk that starts from a tree's table delivers what the one-bit walk
// from its root delivers, on every bit pattern.

// The same lengths built twice: with the table's bits the builder chooses, and with none, so
// that every walk of the second goes one bit per node from the root.
struct TreePair {
    TreeHolder table;
    TreeHolder oneBit;
};

TreePair buildPair(const std::vector<uint8_t>& lengths) {
    TreePair pair;
    pair.table = buildTree(lengths);
    TreeSetTableBitsLimit(0);
    pair.oneBit = buildTree(lengths);
    TreeSetTableBitsLimit(TreeTableBitsLarge);
    return pair;
}

// A complete set of count lengths, none above maxLength: from two codes of one bit, a random
// code that may grow is split in two until there are count of them, then the lengths are
// shuffled over the symbols. Long codes come from splitting the longest code most of the time.
std::vector<uint8_t> randomCompleteLengths(std::mt19937& rng, size_t count, uint8_t maxLength,
                                           bool deep) {
    std::vector<uint8_t> lengths = {1, 1};
    while (lengths.size() < count) {
        std::vector<size_t> growable;
        for (size_t i = 0; i < lengths.size(); ++i) {
            if (lengths[i] < maxLength) growable.push_back(i);
        }
        if (growable.empty()) break;
        size_t pick = growable[rng() % growable.size()];
        if (deep && rng() % 4 != 0) {
            for (size_t i : growable) {
                if (lengths[i] > lengths[pick]) pick = i;
            }
        }
        ++lengths[pick];
        lengths.push_back(lengths[pick]);
    }
    std::shuffle(lengths.begin(), lengths.end(), rng);
    return lengths;
}

struct WalkResult {
    ZipStatus status;
    uint16_t symbol;
    uint32_t availAfter;
    uint64_t bitsAfter;

    bool operator==(const WalkResult& o) const {
        return status == o.status && symbol == o.symbol && availAfter == o.availAfter &&
               bitsAfter == o.bitsAfter;
    }
};

WalkResult walkCursor(const TreeNode* tree, bool inflateSense, uint64_t bits) {
    InputCursor cursor{bits, 64, 0};
    uint16_t symbol = 0xFFFF;
    const ZipStatus status = TreeWalkCursor(tree, inflateSense, &cursor, &symbol);
    return {status, status == ZS_OK ? symbol : uint16_t{0xFFFF}, cursor.avail, cursor.bits};
}

uint8_t longestOf(const std::vector<uint8_t>& lengths) {
    uint8_t longest = 0;
    for (uint8_t l : lengths) longest = std::max(longest, l);
    return longest;
}

// Every pattern of the longest code's bits (both walks' senses), with random bits above them,
// which no walk may let matter.
void expectSameOnEveryPattern(const std::vector<uint8_t>& lengths, std::mt19937_64& rng) {
    const TreePair pair = buildPair(lengths);
    ASSERT_NE(pair.table, nullptr);
    ASSERT_NE(pair.oneBit, nullptr);
    const uint32_t longest = std::max<uint32_t>(longestOf(lengths), 1);
    for (uint64_t pattern = 0; pattern < (uint64_t{1} << longest); ++pattern) {
        const uint64_t bits = pattern | (rng() << longest);
        for (bool inflateSense : {true, false}) {
            const WalkResult viaTable = walkCursor(pair.table.get(), inflateSense, bits);
            const WalkResult oneBit = walkCursor(pair.oneBit.get(), inflateSense, bits);
            ASSERT_TRUE(viaTable == oneBit)
                << "pattern " << pattern << (inflateSense ? " inflate" : " explode")
                << ": status " << viaTable.status << "/" << oneBit.status << ", symbol "
                << viaTable.symbol << "/" << oneBit.symbol << ", bits left "
                << viaTable.availAfter << "/" << oneBit.availAfter;
        }
    }
}

TEST(TreeTable, EveryPatternOfEveryShapeWalksAsTheOneBitWalk) {
    std::mt19937 rng(20261220);
    std::mt19937_64 bits(15);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> sets = {
        {"single code", {0, 0, 1, 0}},
        {"no code", {0, 0, 0}},
        {"no entries", {}},
        {"two of one", {1, 1}},
        {"fixed literal", zipex_test::fixedLiteralLengths()},
        {"fixed distance", zipex_test::fixedDistanceLengths()},
        {"chain to 15", longestChain(15)},
        {"chain to 16", longestChain(16)},
        {"64 of 6", repeated({{64, 6}})},
        {"256 of 8", repeated({{256, 8}})},
        {"code-length code", {2, 3, 3, 3, 3, 4, 5, 6, 7, 7, 0, 0, 4, 0, 0, 0, 0, 0, 4}},
    };
    for (size_t count : {2u, 3u, 5u, 19u, 30u, 32u, 33u, 64u, 100u, 256u, 286u, 288u}) {
        for (bool deep : {false, true}) {
            sets.emplace_back("random " + std::to_string(count) + (deep ? " deep" : ""),
                              randomCompleteLengths(rng, count, 15, deep));
        }
    }
    for (size_t count : {64u, 256u}) {
        sets.emplace_back("random " + std::to_string(count) + " to 16",
                          randomCompleteLengths(rng, count, 16, true));
    }
    for (const auto& set : sets) {
        SCOPED_TRACE(set.first);
        std::vector<CodeLengthEntry> entries = entriesFor(set.second);
        const CodeLengthShape shape =
            CodeLengthsShape(entries.data(), static_cast<int32_t>(entries.size()), 16);
        ASSERT_NE(shape, CodeLengthShape::Invalid);
        expectSameOnEveryPattern(set.second, bits);
    }
}

// Sets that no decoder builds a tree from give trees whose table walks still agree.
TEST(TreeTable, SetsTheBuilderIsNotMeantForWalkAsTheOneBitWalk) {
    std::mt19937_64 bits(16);
    for (const std::vector<uint8_t>& lengths :
         {std::vector<uint8_t>{1, 1, 1}, std::vector<uint8_t>{2, 2, 2}, std::vector<uint8_t>{1, 3},
          std::vector<uint8_t>{3}, std::vector<uint8_t>{0, 4, 0, 4, 4, 2},
          std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 7, 7}, repeated({{40, 1}}),
          repeated({{5, 15}}), withChange(longestChain(15), 15, 0)}) {
        expectSameOnEveryPattern(lengths, bits);
    }
}

// The tables stay small: k bits of the longest code, at most 9 for large trees and 7 for
// small ones.
TEST(TreeTable, BitsFollowTheLongestCodeAndTheTreeSize) {
    struct Row {
        std::vector<uint8_t> lengths;
        uint32_t bits;
    };
    const Row rows[] = {
        {zipex_test::fixedLiteralLengths(), 9}, {zipex_test::fixedDistanceLengths(), 5},
        {longestChain(15), 7},                  {repeated({{64, 6}}), 6},
        {repeated({{256, 8}}), 8},              {longestChain(40), 9},
        {{0, 0, 0}, 0},                         {{0, 1}, 1},
    };
    for (const Row& row : rows) {
        const TreeHolder tree = buildTree(row.lengths);
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(TreeTableBits(tree.get()), row.bits) << row.lengths.size() << " entries";
    }
}

// Through the bit reader, with the member's data ending at every bit from the code's first
// to well past the longest code: near the end the walks go through the careful reads, farther
// away through a cursor and the table; both trees give the same status, symbol, end-of-data
// mark and the same next bits.
TEST_F(TreesTest, WalksEndingAtEveryBitAgreeWithAndWithoutTable) {
    std::mt19937 rng(7);
    const std::vector<std::vector<uint8_t>> sets = {
        zipex_test::fixedLiteralLengths(), longestChain(16), randomCompleteLengths(rng, 64, 16, true),
        {0, 1, 0}, {0, 0}};
    for (const std::vector<uint8_t>& lengths : sets) {
        const TreePair pair = buildPair(lengths);
        for (int sample = 0; sample < 6; ++sample) {
            const uint32_t code = rng();
            for (uint32_t end = 0; end <= 80; end += (end < 20 || end > 60) ? 1 : 7) {
                // skip bits before the code make the end fall on any bit of a byte
                const uint32_t skip = (8 - end % 8) % 8;
                BitWriter writer;
                writer.putBits(0x55, skip);
                for (uint32_t i = 0; i < end; i += 16) writer.putBits((code >> (i % 17)) & 0xFFFF, 16);
                std::vector<uint8_t> bytes = writer.bytes();
                bytes.resize((skip + end) / 8);
                for (bool inflateSense : {true, false}) {
                    struct Seen {
                        ZipStatus status;
                        uint16_t symbol;
                        bool pastEnd;
                        uint16_t next;
                    } seen[2];
                    const TreeNode* trees[2] = {pair.table.get(), pair.oneBit.get()};
                    for (int t = 0; t < 2; ++t) {
                        feed(bytes);
                        uint16_t skipped = 0;
                        ASSERT_EQ(InputGetBits(&skipped, static_cast<uint8_t>(skip)), ZS_OK);
                        uint16_t symbol = 0xFFFF;
                        seen[t].status = TreeWalk(trees[t], inflateSense, &symbol);
                        seen[t].symbol = seen[t].status == ZS_OK ? symbol : 0xFFFF;
                        seen[t].pastEnd = InputPastEnd();
                        seen[t].next = 0;
                        if (seen[t].status == ZS_OK) {
                            ASSERT_EQ(InputGetBits(&seen[t].next, 16), ZS_OK);
                        }
                    }
                    EXPECT_EQ(seen[0].status, seen[1].status) << end;
                    EXPECT_EQ(seen[0].symbol, seen[1].symbol) << end;
                    EXPECT_EQ(seen[0].pastEnd, seen[1].pastEnd) << end;
                    EXPECT_EQ(seen[0].next, seen[1].next) << end;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Walking where the member's data end: zero bits follow, and every walk still ends.

TEST_F(TreesTest, WalksPastTheEndOfTheDataEnd) {
    ASSERT_EQ(MakeFixedTrees(), ZS_OK);
    TreeHolder sixBits = buildTree(repeated({{64, 6}}));
    ASSERT_NE(sixBits, nullptr);

    // No data at all: seven zero bits are the end-of-block code.
    feed({0x11}, 0);
    uint16_t symbol = 0xFFFF;
    ZipStatus status = DecodeInflateSymbol(FixedTreeOf(FixedTree::Literals), &symbol);
    EXPECT_TRUE(status == ZS_BAD_DATA || (status == ZS_OK && symbol == 256));
    EXPECT_TRUE(InputPastEnd());

    // Eight 1 bits, then the zero bit past the end: 111111110 is literal 254.
    feed({0xFF});
    status = DecodeInflateSymbol(FixedTreeOf(FixedTree::Literals), &symbol);
    EXPECT_TRUE(status == ZS_BAD_DATA || (status == ZS_OK && symbol == 254));
    EXPECT_TRUE(InputPastEnd());

    // Many walks on nothing but zeros, through refills of the buffer: all of them end.
    feed({0x0F, 0x00, 0x01}, 3);
    for (int i = 0; i < 5000; ++i) {
        uint8_t small = 0;
        status = DecodeExplodeSymbol(sixBits.get(), &small);
        ASSERT_TRUE(status == ZS_OK || status == ZS_BAD_DATA);
        // From the fifth walk on, every bit lies past the three bytes.
        if (status == ZS_OK && i >= 4) {
            ASSERT_EQ(small, 63) << i;
        }
    }
    EXPECT_TRUE(InputPastEnd());
    FreeFixedTrees();
}

// ---------------------------------------------------------------------------------------------
// Implode tree descriptions.

TEST_F(TreesTest, ExplodeDescriptionOfSixtyFourSixBitCodes) {
    BitWriter writer;
    for (uint8_t b : {0x03, 0xF5, 0xF5, 0xF5, 0xF5}) writer.putBits(b, 8);
    putBitString(writer,
                 "000000"
                 "111111"
                 "111110");
    writer.putBits(kMarker, 8);
    feed(writer.bytes());

    TreeNode* raw = nullptr;
    ASSERT_EQ(ReadExplodeTree(64, &raw), ZS_OK);
    TreeHolder tree(raw);
    ASSERT_NE(tree, nullptr);
    for (uint8_t expected : {63, 0, 1}) {
        uint8_t symbol = 0xFF;
        ASSERT_EQ(DecodeExplodeSymbol(tree.get(), &symbol), ZS_OK);
        EXPECT_EQ(symbol, expected);
    }
    expectMarkerNext();

    // The whole tree: 127 nodes, each symbol's explode code the complement of its canonical code.
    const TreeShape shape = shapeOf(tree.get());
    EXPECT_EQ(shape.inner.size(), 63u);
    ASSERT_EQ(shape.leaves.size(), 64u);
    for (const auto& leaf : shape.leaves) {
        EXPECT_EQ(leaf.second, codeString(leaf.first, 6));
        EXPECT_EQ(complement(leaf.second), codeString(63 - leaf.first, 6));
    }
}

TEST_F(TreesTest, ExplodeDescriptionWithFirstByteZeroIsOneByteLong) {
    // 0x00: one description byte; 0xF3: 16 symbols of length 4. The next byte holds the codes
    // of symbols 1 (bits 1,1,1,0) and 14 (0,0,0,1), which a second description byte would eat.
    BitWriter writer;
    for (uint8_t b : {0x00, 0xF3, 0x87}) writer.putBits(b, 8);
    writer.putBits(kMarker, 8);
    feed(writer.bytes());
    TreeNode* raw = nullptr;
    ASSERT_EQ(ReadExplodeTree(16, &raw), ZS_OK);
    TreeHolder tree(raw);
    for (uint8_t expected : {1, 14}) {
        uint8_t symbol = 0xFF;
        ASSERT_EQ(DecodeExplodeSymbol(tree.get(), &symbol), ZS_OK);
        EXPECT_EQ(symbol, expected);
    }
    expectMarkerNext();
}

TEST_F(TreesTest, ExplodeDescriptionWithSixteenBitCodes) {
    // Lengths 1 to 15 once each, then two of 16: the longest length implode allows.
    BitWriter writer;
    writer.putBits(15, 8);
    for (uint8_t l = 1; l <= 15; ++l) writer.putBits(l - 1, 8);
    writer.putBits(0x1F, 8);
    putBitString(writer, std::string(16, '0') + "1" + std::string(15, '0') + "1");
    writer.putBits(kMarker, 8);
    feed(writer.bytes());
    TreeNode* raw = nullptr;
    ASSERT_EQ(ReadExplodeTree(17, &raw), ZS_OK);
    TreeHolder tree(raw);
    for (uint8_t expected : {16, 0, 15}) {
        uint8_t symbol = 0xFF;
        ASSERT_EQ(DecodeExplodeSymbol(tree.get(), &symbol), ZS_OK);
        EXPECT_EQ(symbol, expected);
    }
    expectMarkerNext();
}

struct BadDescription {
    const char* name;
    int32_t count;
    std::vector<uint8_t> bytes;  // the description as it stands in the stream
    int64_t available;           // the member's compressed size; -1: all the bytes
    DecoderFault fault;          // the rule the description breaks
};

void PrintTo(const BadDescription& c, std::ostream* os) { *os << c.name; }

class ExplodeDescriptionRefused : public TreesTest,
                                  public ::testing::WithParamInterface<BadDescription> {};

TEST_P(ExplodeDescriptionRefused, IsBadDataAndHoldsNothing) {
    const BadDescription& c = GetParam();
    feed(c.bytes, c.available);
    TreeNode* tree = nullptr;
    DecoderFaultReset();
    EXPECT_EQ(ReadExplodeTree(c.count, &tree), ZS_BAD_DATA);
    EXPECT_EQ(DecoderFaultNoted(), c.fault);
    EXPECT_EQ(tree, nullptr);
    EXPECT_EQ(MemLiveBlocks(), liveAtStart_);
}

std::vector<uint8_t> description(std::vector<uint8_t> items) {
    items.insert(items.begin(), static_cast<uint8_t>(items.size() - 1));
    return items;
}

INSTANTIATE_TEST_SUITE_P(
    Descriptions, ExplodeDescriptionRefused,
    ::testing::Values(
        BadDescription{"FewerLengths", 64, description({0xF5, 0xF5, 0xF5}), -1,
                       DecoderFault::TreeDescriptionSize},
        BadDescription{"MoreLengths", 64, description({0xF5, 0xF5, 0xF5, 0xF5, 0xF5}), -1,
                       DecoderFault::TreeDescriptionSize},
        BadDescription{"OneMoreLength", 64, description({0xF5, 0xF5, 0xF5, 0xF5, 0x05}), -1,
                       DecoderFault::TreeDescriptionSize},
        BadDescription{"FarMoreThanTheArrayHolds", 256, concat({0xFF}, filledBytes(256, 0xFF)),
                       -1, DecoderFault::TreeDescriptionSize},
        BadDescription{"OverSubscribed", 4, description({0x30}), -1, DecoderFault::TreeLengths},
        BadDescription{"Incomplete", 3, description({0x21}), -1, DecoderFault::TreeLengths},
        BadDescription{"IncompleteSixtyFour", 64, description({0xF5, 0xF5, 0xF5, 0xF6}), -1,
                       DecoderFault::TreeLengths},
        BadDescription{"OverSubscribedSixtyFour", 64, description({0xF5, 0xF5, 0xF5, 0xF4}), -1,
                       DecoderFault::TreeLengths},
        BadDescription{"CutByTheEndOfTheData", 64, description({0xF5, 0xF5, 0xF5, 0xF5}), 2,
                       DecoderFault::DataEndTooSoon}),
    [](const ::testing::TestParamInfo<BadDescription>& info) { return info.param.name; });

// The three descriptions of an imploded member, in stream order, and one code decoded from each
// slot: a tree in the wrong slot would decode another symbol or take other bits.
std::vector<uint8_t> literalDescription() {  // 256 codes of 8 bits
    return description(std::vector<uint8_t>(16, 0xF7));
}
std::vector<uint8_t> lengthDescription() {  // 64 codes of 6 bits
    return description({0xF5, 0xF5, 0xF5, 0xF5});
}
std::vector<uint8_t> distanceDescription() {  // one code of 1 bit, one of 6, 62 of 7
    return description({0x00, 0x05, 0xF6, 0xF6, 0xF6, 0xD6});
}

class ExplodeTreesTest : public TreesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ExplodeTreesTest, FillTheirSlotsInStreamOrder) {
    const bool literals = GetParam();
    BitWriter writer;
    std::vector<uint8_t> bytes = literals ? literalDescription() : std::vector<uint8_t>{};
    bytes = concat(concat(bytes, lengthDescription()), distanceDescription());
    writer.putBytes(bytes);
    if (literals) putBitString(writer, "00000000");  // literal 255
    putBitString(writer, "111111");                  // length 0
    putBitString(writer, "1");                       // distance 0
    writer.putBits(kMarker, 8);
    feed(writer.bytes());

    ASSERT_EQ(MakeExplodeTrees(literals), ZS_OK);
    EXPECT_EQ(zipContext.trees[0] != nullptr, literals);
    ASSERT_NE(zipContext.trees[1], nullptr);
    ASSERT_NE(zipContext.trees[2], nullptr);
    EXPECT_EQ(zipContext.trees[3], nullptr);
    uint8_t symbol = 0xAA;
    if (literals) {
        ASSERT_EQ(DecodeExplodeSymbol(zipContext.trees[0], &symbol), ZS_OK);
        EXPECT_EQ(symbol, 255);
    }
    ASSERT_EQ(DecodeExplodeSymbol(zipContext.trees[2], &symbol), ZS_OK);
    EXPECT_EQ(symbol, 0);
    ASSERT_EQ(DecodeExplodeSymbol(zipContext.trees[1], &symbol), ZS_OK);
    EXPECT_EQ(symbol, 0);
    expectMarkerNext();
    FreeExplodeTrees();
    for (TreeNode* slot : zipContext.trees) EXPECT_EQ(slot, nullptr);
}

INSTANTIATE_TEST_SUITE_P(LiteralTree, ExplodeTreesTest, ::testing::Values(true, false));

TEST_F(TreesTest, ExplodeTreesStopAtTheFirstBadDescription) {
    // The length description says 48 lengths where 64 are needed.
    feed(concat(concat(literalDescription(), description({0xF5, 0xF5, 0xF5})),
                distanceDescription()));
    DecoderFaultReset();
    EXPECT_EQ(MakeExplodeTrees(true), ZS_BAD_DATA);
    EXPECT_EQ(DecoderFaultNoted(), DecoderFault::TreeDescriptionSize);
    EXPECT_NE(zipContext.trees[0], nullptr) << "trees already built stay in their slots";
    EXPECT_EQ(zipContext.trees[1], nullptr);
    EXPECT_EQ(zipContext.trees[2], nullptr);
    FreeExplodeTrees();
}

}  // namespace
