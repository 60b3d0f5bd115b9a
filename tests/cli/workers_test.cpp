// Extraction and tests by several workers against one process: on archives of Info-ZIP zip,
// the builder and the demo, the same files with the same bytes, modes and times, the same
// lines on both streams and the same exit status; and runs stopped by a write failure or a
// signal while several workers write, which leave no partial or temporary file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "process.h"
#include "tests/support/archive_builder.h"

namespace {

constexpr int ZrWriteFailed = 13;
constexpr int ZrAborted = 17;

// What a run leaves: every file, folder and link below the destination with its kind, mode,
// modification time (ns) and content or target.
struct Entry {
    mode_t mode;
    long long mtime;
    std::string content;
    bool operator==(const Entry& other) const {
        return mode == other.mode && mtime == other.mtime && content == other.content;
    }
};
using Details = std::map<std::string, Entry>;

std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << "mode " << std::oct << e.mode << std::dec << " mtime " << e.mtime << " "
              << e.content.size() << " bytes";
}

// The entries of one that differ from the other's, for the failure message.
std::string Differences(const Details& a, const Details& b) {
    std::ostringstream text;
    for (const auto& entry : a) {
        const auto other = b.find(entry.first);
        if (other == b.end()) {
            text << entry.first << ": only in the first\n";
        } else if (!(other->second == entry.second)) {
            text << entry.first << ": " << entry.second << " against " << other->second << "\n";
        }
    }
    for (const auto& entry : b) {
        if (a.count(entry.first) == 0) text << entry.first << ": only in the second\n";
    }
    return text.str();
}

// Links, and folders whose time the tool does not set (no member of the run), keep the time
// they were made or last changed in, whoever extracts: their times are left out. The times the
// tool sets are whole seconds (the DOS time, the extra fields' Unix times).
Details ReadDetails(const fs::path& root) {
    Details details;
    if (!fs::exists(root)) return details;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        struct stat info;
        if (lstat(it->path().c_str(), &info) != 0) continue;
        Entry entry{info.st_mode, info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec, ""};
        if (S_ISREG(info.st_mode)) entry.content = ReadFile(it->path());
        if (S_ISLNK(info.st_mode)) entry.content = fs::read_symlink(it->path()).string();
        const std::string name = fs::relative(it->path(), root).generic_string();
        const bool unstampedFolder = S_ISDIR(info.st_mode) && info.st_mtim.tv_nsec != 0;
        if (S_ISLNK(info.st_mode) || unstampedFolder) entry.mtime = 0;
        details[name] = entry;
    }
    return details;
}

struct Outcome {
    ProcessResult run;
    Details tree;
};

// A case of the table: an archive, the tool's words before it (behind them: the archive and
// the words after it), and what lies in the destination before the run.
struct CompareCase {
    std::string label;
    std::string archive;
    std::vector<std::string> before;
    std::vector<std::string> after;
    std::map<std::string, std::string> existing;  // files there before, by relative path
};

class WorkersTest : public ::testing::Test {
protected:
    std::string Dir(const std::string& name) const { return temp_.file(name); }

    // A tree of folders and files of many sizes, with Unix modes and a link, zipped by Info-ZIP
    // zip (which stores links as links with -y).
    std::string InfoZipArchive(const std::string& name, const std::vector<std::string>& extra) {
        const fs::path src = Dir(name + "-src");
        for (int i = 0; i < 36; ++i) {
            const fs::path folder = src / ("d" + std::to_string(i % 4)) / ("s" + std::to_string(i % 3));
            fs::create_directories(folder);
            std::string text;
            for (int line = 0; line < (i * 397) % 5000; ++line) {
                text += "member " + std::to_string(i) + " line " + std::to_string(line) + "\n";
            }
            WriteFile(folder / ("f" + std::to_string(i) + ".txt"), text);
            if (i % 5 == 0) chmod((folder / ("f" + std::to_string(i) + ".txt")).c_str(), 0640);
            if (i % 7 == 0) chmod((folder / ("f" + std::to_string(i) + ".txt")).c_str(), 0750);
        }
        chmod((src / "d1").c_str(), 0700);
        fs::create_symlink("d0/s0/f0.txt", src / "link");
        const std::string archive = Dir(name + ".zip");
        std::vector<std::string> zip = {ZipPath, "-q", "-r", "-y"};
        zip.insert(zip.end(), extra.begin(), extra.end());
        zip.insert(zip.end(), {archive, "."});
        EXPECT_EQ(RunProcess(zip, src.string()).status, 0);
        return archive;
    }

