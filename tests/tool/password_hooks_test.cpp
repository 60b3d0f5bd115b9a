// The password hooks of a tool that asks its questions ahead of its workers (tool/query.h):
// runs that only check passwords, with the retry prompt asked as in any run and nothing made,
// and the password settled for each member, checked alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "tool/query.h"
#include "tool_run.h"

using namespace zipex_test;

namespace {

// Per member in directory order: its outcome as the member-order query is told, and the
// password the loop held then.
std::vector<std::pair<ZipStatus, std::string>> settled;
std::vector<std::string> questions;  // member and attempt of every prompt
std::vector<std::string> answers;    // given in order; past the last the prompt declines

bool InOrderRecording(void* /*self*/, int64_t previous, ZipStatus previousOutcome, uint32_t* next) {
    if (previous >= 0) settled.emplace_back(previousOutcome, ToolPasswordHeld(TestSession()));
    *next = static_cast<uint32_t>(previous + 1);
    return true;  // past the last member the loop ends by itself
}

bool Answer(void* /*self*/, const char* member, int attempt, char* buffer, size_t size) {
    questions.push_back(std::string(member) + " " + std::to_string(attempt));
    if (questions.size() > answers.size()) return false;
    snprintf(buffer, size, "%s", answers[questions.size() - 1].c_str());
    return true;
}

std::vector<const char*> planned;  // per member, for the member-password query
size_t plannedAt = 0;

const char* PlannedPassword(void* /*self*/) { return planned[plannedAt++]; }

class PasswordHooks : public ::testing::Test {
protected:
    void SetUp() override {
        settled.clear();
        questions.clear();
        ChangeTestOptions([&](ToolOptions& o) {
            o.passwordBuffer = buffer_.data();
            o.passwordSize = buffer_.size();
        });
        ToolSetPasswordRetryPrompt(TestSession(), Answer, nullptr);
    }
    void TearDown() override {
        ToolSetOptions(TestSession(), ToolOptions());
        ToolSetMemberPasswords(TestSession(), nullptr, nullptr);
        ToolSetMemberOrder(TestSession(), nullptr, nullptr);
        ToolSetPasswordRetryPrompt(TestSession(), nullptr, nullptr);
    }

    // plain.txt, a folder, then four members with the passwords a, b, b, c.
    static void WriteArchive(const Workspace& ws) {
        ArchiveBuilder b;
        b.add(Stored("plain.txt", "plain"))
            .add(Folder("folder/"))
            .add(Encrypted(Stored("folder/one.txt", "one"), "a"))
            .add(Encrypted(Stored("two.txt", "two"), "b"))
            .add(Encrypted(Stored("three.txt", "three"), "b"))
            .add(Encrypted(Stored("four.txt", "four"), "c"));
        ws.write(b);
    }

    std::vector<char> buffer_ = std::vector<char>(4097);
};

// The questions of a run, the password held carried from member to member and up to three
// tries each; a member whose check fails is reported, nothing else is, and nothing is made.
TEST_F(PasswordHooks, PasswordsOnlyAskWhatARunAsksAndMakeNothing) {
    Workspace ws;
    WriteArchive(ws);
    answers = {"a", "x", "b"};
    ChangeTestOptions([&](ToolOptions& o) { o.passwordsOnly = true; });
    ToolSetMemberOrder(TestSession(), InOrderRecording, nullptr);
    EXPECT_EQ(ws.extract(), ZR_BAD_PASSWORD);
    const std::vector<std::string> asked = {"folder\\one.txt 1", "two.txt 1", "two.txt 2",
                                            "four.txt 1"};
    EXPECT_EQ(questions, asked);
    const std::vector<std::pair<ZipStatus, std::string>> expected = {
        {ZS_OK, ""}, {ZS_OK, ""}, {ZS_OK, "a"}, {ZS_OK, "b"}, {ZS_OK, "b"},
        {ZS_BAD_PASSWORD, ""}};
    EXPECT_EQ(settled, expected);
    EXPECT_EQ(ws.recorder.reports, Event(ZN_BAD_PASSWORD));
    EXPECT_TRUE(listFiles(ws.out).empty());

    // The same run extracting asks the same questions.
    questions.clear();
    settled.clear();
    ChangeTestOptions([&](ToolOptions& o) { o.passwordsOnly = false; });
    EXPECT_EQ(ws.extract(), ZR_BAD_PASSWORD);
    EXPECT_EQ(questions, asked);
    EXPECT_EQ(readTextFile(joinPath(ws.out, "three.txt")), "three");
}

// Each member's password is checked alone: neither the run's password nor the prompt counts,
// and a member without one has no password.
TEST_F(PasswordHooks, MemberPasswordsAreCheckedAlone) {
    Workspace ws;
    WriteArchive(ws);
    answers = {"b", "b", "b"};
    planned = {"a", "b", "wrong", nullptr};
    plannedAt = 0;
    ToolSetMemberPasswords(TestSession(), PlannedPassword, nullptr);
    EXPECT_EQ(ws.extract(ZIPEX_KEEP_FOLDERS, "b"), ZR_BAD_PASSWORD);
    EXPECT_EQ(plannedAt, planned.size());
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(readTextFile(joinPath(ws.out, "folder/one.txt")), "one");
    EXPECT_EQ(readTextFile(joinPath(ws.out, "two.txt")), "two");
    EXPECT_FALSE(fileExists(joinPath(ws.out, "three.txt")));
    EXPECT_FALSE(fileExists(joinPath(ws.out, "four.txt")));
    EXPECT_EQ(ws.recorder.reports,
              Concat({Done(5), FolderDone(0), Done(3), Done(3), Event(ZN_BAD_PASSWORD),
                      Event(ZN_BAD_PASSWORD)}));
}

}  // namespace
