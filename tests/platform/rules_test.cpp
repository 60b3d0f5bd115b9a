// The rules the Linux file layer keeps by name: the archive guard by device and inode, links
// never followed, devices and other special files refused, read-only files refused unless the
// run replaces them (also for root, whom the system would let write), and a folder that
// another process made counts as made.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/dir.h"
#include "platform/failure.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/posix/beneath.h"
#include "platform_test_support.h"

namespace fs = std::filesystem;

namespace {

const std::string Digits = "0123456789";

std::string Contents(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(ReadFileBytes(path, &bytes)) << path;
    return bytes;
}

// Everything below a folder, links judged by themselves: a file by its content, a link by
// what it says, a folder by a slash, anything else by its kind.
std::map<std::string, std::string> Tree(const std::string& folder) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(SystemPath(folder))) {
        const std::string name = fs::relative(entry.path(), SystemPath(folder)).string();
        const fs::file_status status = entry.symlink_status();
        if (fs::is_symlink(status)) {
            tree[name] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (fs::is_directory(status)) {
            tree[name] = "/";
        } else if (fs::is_regular_file(status)) {
            std::string bytes;
            ReadFileBytes(entry.path().string(), &bytes);
            tree[name] = bytes;
        } else {
            tree[name] = "special";
        }
    }
    return tree;
}

bool StoppedOnLink() { return SystemFailureIsLinkOnTheWay(SystemFailureNow()); }

// How the run's destination is resolved: not selected at all (paths used as they stand), or
// beneath its descriptor by openat2 or by the walk.
enum class Resolution { None, Openat2, Walk };

std::string NameOf(Resolution resolution) {
    switch (resolution) {
    case Resolution::None: return "NoDestination";
    case Resolution::Openat2: return "Openat2";
    case Resolution::Walk: return "Walk";
    }
    return "";
}

std::string ResolutionName(const ::testing::TestParamInfo<Resolution>& info) {
    return NameOf(info.param);
}

void PrintTo(Resolution resolution, std::ostream* os) { *os << NameOf(resolution); }

// Selects destination as a run does, and forgets it at the end.
class SelectedDestination {
public:
    SelectedDestination(Resolution resolution, const std::string& destination) {
        if (resolution == Resolution::None) return;
        BeneathSelectWalk(resolution == Resolution::Walk);
        PathSelectDestination((destination + "\\").c_str(), PathSpellingStored);
    }
    ~SelectedDestination() {
        PathSelectDestination(nullptr, PathSpellingStored);
        BeneathSelectWalk(false);
    }
    SelectedDestination(const SelectedDestination&) = delete;
    SelectedDestination& operator=(const SelectedDestination&) = delete;
};

// ---------------------------------------------------------------------------------------------
// The archive guard

class ArchiveGuardTest : public ::testing::TestWithParam<Resolution> {};