    // Good stored and deflated members around bad ones (CRC-32s that do not match) and, before
    // them, an encrypted member that no password given opens (skipped): the result is the
    // latest problem's in directory order, not the first one's.
    std::string DamagedArchive() {
        zipex_test::ArchiveBuilder builder;
        for (int i = 0; i < 12; ++i) {
            zipex_test::MemberSpec member;
            member.name = "part" + std::to_string(i) + ".txt";
            member.data = zipex_test::bytesOf(std::string(1000 + i * 3000, static_cast<char>('a' + i)));
            member.method = i % 2 == 0 ? 0 : 8;
            if (i == 3 || i == 8) member.crc = 0x12345678;
            if (i == 1) member.password = "pw";
            builder.add(member);
        }
        const std::string archive = Dir("damaged.zip");
        zipex_test::writeArchive(archive, builder.build());
        return archive;
    }

    // Members whose outcome depends on another's, between independent ones: two of one name
    // (the later replaces or keeps the earlier), a folder where a later member is a file, and
    // last a file where a later member needs a folder. That one stops the run (its folder
    // cannot be made), so it comes last: every member before it is extracted by one process
    // as by several.
    std::string DependentArchive() {
        zipex_test::ArchiveBuilder builder;
        const std::vector<std::pair<std::string, std::string>> members = {
            {"same.txt", std::string(40000, 'f')}, {"x", "a file"},
            {"free1.txt", std::string(30000, '1')}, {"same.txt", "second"},
            {"dir/in.txt", std::string(20000, 'i')}, {"free2.txt", std::string(50000, '2')},
            {"DIR", "a file of the folder's name"}, {"x/y.txt", "below x"}};
        for (const auto& member : members) {
            zipex_test::MemberSpec spec;
            spec.name = member.first;
            spec.data = zipex_test::bytesOf(member.second);
            builder.add(spec);
        }
        const std::string archive = Dir("dependent.zip");
        zipex_test::writeArchive(archive, builder.build());
        return archive;
    }

    Outcome Run(const CompareCase& c, const std::string& threads) {
        const fs::path cwd = Dir(c.label + "-" + threads);
        fs::create_directories(cwd / "out");
        for (const auto& file : c.existing) {
            fs::create_directories((cwd / "out" / file.first).parent_path());
            WriteFile(cwd / "out" / file.first, file.second);
            fs::last_write_time(cwd / "out" / file.first, fs::file_time_type{});
        }
        std::vector<std::string> args = {ToolPath, "--threads", threads, "-d", "out"};
        args.insert(args.end(), c.before.begin(), c.before.end());
        args.push_back(c.archive);
        args.insert(args.end(), c.after.begin(), c.after.end());
        Outcome outcome;
        outcome.run = RunProcess(args, cwd.string());
        outcome.tree = ReadDetails(cwd / "out");
        return outcome;
    }

    TempDir temp_;
};

