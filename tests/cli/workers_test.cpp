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
#include "tests/support/winzip_aes_writer.h"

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
    return zipex_test::repeatedMember(name, Piece(seed), pieces);
}

// Every regular file, link or other non-folder below dir, with its size. It may be looked at
// while workers write: a file that goes away meanwhile (a member's temporary file, say) is
// passed over.
std::map<std::string, uintmax_t> Files(const fs::path& dir) {
    std::map<std::string, uintmax_t> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(dir, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code ignored;
        if (it->is_directory(ignored)) continue;
        files[fs::relative(it->path(), dir, ignored).generic_string()] =
            it->is_regular_file(ignored) ? it->file_size(ignored) : 0;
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

// The worker processes of a running tool.
std::vector<pid_t> Children(pid_t parent) {
    std::istringstream list(ReadFile("/proc/" + std::to_string(parent) + "/task/" +
                                     std::to_string(parent) + "/children"));
    std::vector<pid_t> children;
    for (pid_t child = 0; list >> child;) children.push_back(child);
    return children;
}

// The member a line on standard error names after "while extracting " (empty for none).
std::string MemberNamedAfter(const std::string& err, const std::string& words) {
    const size_t at = err.find(words);
    if (at == std::string::npos) return "";
    const size_t from = at + words.size();
    return err.substr(from, err.find_first_of(";\n", from) - from);
}

// A worker killed from outside while it writes: the others go on, and the run ends with
// result 9 and a line naming the member it had in hand, whose partial file the parent removed.
// Over existing files (-o) the killed worker was writing a temporary file beside the member's
// existing file: the temporary goes, the existing file keeps its content.
TEST_F(WorkerStopTest, KilledWorkerIsAnErrorNamingItsMember) {
    for (const bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "replacing existing files" : "into an empty folder");
        const fs::path out = Dir(replacing ? "killed-replacing" : "killed");
        fs::create_directories(out);
        std::map<std::string, std::string> old;
        for (const auto& member : sizes_) {
            if (member.first.rfind("large", 0) != 0 || !replacing) continue;
            old[member.first] = "the user's " + member.first + "\n";
            WriteFile(out / member.first, old[member.first]);
        }
        std::vector<std::string> args = {ToolPath, "--threads", "4", "-d", out.string()};
        if (replacing) args.push_back("-o");
        args.push_back(archive_);
        RunningProcess tool(args, {});
        ASSERT_TRUE(tool.Started());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Each worker takes a large member first: once four are being written (under their
        // names, or over existing files as temporary files beside them), every worker has one
        // in hand. A file counts once data have reached it: a worker names the file it writes
        // to its parent just after making it and before its first data, so a kill between the
        // two would leave the empty file unnamed.
        const std::string written = replacing ? "~zx" : "large";
        const auto largeBeingWritten = [&] {
            size_t count = 0;
            for (const auto& file : Files(out)) {
                count += file.first.rfind(written, 0) == 0 && file.second > 0;
            }
            return count;
        };
        while (tool.Running() && largeBeingWritten() < 4 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const std::vector<pid_t> workers = Children(tool.Pid());
        ASSERT_FALSE(workers.empty());
        kill(workers.front(), SIGKILL);
        const ProcessResult run = tool.Finish();
        EXPECT_EQ(run.status, 9) << run.out << run.err;
        const std::string lost = "zipex: a worker process was killed by signal 9 (Killed) while "
                                 "extracting ";
        const std::string killed = MemberNamedAfter(run.err, lost);
        EXPECT_EQ(killed.rfind("large", 0), 0u) << run.err;
        EXPECT_TRUE(Contains(run.err, lost + killed + "; its partial file was removed\n"))
            << run.err;
        // No temporary file and no part of a member is left; the killed worker's member keeps
        // what was there before it.
        for (const auto& file : Files(out)) {
            SCOPED_TRACE(file.first);
            EXPECT_NE(file.first.rfind("~zx", 0), 0u);
            const auto member = sizes_.find(file.first);
            ASSERT_NE(member, sizes_.end());
            const bool oldContent = old.count(file.first) != 0 &&
                                    ReadFile(out / file.first) == old[file.first];
            EXPECT_TRUE(file.second == member->second || oldContent) << file.second;
        }
        if (replacing) {
            EXPECT_EQ(ReadFile(out / killed), old[killed]);
        } else {
            EXPECT_FALSE(fs::exists(out / killed));
        }
        // The other workers finished their members.
        size_t extracted = 0;
        for (const auto& member : sizes_) {
            if (Contains(run.out, "extracted       " + member.first + "\n")) ++extracted;
        }
        EXPECT_GE(extracted, sizes_.size() - 2) << run.out;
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

// A run on a terminal whose member lines (standard output) go to a file, so that the
// questions and the lines can be compared apart: what one process interleaves, workers print
// after every question was asked.
struct AskedRun {
    TerminalResult terminal;
    std::string lines;
    Details tree;
};

class WorkerQuestionsTest : public WorkersTest {
protected:
    // Members in three folders, in a known directory order.
    std::string FolderArchive(const std::string& name, const std::vector<std::string>& members,
                              const std::map<std::string, std::string>& passwords = {}) {
        zipex_test::ArchiveBuilder builder;
        int size = 0;
        for (const std::string& member : members) {
            zipex_test::MemberSpec spec;
            spec.name = member;
            spec.data = zipex_test::bytesOf(std::string(5000 + 7919 * (size++ % 9), 'x') +
                                            "archive's " + member + "\n");
            spec.method = 8;
            const auto password = passwords.find(member);
            if (password != passwords.end()) spec.password = password->second;
            builder.add(spec);
        }
        const std::string archive = Dir(name);
        zipex_test::writeArchive(archive, builder.build());
        return archive;
    }

    AskedRun RunAsked(const std::string& label, const std::string& threads,
                      const std::vector<std::string>& words,
                      const std::map<std::string, std::string>& existing,
                      const std::vector<TerminalStep>& steps, bool linesToFile = true) {
        const fs::path cwd = Dir(label + "-" + threads);
        fs::create_directories(cwd / "out");
        for (const auto& file : existing) {
            fs::create_directories((cwd / "out" / file.first).parent_path());
            WriteFile(cwd / "out" / file.first, file.second);
            fs::last_write_time(cwd / "out" / file.first, fs::file_time_type{});
        }
        std::vector<std::string> args = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >lines.txt",
                                         ToolPath, "--threads", threads, "-d", "out"};
        if (!linesToFile) args.erase(args.begin(), args.begin() + 3);
        args.insert(args.end(), words.begin(), words.end());
        AskedRun run;
        run.terminal = RunOnTerminal(args, cwd.string(), steps);
        if (linesToFile) run.lines = ReadFile(cwd / "lines.txt");
        run.tree = ReadDetails(cwd / "out");
        return run;
    }
};

// Every replace question is asked before the workers start, in directory order, with the
// answers one process takes: yes, no, a new name (itself taken, so asked about again), and
// All for the rest. The files, the member lines and the status are those of one process.
TEST_F(WorkerQuestionsTest, ReplaceQuestionsAreAskedAheadInDirectoryOrder) {
    const std::vector<std::string> members = {
        "a/m0.txt", "a/m1.txt", "b/m2.txt", "b/m3.txt", "c/m4.txt", "a/m5.txt",
        "b/m6.txt", "c/m7.txt", "c/m8.txt", "a/m9.txt", "b/m10.txt", "c/m11.txt"};
    const std::string archive = FolderArchive("asked.zip", members);
    const std::map<std::string, std::string> existing = {
        {"b/m2.txt", "user's m2\n"}, {"a/m5.txt", "user's m5\n"}, {"c/m7.txt", "user's m7\n"},
        {"taken/m7.txt", "user's taken\n"}, {"a/m9.txt", "user's m9\n"},
        {"c/m11.txt", "user's m11\n"}};
    const std::string ask = "? [y]es, [n]o, [A]ll, [N]one, [r]ename: ";
    const std::vector<TerminalStep> steps = {
        {"replace out/b/m2.txt" + ask, "y\n"},
        {"replace out/a/m5.txt" + ask, "n\n"},
        {"replace out/c/m7.txt" + ask, "r\n"},
        {"new name: ", "taken/m7.txt\n"},
        {"replace out/taken/m7.txt" + ask, "r\n"},
        {"new name: ", "free/m7.txt\n"},
        {"replace out/a/m9.txt" + ask, "A\n"}};
    const AskedRun one = RunAsked("replace", "1", {archive}, existing, steps);
    const AskedRun four = RunAsked("replace", "4", {archive}, existing, steps);
    for (const AskedRun* run : {&one, &four}) {
        ASSERT_TRUE(run->terminal.stepsDone) << run->terminal.output;
        EXPECT_EQ(run->terminal.status, 0) << run->terminal.output << run->lines;
        EXPECT_FALSE(Contains(run->terminal.output, "m11.txt" + ask)) << run->terminal.output;
    }
    EXPECT_EQ(four.lines, one.lines);
    EXPECT_TRUE(four.tree == one.tree) << Differences(four.tree, one.tree);
    EXPECT_EQ(four.tree.at("a/m5.txt").content, "user's m5\n");
    EXPECT_EQ(four.tree.at("taken/m7.txt").content, "user's taken\n");
    EXPECT_TRUE(Contains(four.tree.at("free/m7.txt").content, "archive's c/m7.txt"));
    EXPECT_TRUE(Contains(four.tree.at("c/m11.txt").content, "archive's c/m11.txt"));
    // On one terminal: the first member's line comes after the last question.
    const AskedRun shown = RunAsked("replace-shown", "4", {archive}, existing, steps, false);
    ASSERT_TRUE(shown.terminal.stepsDone) << shown.terminal.output;
    const size_t firstLine = shown.terminal.output.find("extracted       a/m0.txt");
    ASSERT_NE(firstLine, std::string::npos) << shown.terminal.output;
    EXPECT_LT(shown.terminal.output.rfind(ask), firstLine) << shown.terminal.output;
    EXPECT_TRUE(shown.tree == one.tree) << Differences(shown.tree, one.tree);
}

// Every password question is asked before the workers start, in directory order, as one
// process asks on meeting each member whose password differs from the last one given; the
// files, lines and status are the same.
TEST_F(WorkerQuestionsTest, PasswordsAskedAheadAsOneProcessAsks) {
    const std::vector<std::string> members = {"a/m0.txt", "a/m1.txt", "b/m2.txt", "b/m3.txt",
                                              "c/m4.txt", "a/m5.txt", "b/m6.txt", "c/m7.txt"};
    const std::map<std::string, std::string> passwords = {
        {"a/m1.txt", "first"}, {"b/m2.txt", "first"}, {"b/m3.txt", "second"},
        {"a/m5.txt", "first"}, {"b/m6.txt", "second"}};
    const std::string archive = FolderArchive("two-passwords.zip", members, passwords);
    const std::vector<TerminalStep> steps = {{"] a/m1.txt password: ", "first\n"},
                                             {"] b/m3.txt password: ", "second\n"},
                                             {"] a/m5.txt password: ", "first\n"},
                                             {"] b/m6.txt password: ", "second\n"}};
    const AskedRun one = RunAsked("passwords", "1", {archive}, {}, steps);
    const AskedRun four = RunAsked("passwords", "4", {archive}, {}, steps);
    for (const AskedRun* run : {&one, &four}) {
        ASSERT_TRUE(run->terminal.stepsDone) << run->terminal.output;
        EXPECT_EQ(run->terminal.status, 0) << run->terminal.output << run->lines;
        EXPECT_FALSE(Contains(run->terminal.output, "first")) << run->terminal.output;
        EXPECT_FALSE(Contains(run->terminal.output, "reenter")) << run->terminal.output;
    }
    EXPECT_EQ(four.lines, one.lines);
    EXPECT_TRUE(four.tree == one.tree) << Differences(four.tree, one.tree);
    EXPECT_EQ(four.tree.size(), members.size() + 3);  // the three folders
    for (const std::string& member : members) {
        EXPECT_TRUE(Contains(four.tree.at(member).content, "archive's " + member)) << member;
    }
}

// Answers that end the asking: three wrong passwords for the first encrypted member leave it
// unextracted and the next one asked about on its own; no password at all; Ctrl-C at the
// password asked ahead stops the run with result 17 before any member is written, echo back
// on.
TEST_F(WorkerQuestionsTest, WrongAnswersAndCtrlCAhead) {
    const std::vector<std::string> members = {"a/m0.txt", "a/m1.txt", "b/m2.txt", "c/m3.txt"};
    const std::map<std::string, std::string> passwords = {{"a/m1.txt", "first"},
                                                          {"c/m3.txt", "first"}};
    const std::string archive = FolderArchive("wrong.zip", members, passwords);
    const AskedRun wrong = RunAsked(
        "wrong", "4", {archive}, {},
        {{"] a/m1.txt password: ", "no\n"}, {"reenter: ", "no\n"}, {"reenter: ", "no\n"},
         {"] c/m3.txt password: ", "first\n"}});
    ASSERT_TRUE(wrong.terminal.stepsDone) << wrong.terminal.output;
    EXPECT_EQ(wrong.terminal.status, 18) << wrong.lines;
    EXPECT_TRUE(Contains(wrong.lines, "a/m1.txt  (the password does not fit)")) << wrong.lines;
    EXPECT_EQ(wrong.tree.count("a/m1.txt"), 0u);
    EXPECT_TRUE(Contains(wrong.tree.at("c/m3.txt").content, "archive's c/m3.txt"));
    EXPECT_LT(wrong.lines.find("a/m1.txt"), wrong.lines.find("b/m2.txt")) << wrong.lines;
    EXPECT_LT(wrong.lines.find("b/m2.txt"), wrong.lines.find("c/m3.txt")) << wrong.lines;

    // The password is asked first; once it is declined (the end of the input), no encrypted
    // member is asked about again, nor is its file in the way, as with one process.
    const std::map<std::string, std::string> existing = {{"b/m2.txt", "user's m2\n"},
                                                         {"c/m3.txt", "user's m3\n"}};
    const std::vector<TerminalStep> declining = {
        {"] a/m1.txt password: ", "\x04"},
        {"replace out/b/m2.txt? [y]es, [n]o, [A]ll, [N]one, [r]ename: ", "n\n"}};
    const AskedRun declinedByOne = RunAsked("declined", "1", {archive}, existing, declining);
    const AskedRun declined = RunAsked("declined", "4", {archive}, existing, declining);
    for (const AskedRun* run : {&declinedByOne, &declined}) {
        ASSERT_TRUE(run->terminal.stepsDone) << run->terminal.output;
        EXPECT_FALSE(Contains(run->terminal.output, "m3.txt?")) << run->terminal.output;
        EXPECT_FALSE(Contains(run->terminal.output, "m3.txt password")) << run->terminal.output;
    }
    EXPECT_EQ(declined.terminal.status, declinedByOne.terminal.status);
    EXPECT_EQ(declined.lines, declinedByOne.lines);
    EXPECT_TRUE(declined.tree == declinedByOne.tree)
        << Differences(declined.tree, declinedByOne.tree);
    EXPECT_EQ(declined.tree.at("c/m3.txt").content, "user's m3\n");

    const AskedRun stopped =
        RunAsked("ctrl-c", "4", {archive}, {}, {{"] a/m1.txt password: ", "\x03"}});
    ASSERT_TRUE(stopped.terminal.stepsDone) << stopped.terminal.output;
    EXPECT_EQ(stopped.terminal.status, ZrAborted) << stopped.lines;
    EXPECT_TRUE(stopped.terminal.echoAtEnd);
    EXPECT_TRUE(stopped.tree.empty()) << Differences(stopped.tree, {});
}

// Four members with the passwords a, b, a, b, the last one's data damaged behind a password
// that fits (its authentication code, or its stored CRC-32 but for the byte the traditional
// check compares): the questions are those one process asks, with the password held tried
// first on every member and up to three tries each, and so are the files, lines and status,
// whatever the number of workers.
struct PasswordRound {
    const char* label;
    std::vector<TerminalStep> steps;
    int status;
    std::vector<std::string> extracted;
    std::vector<std::string> wrong;    // "the password does not fit"
    std::vector<std::string> badData;  // the password fits, the data do not
};

class WorkerPasswordsTest : public WorkerQuestionsTest {
protected:
    static std::string Name(int i) { return "m" + std::to_string(i + 1) + ".txt"; }

    std::string PasswordArchive(bool aes) {
        const char* const passwords[] = {"a", "b", "a", "b"};
        zipex_test::ArchiveBuilder builder;
        for (int i = 0; i < 4; ++i) {
            const std::string text = std::string(3000 + 5000 * i, 'x') + "archive's " + Name(i);
            const std::vector<uint8_t> data(text.begin(), text.end());
            zipex_test::MemberSpec member;
            if (aes) {
                zipex_test::AesMemberSpec spec;
                spec.name = Name(i);
                spec.data = data;
                spec.method = 8;
                spec.password = passwords[i];
                spec.saltSeed = static_cast<uint8_t>(i);
                member = zipex_test::WinZipAesMember(spec);
                if (i == 3) member.rawCompressed->back() ^= 0x40;
            } else {
                member.name = Name(i);
                member.data = data;
                member.method = 8;
                member.password = passwords[i];
                member.encryptionSeed = static_cast<uint32_t>(i + 1);
                if (i == 3) member.crc = zipex_test::crc32Of(data) ^ 1;
            }
            builder.add(member);
        }
        const std::string archive = Dir(aes ? "aes-abab.zip" : "traditional-abab.zip");
        zipex_test::writeArchive(archive, builder.build());
        return archive;
    }
};

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST_F(WorkerPasswordsTest, EveryQuestionAsOneProcessAsksIt) {
    const std::string again = "reenter: ";
    auto ask = [](int i, const std::string& answer) {
        return TerminalStep{"] " + Name(i) + " password: ", answer};
    };
    const std::string endOfInput = "\x04";
    const PasswordRound rounds[] = {
        // The input ends at the third member's question: no more questions, and the password
        // held is gone.
        {"input-ends", {ask(0, "a\n"), ask(1, "b\n"), ask(2, endOfInput)}, 18,
         {Name(0), Name(1)}, {Name(2), Name(3)}, {}},
        {"all-answered", {ask(0, "a\n"), ask(1, "b\n"), ask(2, "a\n"), ask(3, "b\n")}, 6,
         {Name(0), Name(1), Name(2)}, {}, {Name(3)}},
        // Empty answers are passwords that do not fit: three of them use up the second
        // member's tries, and the next member is asked about as the empty one held fails.
        {"empty-answers",
         {ask(0, "a\n"), ask(1, "\n"), {again, "\n"}, {again, "\n"}, ask(2, "a\n"),
          ask(3, endOfInput)},
         18, {Name(0), Name(2)}, {Name(1), Name(3)}, {}},
    };
    for (const bool aes : {true, false}) {
        const std::string archive = PasswordArchive(aes);
        for (const PasswordRound& round : rounds) {
            const std::string label = std::string(aes ? "aes-" : "traditional-") + round.label;
            SCOPED_TRACE(label);
            const AskedRun one = RunAsked(label, "1", {archive}, {}, round.steps);
            const AskedRun eight = RunAsked(label, "8", {archive}, {}, round.steps);
            for (const AskedRun* run : {&one, &eight}) {
                ASSERT_TRUE(run->terminal.stepsDone) << run->terminal.output;
                EXPECT_EQ(run->terminal.status, round.status) << run->lines;
                // Only the questions of the steps.
                EXPECT_EQ(Count(run->terminal.output, " password: ") +
                              Count(run->terminal.output, again),
                          round.steps.size())
                    << run->terminal.output;
                EXPECT_EQ(run->tree.size(), round.extracted.size()) << run->lines;
                for (const std::string& name : round.extracted) {
                    EXPECT_TRUE(run->tree.count(name) == 1 &&
                                Contains(run->tree.at(name).content, "archive's " + name))
                        << name;
                    EXPECT_TRUE(Contains(run->lines, "extracted       " + name)) << run->lines;
                }
                for (const std::string& name : round.wrong) {
                    EXPECT_TRUE(Contains(run->lines, name + "  (the password does not fit)"))
                        << run->lines;
                }
                for (const std::string& name : round.badData) {
                    EXPECT_TRUE(Contains(run->lines, name + "  (")) << run->lines;
                    EXPECT_FALSE(Contains(run->lines, name + "  (the password")) << run->lines;
                }
            }
            EXPECT_EQ(eight.lines, one.lines);
            EXPECT_TRUE(eight.tree == one.tree) << Differences(eight.tree, one.tree);
        }
    }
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
