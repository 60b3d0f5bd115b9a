// Hostile archives as one table: each row an archive made by the test builder, the options, the
// result code, the files the destination must hold afterwards, and the rule that holds for every
// row: nothing outside the destination changes, the archive included. Then two sweeps over a
// small archive of every method: every prefix of it, and every single-byte change of its
// headers, none of which may crash, leak, hang, write outside or leave a file of a failed member.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "base/records.h"
#include "engine/outcome.h"
#include "harness.h"
#include "legacy_methods.h"

using namespace zipex_test;

namespace {

// A destination two folders down, beside a folder of the host's own files, so that a name
// that climbs out by one or two levels lands where the snapshot sees it.
class Sandbox {
public:
    Sandbox() : root_("zipex-hostile") {
        archive = root_.file("in/archive.zip");
        destination = root_.file("d1/d2/out");
        makeFolders(destination);
        writeFile(root_.file("keep/keep.txt"), std::string("the host's own file"));
    }

    uint16_t extract(const std::vector<uint8_t>& bytes, uint32_t options,
                     const char* password = "pw") {
        writeArchive(archive, bytes);
        before_ = outside();
        badData().clear();
        return ZIP_Decompress(archive.c_str(), destination.c_str(), NoteBadData, password,
                              options);
    }

    // The engine's outcome of each member reported with bad data in the last run.
    static std::vector<MemberOutcome>& badData() {
        static std::vector<MemberOutcome> outcomes;
        return outcomes;
    }

    // Everything below the root that is not below the destination, with the archive's bytes.
    std::vector<std::string> outside() const {
        std::vector<std::string> entries;
        for (const std::string& e : listEntries(root_.path())) {
            if (e.rfind("d1/d2/out/", 0) != 0) entries.push_back(e);
        }
        entries.push_back(textOf(readFile(archive)));
        entries.push_back(readTextFile(root_.file("keep/keep.txt")));
        return entries;
    }
    bool outsideUnchanged() const { return outside() == before_; }

    // An empty destination for the next run, the rest as it was. Read-only files and folders,
    // which a damaged attribute byte can give, are made removable first.
    void clearDestination() const {
        std::error_code ignored;
        makeRemovable(destination);
        for (const auto& entry : std::filesystem::directory_iterator(destination, ignored)) {
            std::filesystem::remove_all(entry.path(), ignored);
        }
    }

    std::string archive;
    std::string destination;

private:
    static uint16_t ZIPEX_CALL NoteBadData(int32_t, int32_t value1, int32_t value2,
                                           const char*) {
        if (value1 == ZN_BAD_DATA && value2 == -1) badData().push_back(EngineMemberOutcome());
        return 0;
    }

