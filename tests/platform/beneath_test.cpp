// Paths below the run's destination on Linux: resolved beneath a descriptor of it, never
// through a symbolic link on the way, by openat2 and by the walk alike.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/dir.h"
#include "platform/failure.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/posix/beneath.h"
#include "platform_test_support.h"

namespace fs = std::filesystem;

namespace {

// A destination "out" holding a folder d, and a folder "outside" beside it; the destination
// selected as a run selects it, and forgotten at the end.
class BeneathTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        BeneathSelectWalk(GetParam());
        fs::create_directories(SystemPath(out_ + "\\d"));
        fs::create_directories(SystemPath(outside_));
        PathSelectDestination((out_ + "\\").c_str(), PathSpellingStored);
    }
    void TearDown() override {
        PathSelectDestination(nullptr, PathSpellingStored);
        BeneathSelectWalk(false);
    }
    // d, already used, becomes a link to outside.
    void SwapForLink() {
        fs::rename(SystemPath(out_ + "\\d"), SystemPath(out_ + "\\d.real"));
        fs::create_directory_symlink(SystemPath(outside_), SystemPath(out_ + "\\d"));
    }
    static bool StoppedOnLink() { return SystemFailureIsLinkOnTheWay(SystemFailureNow()); }

    TempDir dir_;
    std::string out_ = dir_.libraryPath("out");
    std::string outside_ = dir_.libraryPath("outside");
};

// Within one member's way the folder reached first is held: a swap meanwhile moves it, with
// what is made in it, and nothing goes through the link; the next way meets the link.
TEST_P(BeneathTest, AHeldFolderIsTheOneReachedAndANewWayMeetsTheLink) {
    HeldFile first;
    ASSERT_EQ(FileCreate(&first.handle, (out_ + "\\d\\first.txt").c_str(), 0), ZS_OK);
    FileClose(first.handle);
    first.handle = FileNoHandle();
    SwapForLink();
    HeldFile second;
    ASSERT_EQ(FileCreate(&second.handle, (out_ + "\\d\\second.txt").c_str(), 0), ZS_OK);
    FileClose(second.handle);
    second.handle = FileNoHandle();
    EXPECT_TRUE(fs::is_regular_file(SystemPath(out_ + "\\d.real\\second.txt")));
    EXPECT_TRUE(fs::is_empty(SystemPath(outside_)));

    PathNewWayBelowDestination();
    HeldFile third;
    EXPECT_EQ(FileCreate(&third.handle, (out_ + "\\d\\third.txt").c_str(), 0), ZS_OPEN_FAILED);
    EXPECT_TRUE(StoppedOnLink());
    EXPECT_TRUE(fs::is_empty(SystemPath(outside_)));
}

TEST_P(BeneathTest, EveryCallThroughAFolderThatBecameALinkFails) {
    HeldFile before;
    ASSERT_EQ(FileCreate(&before.handle, (out_ + "\\d\\before.txt").c_str(), 0), ZS_OK);
    FileClose(before.handle);
    before.handle = FileNoHandle();
    SwapForLink();
    // The next member's way, as the loop starts each member.
    PathNewWayBelowDestination();

    HeldFile file;
    EXPECT_EQ(FileCreate(&file.handle, (out_ + "\\d\\z.txt").c_str(), 0), ZS_OPEN_FAILED);
    EXPECT_TRUE(StoppedOnLink());
    char created[MaxPathLength + 1];
    EXPECT_EQ(FileCreateOutput(&file.handle, (out_ + "\\d\\z.txt").c_str(), 0, true, created),
              ZS_OPEN_FAILED);
    EXPECT_TRUE(StoppedOnLink());
    EXPECT_EQ(PathKindAt((out_ + "\\d\\z.txt").c_str()), PathKind::Nothing);
    EXPECT_TRUE(StoppedOnLink());
    EXPECT_EQ(DirCreate((out_ + "\\d\\sub").c_str()), -1);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_TRUE(SystemFailureIsLinkOnTheWay(DirLastCreateFailure()));
    EXPECT_EQ(DirCreatePath((out_ + "\\d\\sub\\deeper").c_str()), 0);
    WriteFileBytes(SystemPath(outside_ + "\\kept.txt"), "outside");
    EXPECT_EQ(FileDelete((out_ + "\\d\\kept.txt").c_str()), ZS_DELETE_FAILED);
    EXPECT_TRUE(StoppedOnLink());
    EXPECT_EQ(FileReplace((out_ + "\\d.real\\before.txt").c_str(), (out_ + "\\d\\moved.txt").c_str()),
              ZS_OPEN_FAILED);
    EXPECT_TRUE(StoppedOnLink());

    // Outside holds only what the test put there; the real folder still has its file.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(SystemPath(outside_))) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"kept.txt"});
    EXPECT_TRUE(IsFile(out_ + "\\d.real\\before.txt"));
    // The link itself is seen for what it is: the last part of a path is not gone through.
    EXPECT_EQ(PathKindAt((out_ + "\\d").c_str()), PathKind::FolderLink);
}

