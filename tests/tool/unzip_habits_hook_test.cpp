// The tool's hooks for unzip's habits (tool/query.h): hidden members written, read-only files
// replaced by good members only, a password buffer of the tool's own for passwords of any
// length, volume labels as no problem. Each is tested against the library's behaviour without
// it, on the real file system calls (under Wine for Windows).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include "tool/query.h"
#include "tool_run.h"

using namespace zipex_test;

namespace {

MemberSpec WithAttributes(MemberSpec m, uint32_t attributes) {
    m.externalAttributes = attributes;
    return m;
}

// Every flag set in SetUp is taken back, so that the other hook tests of this program see the
// library's loop.
class UnzipHabits : public ::testing::Test {
protected:
    void TearDown() override {
        ToolSetOptions(TestSession(), ToolOptions());
        ToolSetPasswordRetryPrompt(TestSession(), nullptr, nullptr);
    }
};

// The library's case of ExistingFilesAreReplacedUnlessReadOnlyOrTheMemberIsHidden with both
// flags: the hidden member and the read-only file's member are written, a bad member over a
// read-only file leaves it as it was, read-only, and nothing is left beside it.
TEST_F(UnzipHabits, HiddenMembersAndReadOnlyFilesWithTheFlags) {
    ChangeTestOptions([&](ToolOptions& o) { o.extractHidden = true; });
    ChangeTestOptions([&](ToolOptions& o) { o.replaceReadOnly = true; });
    Workspace ws;
    writeFile(joinPath(ws.out, "locked.txt"), std::string("keep me"));
    writeFile(joinPath(ws.out, "locked-bad.txt"), std::string("keep me too"));
    writeFile(joinPath(ws.out, "hidden.txt"), std::string("leave me"));
    setReadOnly(joinPath(ws.out, "locked.txt"), true);
    setReadOnly(joinPath(ws.out, "locked-bad.txt"), true);
    MemberSpec bad = Stored("locked-bad.txt", "broken");
    bad.crc = 0x12345678;
    ArchiveBuilder b;
    b.add(Stored("locked.txt", "overwritten"))
        .add(bad)
        .add(WithAttributes(Stored("hidden.txt", "replaced"), kDosHidden))
        .add(WithAttributes(Stored("new-hidden.txt", "new"), kDosHidden));
    ws.write(b);
    EXPECT_EQ(ws.extract(), ZR_BAD_DATA);
    EXPECT_EQ(ws.recorder.reports, Concat({Done(11), BadData(6), Done(8), Done(3)}));
    EXPECT_EQ(readTextFile(joinPath(ws.out, "locked.txt")), "overwritten");
    EXPECT_EQ(readTextFile(joinPath(ws.out, "locked-bad.txt")), "keep me too");
    EXPECT_TRUE(isReadOnly(joinPath(ws.out, "locked-bad.txt")));
    EXPECT_EQ(readTextFile(joinPath(ws.out, "hidden.txt")), "replaced");
    EXPECT_EQ(readTextFile(joinPath(ws.out, "new-hidden.txt")), "new");
    EXPECT_EQ(listFiles(ws.out), (std::vector<std::string>{"hidden.txt", "locked-bad.txt",
                                                           "locked.txt", "new-hidden.txt"}));
    setReadOnly(joinPath(ws.out, "locked-bad.txt"), false);
}

// The password buffer: a password far past the library's 21 characters fits, every byte of
// it counts (one byte less does not), one longer than the buffer is too long, and the buffer
// is wiped after the run.
TEST_F(UnzipHabits, PasswordBufferHoldsPasswordsOfItsLength) {
    const std::string password(500, 'k');
    std::vector<char> buffer(password.size() + 1, 'x');
    ChangeTestOptions([&](ToolOptions& o) {
        o.passwordBuffer = buffer.data();
        o.passwordSize = buffer.size();
    });
    Workspace ws;
    ArchiveBuilder b;
    b.add(Encrypted(Stored("secret.txt", "the secret"), password));
    ws.write(b);

    EXPECT_EQ(ws.extract(ZIPEX_KEEP_FOLDERS, password.c_str()), ZR_OK);
    EXPECT_EQ(readTextFile(joinPath(ws.out, "secret.txt")), "the secret");
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](char c) { return c == '\0'; }));

    const std::string shorter = password.substr(1);
    EXPECT_EQ(ws.extract(ZIPEX_KEEP_FOLDERS, shorter.c_str()), ZR_BAD_PASSWORD);
    const std::string longer = password + "k";
    EXPECT_EQ(ws.extract(ZIPEX_KEEP_FOLDERS, longer.c_str()), ZR_SKIPPED);
    EXPECT_EQ(ws.recorder.reports, Event(ZN_SKIPPED));

    // Without the buffer the library's rule holds again.
    ChangeTestOptions([&](ToolOptions& o) {
        o.passwordBuffer = nullptr;
        o.passwordSize = 0;
    });
    EXPECT_EQ(ws.extract(ZIPEX_KEEP_FOLDERS, password.c_str()), ZR_SKIPPED);
}

std::string typedPassword;
int promptCalls = 0;

bool TypeLongPassword(void* /*self*/, const char* /*member*/, int attempt, char* buffer,
                      size_t size) {
    ++promptCalls;
    const std::string answer = attempt == 1 ? "wrong" : typedPassword;
    if (answer.size() + 1 > size) return false;
    std::memcpy(buffer, answer.c_str(), answer.size() + 1);
    return true;
}

// The retry prompt types into the tool's buffer, and a long password it types serves the
// next member without asking.
TEST_F(UnzipHabits, RetryPromptTypesLongPasswordsIntoTheBuffer) {
    typedPassword = std::string(3000, 'q');
    promptCalls = 0;
    std::vector<char> buffer(4097);
    ChangeTestOptions([&](ToolOptions& o) {
        o.passwordBuffer = buffer.data();
        o.passwordSize = buffer.size();
    });
    ToolSetPasswordRetryPrompt(TestSession(), TypeLongPassword, nullptr);
    Workspace ws;
    ArchiveBuilder b;
    b.add(Encrypted(Stored("one.txt", "one"), typedPassword))
        .add(Encrypted(Stored("two.txt", "two"), typedPassword));
    ws.write(b);
    EXPECT_EQ(ws.extract(), ZR_OK);
    EXPECT_EQ(promptCalls, 2);
    EXPECT_EQ(readTextFile(joinPath(ws.out, "one.txt")), "one");
    EXPECT_EQ(readTextFile(joinPath(ws.out, "two.txt")), "two");
}

// A volume label is skipped either way; with the flag it does not make the result.
TEST_F(UnzipHabits, VolumeLabelIsNoProblemWithTheFlag) {
    Workspace ws;
    ArchiveBuilder b;
    b.add(WithAttributes(Stored("LABEL", ""), kDosVolumeLabel)).add(Stored("a.txt", "a"));
    ws.write(b);
    EXPECT_EQ(ws.extract(), ZR_SKIPPED);
    ChangeTestOptions([&](ToolOptions& o) { o.volumeLabelsAreNoProblem = true; });
    EXPECT_EQ(ws.extract(), ZR_OK);
    EXPECT_EQ(ws.recorder.reports, Concat({Event(ZN_SKIPPED), Done(1)}));
    EXPECT_EQ(listFiles(ws.out), std::vector<std::string>{"a.txt"});
}

}  // namespace