    TempDir root_;
    std::vector<std::string> before_;
};

// The rules that the members' decoders found broken, in the order of the members.
std::vector<DecoderFault> DecoderVerdicts(const std::vector<MemberOutcome>& outcomes) {
    std::vector<DecoderFault> faults;
    for (const MemberOutcome& outcome : outcomes) {
        if (outcome.reason == MemberReason::DecoderFailed) faults.push_back(outcome.decoderFault);
    }
    return faults;
}

constexpr uint32_t Kept = ZIPEX_KEEP_FOLDERS;
constexpr uint32_t Flat = 0;

struct HostileRow {
    std::string title;
    std::function<std::vector<uint8_t>()> archive;
    uint32_t options;
    uint16_t result;
    std::vector<std::string> files;  // what the destination holds afterwards (listEntries)
    std::vector<DecoderFault> faults = {};  // the rules broken, of the members whose decoder
                                            // found bad data
};

void PrintTo(const HostileRow& row, std::ostream* out) { *out << row.title; }

// One member named name, then a good one: the good one shows that the run went on.
std::function<std::vector<uint8_t>()> NamedThenGood(const std::string& name) {
    return [name] {
        ArchiveBuilder b;
        b.add(Stored(name, "evil")).add(Stored("good.txt", "good"));
        return b.build();
    };
}

std::function<std::vector<uint8_t>()> Members(std::vector<MemberSpec> members) {
    return [members] {
        ArchiveBuilder b;
        for (const MemberSpec& m : members) b.add(m);
        return b.build();
    };
}

MemberSpec Deflated(const std::string& name, const std::string& content) {
    MemberSpec m = Stored(name, content);
    m.method = 8;
    return m;
}

void AddEscapes(std::vector<HostileRow>& rows) {
    // Names that would leave the destination with folders kept: skipped, nothing created.
    const char* escaping[] = {
        "../evil.txt",        "../../evil.txt",     "a/../../evil.txt",    "a/b/../../../evil.txt",
        "..",                 "a/..",               "/evil.txt",           "\\evil.txt",
        "//server/evil.txt",  "C:evil.txt",         "C:/evil.txt",         "C:\\evil.txt",
        "a:b.txt",            "..\\evil.txt",       "a\\..\\..\\evil.txt", "a/..\\../evil.txt",
        "a\\../..\\evil.txt", "./../evil.txt",
    };
    for (const char* name : escaping) {
        rows.push_back({std::string("kept: ") + name, NamedThenGood(name), Kept, ZR_SKIPPED,
                        {"good.txt"}});
    }
    // Flat, only the part after the last separator or colon is used.
    struct FlatName {
        const char* name;
        const char* file;
    };
    const FlatName flat[] = {
        {"../evil.txt", "evil.txt"},       {"../../evil.txt", "evil.txt"},
        {"/evil.txt", "evil.txt"},         {"C:evil.txt", "evil.txt"},
        {"C:\\evil.txt", "evil.txt"},      {"a\\..\\..\\evil.txt", "evil.txt"},
        {"a/..\\../evil.txt", "evil.txt"}, {"a:b.txt", "b.txt"},
    };
    for (const FlatName& f : flat) {
        rows.push_back({std::string("flat: ") + f.name, NamedThenGood(f.name), Flat, ZR_OK,
                        {f.file, "good.txt"}});
    }
    // A name whose last part is ".." names the folder above: no file can be made of it.
    for (const char* name : {"..", "a/.."}) {
        rows.push_back({std::string("flat: ") + name, NamedThenGood(name), Flat, ZR_SKIPPED,
                        {"good.txt"}});
    }
}

void AddNames(std::vector<HostileRow>& rows) {
    // The output path is the destination, a separator and the name: longer than 280 bytes, the
    // member is skipped; a name over 280 bytes is cut when it is read, and never used.
    for (size_t length : {0u, 280u, 281u, 65535u}) {
        const std::string name(length, 'n');
        rows.push_back({"name of " + std::to_string(length) + " bytes", NamedThenGood(name), Kept,
                        ZR_SKIPPED, {"good.txt"}});
    }
    rows.push_back({"name with bytes 0x80 and above", NamedThenGood("caf\xE9-\x80\xFF.txt"), Kept,
                    ZR_OK, {"caf\xE9-\x80\xFF.txt", "good.txt"}});
    // The name ends at its NUL wherever it is used.
    rows.push_back({"name with a NUL inside", NamedThenGood(std::string("a\0b.txt", 7)), Kept,
                    ZR_OK, {"a", "good.txt"}});
    // A name that is empty before its NUL is as empty as one of 0 bytes: skipped.
    rows.push_back({"name with a NUL first", NamedThenGood(std::string("\0abc", 4)), Kept,
                    ZR_SKIPPED, {"good.txt"}});
#ifndef _WIN32
    // Windows drops a trailing dot or space from a file name; elsewhere they are kept.
    rows.push_back({"names that end in a dot or a space",
                    Members({Stored("dot.", "1"), Stored("space ", "2")}), Kept, ZR_OK,
                    {"dot.", "space "}});
#endif
    std::string deep;
    for (int i = 0; i < 60; ++i) deep += "d/";
    rows.push_back({"folders nested 60 deep", Members({Stored(deep + "x.txt", "deep")}), Kept,
                    ZR_OK, {}});  // files filled in below: every folder level
    std::string deeper;
    for (int i = 0; i < 150; ++i) deeper += "d/";
    rows.push_back({"folders nested beyond the path limit",
                    Members({Stored(deeper + "x.txt", "deep"), Stored("good.txt", "good")}), Kept,
                    ZR_SKIPPED, {"good.txt"}});
}

void AddLyingSizes(std::vector<HostileRow>& rows) {
    MemberSpec pastEnd = Stored("past.txt", "short");
    pastEnd.compressedSize = 1000000;
    pastEnd.uncompressedSize = 1000000;
    rows.push_back({"compressed size past the end of the file", Members({pastEnd}), Kept,
                    ZR_READ_FAILED, {}});
    MemberSpec inflated = Deflated("big.txt", "a little text");
    inflated.uncompressedSize = 100000000;
    rows.push_back({"uncompressed size far above what deflated data give",
                    Members({inflated, Stored("good.txt", "good")}), Kept, ZR_BAD_DATA,
                    {"good.txt"}, {DecoderFault::EndsShortOfSize}});
    for (const LegacyMethod& m : Methods()) {
        MemberSpec legacy = Encoded(m, "big.txt", std::vector<uint8_t>(300, 'x'));
        legacy.uncompressedSize = 100000000;
        rows.push_back({std::string("uncompressed size far above what the data give, ") + m.title,
                        Members({legacy, Stored("good.txt", "good")}), Kept, ZR_BAD_DATA,
                        {"good.txt"}, {DecoderFault::DataEndTooSoon}});
    }
    for (const MemberSpec& m : {Stored("zero.txt", "data behind zero sizes"),
                                Deflated("zero.txt", "data behind zero sizes")}) {
        MemberSpec zero = m;
        zero.central.compressedSize = 0;
        zero.central.uncompressedSize = 0;
        rows.push_back({std::string(m.method == 0 ? "stored" : "deflated") +
                            " member with zero sizes and data",
                        Members({zero, Stored("good.txt", "good")}), Kept, ZR_BAD_DATA,
                        {"good.txt"}});
    }
    MemberSpec disagree = Deflated("disagree.txt", "the local header says otherwise");
    disagree.local.uncompressedSize = 5;
    disagree.local.crc = 0x12345678;
    rows.push_back({"local header disagrees with the central one on size and CRC",
                    Members({disagree}), Kept, ZR_OK, {"disagree.txt"}});
    MemberSpec centralShort = Deflated("short.txt", "the central header claims fewer bytes");
    centralShort.central.compressedSize = 4;
    rows.push_back({"central compressed size shorter than the data",
                    Members({centralShort, Stored("good.txt", "good")}), Kept, ZR_BAD_DATA,
                    {"good.txt"}});
}

// Central entries that name no local header of their own: each would decode bytes that belong
// to no member, or to another member again.
std::vector<uint8_t> EntriesNamingOneHeader(int extra) {
    ArchiveBuilder b;
    MemberSpec shared = Deflated("shared.txt", std::string(100000, 'z'));
    b.add(shared);
    for (int i = 0; i < extra; ++i) {
        MemberSpec again = shared;
        again.name = "again" + std::to_string(i) + ".txt";
        again.writeLocal = false;
        again.central.localHeaderOffset = 0;
        b.add(again);
    }
    b.add(Stored("good.txt", "good"));
    return b.build();
}

// A stored member whose data hold a whole member of their own, which a second central entry
// names.
std::vector<uint8_t> EntryIntoAnotherMembersData() {
    ArchiveBuilder inner;
    inner.add(Stored("planted.txt", "planted"));
    ArchiveLayout innerLayout;
    const std::vector<uint8_t> innerBytes = inner.build(&innerLayout);
    const std::vector<uint8_t> planted(innerBytes.begin(),
                                       innerBytes.begin() + innerLayout.centralDirectory);
    MemberSpec carrier;
    carrier.name = "carrier.bin";
    carrier.data = planted;
    ArchiveBuilder probe;
    probe.add(carrier);
    ArchiveLayout layout;
    probe.build(&layout);
    MemberSpec named = Stored("planted.txt", "planted");
    named.writeLocal = false;
    named.central.localHeaderOffset = static_cast<uint32_t>(layout.members[0].data);
    ArchiveBuilder b;
    b.add(carrier).add(named);
    return b.build();
}

void AddOverlaps(std::vector<HostileRow>& rows) {
    MemberSpec far = Stored("far.txt", "far");
    far.central.localHeaderOffset = 0x7FFFFFF0u;
    rows.push_back({"central entry naming a local header past the end",
                    Members({far, Stored("good.txt", "good")}), Kept, ZR_BAD_DATA, {"good.txt"}});
    MemberSpec high = Stored("high.txt", "high");
    high.central.localHeaderOffset = 0xFFFFFF00u;
    rows.push_back({"central entry naming a local header near 4 GB",
                    Members({high, Stored("good.txt", "good")}), Kept, ZR_BAD_DATA, {"good.txt"}});
    rows.push_back({"two central entries naming one local header",
                    [] { return EntriesNamingOneHeader(1); }, Kept, ZR_BAD_DATA,
                    {"good.txt", "shared.txt"}});
    rows.push_back({"a thousand central entries naming one local header",
                    [] { return EntriesNamingOneHeader(1000); }, Kept, ZR_BAD_DATA,
                    {"good.txt", "shared.txt"}});
    rows.push_back({"central entry naming a local header inside another member's data",
                    EntryIntoAnotherMembersData, Kept, ZR_BAD_DATA, {"carrier.bin"}});
    rows.push_back({"central size carrying a member over the next local header",
                    [] {
                        return sharedStreamArchive("first.txt", "second.txt",
                                                   bytesOf(std::string(100000, 's')));
                    },
                    Kept, ZR_BAD_DATA, {"second.txt"}});
}

// Under Wine each file created costs milliseconds: fewer members there, the same walk.
#ifdef _WIN32
constexpr int kTinyMembers = 400;
#else
constexpr int kTinyMembers = 3000;
#endif

void AddMany(std::vector<HostileRow>& rows) {
    std::vector<MemberSpec> tiny;
    std::vector<std::string> names;
    for (int i = 0; i < kTinyMembers; ++i) {
        tiny.push_back(Stored("t" + std::to_string(i), std::string(1, static_cast<char>(i))));
        names.push_back("t" + std::to_string(i));
    }
    std::sort(names.begin(), names.end());
    rows.push_back({std::to_string(kTinyMembers) + " tiny members", Members(tiny), Kept, ZR_OK,
                    names});
}

std::vector<HostileRow> HostileRows() {
    std::vector<HostileRow> rows;
    AddEscapes(rows);
    AddNames(rows);
    AddLyingSizes(rows);
    AddOverlaps(rows);
    AddMany(rows);
    for (HostileRow& row : rows) {
        if (row.title != "folders nested 60 deep") continue;
        std::string path;
        for (int i = 0; i < 60; ++i) {
            path += "d/";
            row.files.push_back(path);
        }
        row.files.push_back(path + "x.txt");
        std::sort(row.files.begin(), row.files.end());
    }
    return rows;
}

class HostileTable : public ::testing::TestWithParam<HostileRow> {};

TEST_P(HostileTable, GivesItsResultAndTouchesNothingOutside) {
    const HostileRow& row = GetParam();
    Sandbox box;
    MemResetCounts();
    const long live = MemLiveBlocks();
    EXPECT_EQ(box.extract(row.archive(), row.options), row.result);
    EXPECT_EQ(DecoderVerdicts(Sandbox::badData()), row.faults);
    EXPECT_EQ(MemLiveBlocks(), live);
    EXPECT_EQ(listEntries(box.destination), row.files);
    EXPECT_TRUE(box.outsideUnchanged());
    EXPECT_TRUE(WritableNow(box.archive));
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileTable, ::testing::ValuesIn(HostileRows()),
                         [](const ::testing::TestParamInfo<HostileRow>& info) {
                             return CaseName(info.param.title.c_str()) + "_" +
                                    std::to_string(info.index);
                         });

#ifndef _WIN32
// The sweeps run natively only: they exercise the engine's reading, which is the same on both
// platforms, and under Wine each of their thousands of runs costs a hundred times as much.

// ---------------------------------------------------------------------------------------------
// Sweeps over a small archive of every method: a stored, a deflated and an encrypted member and
// one of each legacy method and variant.

struct SweepArchive {
    std::vector<uint8_t> bytes;
    ArchiveLayout layout;
    std::set<std::vector<uint8_t>> contents;  // what a file extracted from it may hold
};

const SweepArchive& TheSweepArchive() {
    static const SweepArchive archive = [] {
        SweepArchive a;
        const std::string text = "a member of a small archive of every method, every method.";
        const std::vector<uint8_t> data = bytesOf(text);
        ArchiveBuilder b;
        b.add(Stored("stored.txt", text)).add(Deflated("deflated.txt", text));
        b.add(Encrypted(Deflated("encrypted.txt", text), "pw"));
        for (const LegacyMethod& m : Methods()) b.add(Encoded(m, CaseName(m.title), data));
        a.bytes = b.build(&a.layout);
        a.contents = {data};
        return a;
    }();
    return archive;
}

// The promises of a run over a damaged archive: a result from the set the reader can give, no
// block left, nothing outside changed, every file left a whole member, and every decoder that
// found bad data named the rule.
void ExpectContained(Sandbox& box, uint16_t result, long live, const SweepArchive& archive) {
    static const std::set<uint16_t> results = {ZR_OK,          ZR_BAD_ARCHIVE, ZR_BAD_DATA,
                                               ZR_READ_FAILED, ZR_SKIPPED,     ZR_BAD_PASSWORD};
    EXPECT_TRUE(results.count(result) == 1) << "result " << result;
    for (DecoderFault fault : DecoderVerdicts(Sandbox::badData())) {
        EXPECT_NE(fault, DecoderFault::None) << "bad data without the rule it broke";
    }
    EXPECT_EQ(MemLiveBlocks(), live);
    EXPECT_TRUE(box.outsideUnchanged());
    for (const std::string& name : listFiles(box.destination)) {
        EXPECT_TRUE(archive.contents.count(readFile(joinPath(box.destination, name))) == 1)
            << name << " is not a whole member";
    }
}

TEST(HostileSweep, EveryPrefixOfAnArchiveOfEveryMethod) {
    const SweepArchive& archive = TheSweepArchive();
    ASSERT_LT(archive.bytes.size(), 8000u);
    const size_t members = archive.layout.members.size();
    Sandbox box;
    for (size_t length = 0; length < archive.bytes.size(); ++length) {
        SCOPED_TRACE(length);
        MemResetCounts();
        const long live = MemLiveBlocks();
        const std::vector<uint8_t> prefix(archive.bytes.begin(), archive.bytes.begin() + length);
        const uint16_t result = box.extract(prefix, Kept);
        ExpectContained(box, result, live, archive);
        // The walk ends at the end record's signature, and writes no member before it has
        // reached it: a prefix without the signature writes nothing, one with it everything.
        const bool signatureKept = length >= archive.layout.endRecord + 4;
        EXPECT_EQ(listFiles(box.destination).size(), signatureKept ? members : 0u);
        box.clearDestination();
    }
}

// Every byte of every local header, of every central header and of the end record.
std::vector<size_t> HeaderOffsets(const SweepArchive& archive) {
    std::vector<size_t> offsets;
    for (const MemberLayout& m : archive.layout.members) {
        for (size_t at = m.localHeader; at < m.data; ++at) offsets.push_back(at);
    }
    for (size_t at = archive.layout.centralDirectory; at < archive.bytes.size(); ++at) {
        offsets.push_back(at);
    }
    return offsets;
}

// Every header byte set to one value in turn, by a function of its original value.
void SweepHeaderBytes(uint8_t (*change)(uint8_t original)) {
    const SweepArchive& archive = TheSweepArchive();
    Sandbox box;
    for (size_t at : HeaderOffsets(archive)) {
        const uint8_t value = change(archive.bytes[at]);
        if (value == archive.bytes[at]) continue;
        SCOPED_TRACE("byte " + std::to_string(at) + " = " + std::to_string(value));
        std::vector<uint8_t> bytes = archive.bytes;
        bytes[at] = value;
        MemResetCounts();
        const long live = MemLiveBlocks();
        const uint16_t result = box.extract(bytes, Kept);
        ExpectContained(box, result, live, archive);
        box.clearDestination();
    }
}

TEST(HostileSweep, EveryHeaderByteSetToZero) {
    SweepHeaderBytes([](uint8_t) { return uint8_t{0}; });
}

TEST(HostileSweep, EveryHeaderByteSetTo0xFF) {
    SweepHeaderBytes([](uint8_t) { return uint8_t{0xFF}; });
}

TEST(HostileSweep, EveryHeaderByteComplemented) {
    SweepHeaderBytes([](uint8_t original) { return static_cast<uint8_t>(~original); });
}
#endif

}  // namespace