// While the archive is open for reading, no spelling of its path writes over it, replaces it,
// renames it away or deletes it: not its own, not one through a linked folder above the
// destination, not one with "." parts, not a hard link of it. Once it is closed, each spelling
// reaches it.
TEST_P(ArchiveGuardTest, NoSpellingOfTheOpenArchiveChangesIt) {
    TempDir dir;
    const std::string real = dir.libraryPath("real");
    const std::string alias = dir.libraryPath("alias");
    const std::string archive = real + "\\dest\\x\\a.zip";
    fs::create_directories(SystemPath(real + "\\dest\\x"));
    ASSERT_EQ(symlink("real", SystemPath(alias).c_str()), 0);
    WriteFileBytes(archive, Digits);
    ASSERT_EQ(link(SystemPath(archive).c_str(), SystemPath(real + "\\dest\\hard.zip").c_str()), 0);
    const std::string other = real + "\\dest\\other.txt";
    const std::string destination = alias + "\\dest";
    const std::string spellings[] = {
        archive,
        destination + "\\x\\a.zip",
        destination + "\\.\\x\\.\\a.zip",
        destination + "\\hard.zip",
    };
    struct Operation {
        const char* what;
        std::function<bool(const std::string&)> refused;  // true when refused
    };
    const Operation operations[] = {
        {"FileCreate",
         [](const std::string& path) {
             FileHandle out = nullptr;
             const ZipStatus status = FileCreate(&out, path.c_str(), 0);
             FileClose(out);
             return status == ZS_OPEN_FAILED && out == FileNoHandle();
         }},
        {"FileCreateOutput",
         [](const std::string& path) {
             FileHandle out = nullptr;
             char created[MaxPathLength + 1];
             const ZipStatus status = FileCreateOutput(&out, path.c_str(), 0, true, created);
             FileClose(out);
             return status == ZS_OPEN_FAILED && out == FileNoHandle();
         }},
        {"FileCreateOutputOverReadOnly",
         [](const std::string& path) {
             FileHandle out = nullptr;
             char created[MaxPathLength + 1];
             const ZipStatus status = FileCreateOutputOverReadOnly(
                 &out, path.c_str(), 0, PathKindAt(path.c_str()), created);
             FileClose(out);
             return status == ZS_OPEN_FAILED && out == FileNoHandle();
         }},
        {"FileReplace onto it",
         [&](const std::string& path) {
             return FileReplace(other.c_str(), path.c_str()) == ZS_OPEN_FAILED;
         }},
        {"FileReplaceReadOnly onto it",
         [&](const std::string& path) {
             return FileReplaceReadOnly(other.c_str(), path.c_str()) == ZS_OPEN_FAILED;
         }},
        {"FileReplace of it elsewhere",
         [&](const std::string& path) {
             return FileReplace(path.c_str(), (real + "\\dest\\moved.zip").c_str()) ==
                    ZS_OPEN_FAILED;
         }},
        {"FileDelete",
         [](const std::string& path) { return FileDelete(path.c_str()) == ZS_DELETE_FAILED; }},
    };

    SelectedDestination selected(GetParam(), destination);
    HeldFile archiveFile;
    ASSERT_EQ(FileOpenRead(&archiveFile.handle, archive.c_str()), ZS_OK);
    for (const std::string& spelling : spellings) {
        for (const Operation& operation : operations) {
            SCOPED_TRACE(std::string(operation.what) + " of " + spelling);
            WriteFileBytes(other, "new");
            EXPECT_TRUE(operation.refused(spelling));
            EXPECT_EQ(SystemFailureNow().kind, SystemFailureKind::InUse);
            EXPECT_EQ(Contents(archive), Digits);
            EXPECT_EQ(Contents(real + "\\dest\\hard.zip"), Digits);
            EXPECT_EQ(Contents(other), "new");
            EXPECT_EQ(AttributesAt(real + "\\dest\\moved.zip"), NoAttributes);
            // And the archive is still read as it was.
            char bytes[10] = {};
            ASSERT_EQ(FileSeek(archiveFile.handle, 0, FILE_ORIGIN_BEGIN, nullptr), ZS_OK);
            EXPECT_EQ(FileRead(archiveFile.handle, bytes, 10, nullptr), ZS_OK);
            EXPECT_EQ(std::string(bytes, 10), Digits);
        }
    }
    FileClose(archiveFile.handle);
    archiveFile.handle = FileNoHandle();

    // Every spelling named the archive: once it is closed, each one empties it.
    for (const std::string& spelling : spellings) {
        SCOPED_TRACE(spelling);
        WriteFileBytes(archive, Digits);
        HeldFile output;
        EXPECT_EQ(FileCreate(&output.handle, spelling.c_str(), 0), ZS_OK);
        FileClose(output.handle);
        output.handle = FileNoHandle();
        EXPECT_EQ(Contents(archive), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Resolution, ArchiveGuardTest,
                         ::testing::Values(Resolution::None, Resolution::Openat2,
                                           Resolution::Walk),
                         ResolutionName);

// ---------------------------------------------------------------------------------------------
// Links never followed

class LinkRuleTest : public ::testing::TestWithParam<Resolution> {};


// A symbolic link below the destination, at the name or on the way, is never gone through:
// nothing is created, written, replaced or deleted where it leads. A link at the name is a link
// (one to /dev/null too); deleting or replacing that name deletes or replaces the link itself.
TEST_P(LinkRuleTest, NoCallGoesThroughALink) {
    struct Layout {
        const char* what;
        const char* link;    // below the destination
        const char* target;  // what it says; "@" stands for the outside folder
        const char* path;    // the name the calls are given, below the destination
        PathKind kind;       // PathKindAt of path
    };
    const Layout layouts[] = {
        {"a link to a file", "name", "@/target.txt", "name", PathKind::Link},
        {"a dangling link", "name", "@/new.txt", "name", PathKind::Link},
        {"a link to a folder", "name", "@", "name", PathKind::FolderLink},
        {"a link to a device", "name", "/dev/null", "name", PathKind::Link},
        {"a linked folder on the way", "via", "@", "via\\target.txt", PathKind::Nothing},
        {"a linked folder on the way to a new name", "via", "@", "via\\new.txt",
         PathKind::Nothing},
        {"a linked folder deeper on the way", "d\\via", "@", "d\\via\\target.txt",
         PathKind::Nothing},
    };
    enum class AtName { Refused, ActsOnTheLink };
    struct Operation {
        const char* what;
        std::function<bool(const std::string& path, const std::string& created)> refused;
        AtName atName;
    };
    const Operation operations[] = {
        {"FileCreate",
         [](const std::string& path, const std::string&) {
             FileHandle out = nullptr;
             const ZipStatus status = FileCreate(&out, path.c_str(), 0);
             FileClose(out);
             return status == ZS_OPEN_FAILED && out == FileNoHandle();
         },
         AtName::Refused},
        {"FileCreateOutput",
         [](const std::string& path, const std::string&) {
             FileHandle out = nullptr;
             char created[MaxPathLength + 1];
             const ZipStatus status = FileCreateOutput(&out, path.c_str(), 0, true, created);
             FileClose(out);
             return status == ZS_OPEN_FAILED && out == FileNoHandle();
         },
         AtName::Refused},
        {"FileCreateOutputOverReadOnly",
         [](const std::string& path, const std::string&) {
             FileHandle out = nullptr;
             char created[MaxPathLength + 1];
             const ZipStatus status = FileCreateOutputOverReadOnly(
                 &out, path.c_str(), 0, PathKindAt(path.c_str()), created);
             FileClose(out);
             return status == ZS_OPEN_FAILED && out == FileNoHandle();
         },
         AtName::Refused},
        {"DirCreate",
         [](const std::string& path, const std::string&) { return DirCreate(path.c_str()) == -1; },
         AtName::Refused},
        {"FileDelete",
         [](const std::string& path, const std::string&) {
             return FileDelete(path.c_str()) == ZS_DELETE_FAILED;
         },
         AtName::ActsOnTheLink},
        {"FileReplace",
         [](const std::string& path, const std::string& created) {
             return FileReplace(created.c_str(), path.c_str()) == ZS_OPEN_FAILED;
         },
         AtName::ActsOnTheLink},
        {"FileReplaceReadOnly",
         [](const std::string& path, const std::string& created) {
             return FileReplaceReadOnly(created.c_str(), path.c_str()) == ZS_OPEN_FAILED;
         },
         AtName::ActsOnTheLink},
    };
    for (const Layout& layout : layouts) {
        for (const Operation& operation : operations) {
            SCOPED_TRACE(std::string(operation.what) + " with " + layout.what);
            TempDir dir;
            const std::string out = dir.libraryPath("out");
            const std::string outside = dir.libraryPath("outside");
            fs::create_directories(SystemPath(out + "\\d"));
            fs::create_directories(SystemPath(outside));
            WriteFileBytes(outside + "\\target.txt", "outside");
            std::string target = layout.target;
            if (target[0] == '@') target = SystemPath(outside) + target.substr(1);
            const std::string link = out + "\\" + layout.link;
            ASSERT_EQ(symlink(target.c_str(), SystemPath(link).c_str()), 0);
            const std::string created = out + "\\created.tmp";
            WriteFileBytes(created, "created");
            const std::string path = out + "\\" + layout.path;
            const bool onTheWay = layout.kind == PathKind::Nothing;
            const auto outsideBefore = Tree(outside);

            SelectedDestination selected(GetParam(), out);
            EXPECT_EQ(PathKindAt(path.c_str()), layout.kind);
            const bool refused = operation.refused(path, created);
            const bool actsOnTheLink = !onTheWay && operation.atName == AtName::ActsOnTheLink;
            EXPECT_EQ(refused, !actsOnTheLink);
            if (onTheWay) {
                EXPECT_TRUE(StoppedOnLink());
            }
            EXPECT_EQ(Tree(outside), outsideBefore);
            struct stat device;
            ASSERT_EQ(lstat("/dev/null", &device), 0);
            EXPECT_TRUE(S_ISCHR(device.st_mode));
            if (!actsOnTheLink) {
                EXPECT_EQ(zipex_test::linkTarget(SystemPath(link)), target);
                EXPECT_EQ(Contents(created), "created");
            } else if (std::string(operation.what) == "FileDelete") {
                EXPECT_EQ(AttributesAt(path), NoAttributes);
            } else {
                // The name now holds the file that replaced the link.
                EXPECT_TRUE(S_ISREG(AttributesAt(path)));
                EXPECT_EQ(Contents(path), "created");
                EXPECT_EQ(AttributesAt(created), NoAttributes);
            }
        }
    }
}

// A folder chain whose way holds a link is not made, not even in part beyond it.
TEST_P(LinkRuleTest, FolderChainsStopAtALinkOnTheWay) {
    TempDir dir;
    const std::string out = dir.libraryPath("out");
    const std::string outside = dir.libraryPath("outside");
    fs::create_directories(SystemPath(out));
    fs::create_directories(SystemPath(outside));
    ASSERT_EQ(symlink(SystemPath(outside).c_str(), SystemPath(out + "\\via").c_str()), 0);
    SelectedDestination selected(GetParam(), out);
    EXPECT_EQ(DirCreatePath((out + "\\via\\a\\b").c_str()), 0);
    EXPECT_TRUE(SystemFailureIsLinkOnTheWay(DirLastCreateFailure()));
    EXPECT_EQ(DirCreatePath((out + "\\via\\a").c_str()), 0);
    EXPECT_TRUE(fs::is_empty(SystemPath(outside)));
    EXPECT_EQ(zipex_test::linkTarget(SystemPath(out + "\\via")), SystemPath(outside));
}

// Outside a run, a link on the way is the caller's business; below its destination, it is never
// gone through.
INSTANTIATE_TEST_SUITE_P(Resolution, LinkRuleTest,
                         ::testing::Values(Resolution::Openat2, Resolution::Walk),
                         ResolutionName);

// ---------------------------------------------------------------------------------------------
// Devices and other special files

// A socket bound to path and let go: its name stays in the folder.
bool MakeSocket(const std::string& path) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::strcpy(address.sun_path, path.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return bound;
}

// What lies at a name that is neither file, folder nor link is a device to the layer: nothing
// opens it, for reading or writing, and no call waits for a named pipe's other end (each row's
// calls must end within seconds; a watchdog gives the pipe a writer if they do not).
TEST(DeviceRuleTest, SpecialFilesAreRefusedWithoutBlocking) {
    struct Case {
        const char* what;
        std::function<bool(const std::string&)> make;  // null: path is the device itself
        bool (*isKind)(mode_t);
    };
    const Case cases[] = {
        {"a named pipe", [](const std::string& path) { return mkfifo(path.c_str(), 0666) == 0; },
         [](mode_t mode) { return S_ISFIFO(mode); }},
        {"a socket", MakeSocket, [](mode_t mode) { return S_ISSOCK(mode); }},
        {"a device", nullptr, [](mode_t mode) { return S_ISCHR(mode); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string out = dir.libraryPath("out");
        fs::create_directories(SystemPath(out));
        const std::string path = c.make ? out + "\\member" : std::string("/dev/null");
        if (c.make) {
            ASSERT_TRUE(c.make(SystemPath(path)));
        }
        SelectedDestination selected(Resolution::Openat2, out);

        struct Outcome {
            PathKind kind;
            ZipStatus read, create, output, outputOverReadOnly;
        };
        auto calls = std::async(std::launch::async, [&path] {
            Outcome outcome{};
            outcome.kind = PathKindAt(path.c_str());
            FileHandle handle = nullptr;
            outcome.read = FileOpenRead(&handle, path.c_str());
            FileClose(handle);
            outcome.create = FileCreate(&handle, path.c_str(), 0);
            FileClose(handle);
            char created[MaxPathLength + 1];
            outcome.output = FileCreateOutput(&handle, path.c_str(), 0, true, created);
            FileClose(handle);
            outcome.outputOverReadOnly = FileCreateOutputOverReadOnly(
                &handle, path.c_str(), 0, PathKindAt(path.c_str()), created);
            FileClose(handle);
            return outcome;
        });
        if (calls.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "a call waited for the other end";
            const int writer = open(SystemPath(path).c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) close(writer);
        }
        const Outcome outcome = calls.get();
        EXPECT_EQ(outcome.kind, PathKind::Device);
        EXPECT_EQ(outcome.read, ZS_OPEN_FAILED);
        EXPECT_EQ(outcome.create, ZS_OPEN_FAILED);
        EXPECT_EQ(outcome.output, ZS_OPEN_FAILED);
        EXPECT_EQ(outcome.outputOverReadOnly, ZS_OPEN_FAILED);
        // Still what it was, and nothing was made beside it.
        EXPECT_TRUE(c.isKind(static_cast<mode_t>(AttributesAt(path))));
        if (c.make) {
            EXPECT_EQ(Tree(out).size(), 1u);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Read-only files (the tests run as root in CI, whom the system lets write them)

TEST(ReadOnlyRuleTest, RefusedUnlessTheRunReplacesThem) {
    TempDir dir;
    const std::string path = dir.libraryPath("locked.txt");
    WriteReadOnlyFile(path, "old");
    const uint32_t before = AttributesAt(path);
    char created[MaxPathLength + 1];
    FileHandle out = nullptr;
    EXPECT_EQ(FileCreate(&out, path.c_str(), 0), ZS_OPEN_FAILED);
    EXPECT_EQ(SystemFailureNow().kind, SystemFailureKind::Denied);
    EXPECT_EQ(FileCreateOutput(&out, path.c_str(), 0, true, created), ZS_OPEN_FAILED);
    EXPECT_EQ(FileCreateOutputOver(&out, path.c_str(), 0, true, PathKind::ReadOnlyFile, created),
              ZS_OPEN_FAILED);
    EXPECT_EQ(out, FileNoHandle());
    EXPECT_EQ(Contents(path), "old");
    EXPECT_EQ(AttributesAt(path), before);
    EXPECT_EQ(Tree(dir.path()).size(), 1u);

    // A run that replaces read-only files writes beside it, and only its own replace takes the
    // name: the plain one is refused, and a failed one leaves the file read-only.
    ASSERT_EQ(PathKindAt(path.c_str()), PathKind::ReadOnlyFile);
    HeldFile output;
    ASSERT_EQ(FileCreateOutputOverReadOnly(&output.handle, path.c_str(), 0x01,
                                           PathKind::ReadOnlyFile, created),
              ZS_OK);
    EXPECT_NE(std::string(created), path);
    ASSERT_EQ(FileWrite(output.handle, "new", 3, nullptr), ZS_OK);
    FileClose(output.handle);
    output.handle = FileNoHandle();
    EXPECT_EQ(Contents(path), "old");
    EXPECT_EQ(FileReplace(created, path.c_str()), ZS_OPEN_FAILED);
    EXPECT_EQ(Contents(path), "old");
    EXPECT_EQ(FileReplaceReadOnly(dir.libraryPath("missing.tmp").c_str(), path.c_str()),
              ZS_OPEN_FAILED);
    EXPECT_EQ(SystemFailureNow().kind, SystemFailureKind::Missing);
    EXPECT_EQ(AttributesAt(path), before);
    EXPECT_EQ(Contents(path), "old");
    ASSERT_EQ(FileReplaceReadOnly(created, path.c_str()), ZS_OK);
    EXPECT_EQ(Contents(path), "new");
    EXPECT_TRUE(IsReadOnly(path));  // the member was marked read-only
    EXPECT_EQ(AttributesAt(created), NoAttributes);

    // Deleting it takes its read-only mode away first.
    EXPECT_EQ(FileDelete(path.c_str()), ZS_OK);
    EXPECT_EQ(AttributesAt(path), NoAttributes);
}

// ---------------------------------------------------------------------------------------------
// Folders made by someone else

// Several processes make the same chains of folders at once, each beneath the destination as a
// run does: a folder that another one made between two tries is a folder, so every call
// succeeds. Each process exits with the number of its calls that failed.
TEST(FolderRuleTest, AFolderAnotherProcessMadeCountsAsMade) {
    constexpr int Processes = 6;
    constexpr int Chains = 60;
    TempDir dir;
    const std::string out = dir.libraryPath("out");
    fs::create_directories(SystemPath(out));
    auto chain = [&out](int i) { return out + "\\c" + std::to_string(i) + "\\a\\b\\c\\d\\e"; };
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < Processes; ++p) {
        const pid_t child = fork();
        EXPECT_GE(child, 0);
        if (child < 0) break;
        if (child == 0) {
            close(start[1]);
            char go = 0;
            const bool started = read(start[0], &go, 1) == 0;  // the parent's close is the start
            PathSelectDestination((out + "\\").c_str(), PathSpellingStored);
            int failed = 0;
            for (int i = 0; i < Chains && started; ++i) {
                PathNewWayBelowDestination();
                if (DirCreatePath(chain(i).c_str()) != 1) ++failed;
            }
            _exit(started ? failed : 255);
        }
        children.push_back(child);
    }
    close(start[0]);
    close(start[1]);
    EXPECT_EQ(children.size(), static_cast<size_t>(Processes));
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "calls that failed in process " << child;
    }
    for (int i = 0; i < Chains; ++i) EXPECT_TRUE(IsFolder(chain(i))) << chain(i);
}

}  // namespace