TEST_F(WorkersTest, FourWorkersGiveWhatOneProcessGives) {
    if (!HaveProgram(ZipPath)) GTEST_SKIP() << "Info-ZIP zip is missing";
    const std::string plain = InfoZipArchive("plain", {});
    const std::string encrypted = InfoZipArchive("encrypted", {"-P", "secret"});
    const std::string damaged = DamagedArchive();
    const std::string dependent = DependentArchive();
    const std::string demo = MakeDemo(Dir("demo"));
    ASSERT_FALSE(demo.empty());
    const std::map<std::string, std::string> existing = {
        {"d0/s0/f0.txt", "the user's f0\n"}, {"d1/s1/f1.txt", "the user's f1\n"},
        {"part5.txt", "the user's part5\n"}};
    const std::vector<CompareCase> cases = {
        {"plain", plain, {}, {}, {}},
        {"junk folders", plain, {"-j"}, {}, {}},
        {"quiet", plain, {"-q"}, {}, {}},
        {"patterns", plain, {}, {"d1/*", "d2/s0/*", "-x", "*f13.txt"}, {}},
        {"existing replaced", plain, {"-o"}, {}, existing},
        {"existing kept", plain, {"-n"}, {}, existing},
        {"existing, no terminal", plain, {}, {}, existing},
        {"encrypted", encrypted, {"-P", "secret"}, {}, {}},
        {"wrong password", encrypted, {"-P", "wrong"}, {}, {}},
        {"no password", encrypted, {}, {}, {}},
        {"bad members among good", damaged, {}, {}, {}},
        {"bad members, quiet", damaged, {"-q", "-o"}, {}, existing},
        {"every method", demo, {"-P", DemoPassword}, {}, {}},
        {"members that depend on each other", dependent, {"-o"}, {}, {}},
        {"members that depend on each other, kept", dependent, {"-n"}, {}, {}},
        {"members of one name without folders", dependent, {"-o", "-j"}, {}, {}},
        {"destination is a file", plain, {"-d", "out/file"}, {}, {{"file", "a file\n"}}},
        {"test", plain, {"-t"}, {}, {}},
        {"test, patterns", plain, {"-t"}, {"d1/*", "-x", "*f13.txt"}, {}},
        {"test, quiet", damaged, {"-t", "-q"}, {}, {}},
        {"test of bad members", damaged, {"-t"}, {}, {}},
        {"test, wrong password", encrypted, {"-t", "-P", "wrong"}, {}, {}},
        {"test of every method", demo, {"-t", "-P", DemoPassword}, {}, {}},
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(c.label);
        const Outcome one = Run(c, "1");
        const Outcome four = Run(c, "4");
        EXPECT_EQ(four.run.status, one.run.status);
        EXPECT_EQ(four.run.out, one.run.out);
        EXPECT_EQ(four.run.err, one.run.err);
        EXPECT_TRUE(four.tree == one.tree) << Differences(four.tree, one.tree);
        const bool testing = std::find(c.before.begin(), c.before.end(), "-t") != c.before.end();
        EXPECT_EQ(one.tree.empty(), testing);
    }
}

// A large member of repeated text (see zipex_test::repeatedDeflate).
constexpr size_t PieceSize = 1u << 20;

std::vector<uint8_t> Piece(int seed) {
    std::string text;
    for (unsigned line = 0; text.size() < PieceSize; ++line) {
        text += "line " + std::to_string(line % 1000) + " of member " + std::to_string(seed) + "\n";
    }
    text.resize(PieceSize);
    return std::vector<uint8_t>(text.begin(), text.end());
}

zipex_test::MemberSpec LargeMember(const std::string& name, int seed, size_t pieces) {
    const std::vector<uint8_t> piece = Piece(seed);
    zipex_test::MemberSpec member;
    member.name = name;
    member.method = 8;
    member.rawCompressed = zipex_test::repeatedDeflate(piece, pieces);
    member.crc = zipex_test::repeatedCrc(piece, pieces);
    member.uncompressedSize = static_cast<uint32_t>(PieceSize * pieces);
    return member;
}

// Every regular file, link or other non-folder below dir, with its size.
std::map<std::string, uintmax_t> Files(const fs::path& dir) {
    std::map<std::string, uintmax_t> files;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
         ++it) {
        if (it->is_directory()) continue;
        std::error_code ignored;
        files[fs::relative(it->path(), dir).generic_string()] =
            it->is_regular_file() ? it->file_size(ignored) : 0;
    }
    return files;
}

uintmax_t Total(const std::map<std::string, uintmax_t>& files) {
    uintmax_t total = 0;
    for (const auto& f : files) total += f.second;
    return total;
}

// Four large members, so that four workers write at once, between small ones.
class WorkerStopTest : public WorkersTest {
protected:
    static constexpr size_t LargePieces = 96;