TEST_P(BeneathTest, TheDestinationItselfMayBeALinkAndPathsOutsideAreUsedAsTheyStand) {
    PathSelectDestination(nullptr, PathSpellingStored);
    const std::string linked = dir_.libraryPath("linked");
    fs::create_directory_symlink(SystemPath(out_), SystemPath(linked));
    PathSelectDestination((linked + "\\").c_str(), PathSpellingStored);
    HeldFile file;
    EXPECT_EQ(FileCreate(&file.handle, (linked + "\\d\\a.txt").c_str(), 0), ZS_OK);
    EXPECT_TRUE(IsFile(out_ + "\\d\\a.txt"));
    // Not below the destination: a link on the way is the caller's business.
    const std::string via = dir_.libraryPath("via");
    fs::create_directory_symlink(SystemPath(outside_), SystemPath(via));
    HeldFile other;
    EXPECT_EQ(FileCreate(&other.handle, (via + "\\b.txt").c_str(), 0), ZS_OK);
    EXPECT_TRUE(IsFile(outside_ + "\\b.txt"));
}

TEST_P(BeneathTest, ADestinationChangedByItsHostIsOpenedAfresh) {
    HeldFile first;
    ASSERT_EQ(FileCreate(&first.handle, (out_ + "\\d\\a.txt").c_str(), 0), ZS_OK);
    FileClose(first.handle);
    first.handle = FileNoHandle();
    fs::rename(SystemPath(out_), SystemPath(out_ + ".old"));
    fs::create_directories(SystemPath(out_ + "\\d"));
    PathDestinationMayHaveChanged();
    HeldFile second;
    ASSERT_EQ(FileCreate(&second.handle, (out_ + "\\d\\b.txt").c_str(), 0), ZS_OK);
    EXPECT_TRUE(IsFile(out_ + "\\d\\b.txt"));
    EXPECT_FALSE(IsFile(out_ + ".old\\d\\b.txt"));
}

// The tool's own calls reach the same folders: a place below a link is refused with ELOOP.
TEST_P(BeneathTest, PlacesBelowALinkAreRefused) {
    BeneathRoot root;
    const std::string destination = SystemPath(out_);
    BeneathRootName(&root, destination.c_str());
    BeneathPlace place;
    ASSERT_TRUE(BeneathPlaceOf(&root, (destination + "/d/x").c_str(), &place));
    EXPECT_STREQ(place.name, "x");
    EXPECT_NE(place.folder, AT_FDCWD);
    BeneathPlaceRelease(&place);
    SwapForLink();
    // Still held, d is the folder it was, now d.real; let go, the way meets the link.
    ASSERT_TRUE(BeneathPlaceOf(&root, (destination + "/d/x").c_str(), &place));
    BeneathPlaceRelease(&place);
    BeneathRootForgetHeld(&root);
    EXPECT_FALSE(BeneathPlaceOf(&root, (destination + "/d/x").c_str(), &place));
    EXPECT_EQ(errno, ELOOP);
    EXPECT_FALSE(BeneathPlaceOf(&root, (destination + "/d.real/../../x").c_str(), &place));
    EXPECT_EQ(errno, EACCES);
    ASSERT_TRUE(BeneathPlaceOf(&root, (destination + "/d").c_str(), &place));
    EXPECT_STREQ(place.name, "d");
    BeneathPlaceRelease(&place);
    BeneathRootRefresh(&root);
}

INSTANTIATE_TEST_SUITE_P(Resolution, BeneathTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Walk" : "Openat2";
                         });

}  // namespace