    void SetUp() override {
        zipex_test::ArchiveBuilder builder;
        for (int i = 0; i < 12; ++i) {
            if (i % 3 == 1) {
                builder.add(LargeMember("large" + std::to_string(i) + ".txt", i, LargePieces));
                sizes_["large" + std::to_string(i) + ".txt"] = PieceSize * LargePieces;
                continue;
            }
            zipex_test::MemberSpec small;
            small.name = "folder/small" + std::to_string(i) + ".txt";
            small.data = zipex_test::bytesOf(std::string(200 + i, static_cast<char>('a' + i)));
            builder.add(small);
            sizes_[small.name] = small.data.size();
            names_.push_back(small.name);
        }
        archive_ = Dir("stop.zip");
        zipex_test::writeArchive(archive_, builder.build());
    }

    // What is left is whole: every file is a member of its full size, none is a temporary
    // file or a part of a member.
    void ExpectOnlyWholeMembers(const fs::path& out) {
        for (const auto& file : Files(out)) {
            const auto member = sizes_.find(file.first);
            ASSERT_NE(member, sizes_.end()) << "not a member: " << file.first;
            EXPECT_EQ(file.second, member->second) << file.first;
        }
    }

    std::string archive_;
    std::map<std::string, uintmax_t> sizes_;
    std::vector<std::string> names_;
};

// A signal to the tool while its workers write: it passes the signal on, every worker stops at
// its next report, and the result is the one of a stopped run.
TEST_F(WorkerStopTest, SignalStopsEveryWorkerLeavingOnlyWholeFiles) {
    for (int number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(number);
        const fs::path out = Dir("out" + std::to_string(number));
        fs::create_directories(out);
        RunningProcess tool({ToolPath, "--threads", "4", "-d", out.string(), archive_}, {});
        ASSERT_TRUE(tool.Started());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (tool.Running() && Total(Files(out)) < 4 * PieceSize &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        tool.Signal(number);
        const ProcessResult run = tool.Finish();
        EXPECT_EQ(run.status, ZrAborted) << run.out << run.err;
        ExpectOnlyWholeMembers(out);
        EXPECT_LT(Total(Files(out)), Total(sizes_)) << "the run was not stopped in the middle";
        // Every member listed as extracted is there.
        for (const auto& member : sizes_) {
            if (run.out.find("extracted       " + member.first + "\n") == std::string::npos) continue;
            EXPECT_TRUE(fs::exists(out / member.first)) << member.first;
        }
    }
}

// A write failure of the first large member in directory order ends the run with the result
// one process gives; members before it are extracted, no member is left in part.
TEST_F(WorkerStopTest, WriteFailureGivesTheResultOfOneProcess) {
    const long limit = static_cast<long>(PieceSize);  // every large member fails, no small one
    std::map<std::string, std::string> lines;
    int statuses[2] = {};
    int index = 0;
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(threads);
        const fs::path out = Dir(std::string("limit") + threads);
        const ProcessResult run = RunProcess(
            {ToolPath, "--threads", threads, "-d", out.string(), archive_}, "", limit);
        statuses[index++] = run.status;
        ExpectOnlyWholeMembers(out);
        // The first member in directory order, which is small, is written by both.
        EXPECT_TRUE(fs::exists(out / names_.front()));
        lines[threads] = run.err;
        EXPECT_NE(run.out.find("failed          large1.txt  (cannot write: File too large)"),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(run.out.find("large4.txt  (cannot write"), std::string::npos) << run.out;
    }
    EXPECT_EQ(statuses[0], ZrWriteFailed);
    EXPECT_EQ(statuses[1], statuses[0]);
    EXPECT_EQ(lines["4"], lines["1"]);
}

TEST_F(WorkersTest, ThreadsMustBeACount) {
    for (const char* value : {"0", "-1", "x", "4x", "", "1025"}) {
        SCOPED_TRACE(value);
        const ProcessResult run = RunProcess({ToolPath, "--threads", value, "a.zip"});
        EXPECT_EQ(run.status, 64);
        EXPECT_NE(run.err.find("--threads"), std::string::npos) << run.err;
    }
}

}  // namespace
