// The questions of a run by several workers, asked in the parent before any worker starts:
// the password of every encrypted member, checked by the engine itself (cli/password_plan.h),
// and the replace question for every file in the way.
#include "cli/worker_plan.h"

#include <cstring>
#include <map>

#include "api/zipex.h"
#include "base/sizes.h"
#include "cli/interrupt.h"
#include "cli/password_plan.h"
#include "cli/replace.h"
#include "tool/query.h"

namespace {

// ---- The members -----------------------------------------------------------------------------

void CollectMember(void* self, const ToolListedMember& member) {
    auto* plan = static_cast<std::vector<PlannedMember>*>(self);
    plan->push_back({member.size > member.compressedSize ? member.size : member.compressedSize,
                     member.size, (member.flags & 1) != 0, member.folder, member.name});
}

// ---- Existing files --------------------------------------------------------------------------

struct PlannedAnswer {
    ReplaceAnswer answer;
    std::string newName;  // for Rename
};

// Per member with a file in its way, the answers in the order the engine asks for them: a
// rename to a name that is taken too is followed by the answer about that name.
std::map<uint32_t, std::vector<PlannedAnswer>> replaceAnswers;

// The question about one path, and again about each new name that is taken, as the engine asks
// while a member's output path holds a file.
void AskAbout(uint32_t member, const char* destination, const char* path, const char* archive) {
    std::vector<PlannedAnswer>& answers = replaceAnswers[member];
    char newName[MaxPathLength + 1];
    char taken[MaxPathLength + 1];
    std::strcpy(taken, path);
    for (;;) {
        newName[0] = '\0';
        ReplaceAnswer answer = ReplaceDecide(nullptr, taken, newName, sizeof newName);
        newName[sizeof newName - 1] = '\0';
        if (answer == ReplaceAnswer::Rename && newName[0] == '\0') answer = ReplaceAnswer::Keep;
        answers.push_back({answer, answer == ReplaceAnswer::Rename ? newName : ""});
        if (answer != ReplaceAnswer::Rename) return;
        // A new name keeps its folders, and the engine makes them, whatever the run does with
        // the archive's folder names.
        std::string name = newName;
        for (char& c : name) {
            if (c == '/') c = '\\';
        }
        if (!ToolOutputIsTaken(destination, name.c_str(), true, archive, taken)) return;
    }
}

// What the replace questions ahead are asked for.
struct ReplaceContext {
    const std::vector<PlannedMember>* plan = nullptr;
    const char* destination = nullptr;
    bool keepFolders = false;
    const char* archive = nullptr;
};

ReplaceContext replaceContext;

void AskIfTaken(uint32_t member) {
    const ReplaceContext& c = replaceContext;
    char path[MaxPathLength + 1];
    if ((*c.plan)[member].folder) return;
    if (ToolOutputIsTaken(c.destination, (*c.plan)[member].name.c_str(), c.keepFolders, c.archive,
                          path)) {
        AskAbout(member, c.destination, path, c.archive);
    }
}

// After a member's password was settled: one process asks about its file in the way next,
// unless the member goes no further.
void AskAfterPassword(uint32_t member, bool passes) {
    if (passes && ReplaceMayAsk()) AskIfTaken(member);
}

}  // namespace

bool PlanMembers(ToolSession& session, const char* archive, std::vector<PlannedMember>* plan) {
    return ToolList(session, archive, CollectMember, plan) == ZS_OK;
}

void PlanQuestions(ToolSession& session, const CliOptions& options,
                   const std::vector<PlannedMember>& plan, bool keepFolders, bool writesFiles,
                   const char* destination) {
    replaceAnswers.clear();
    replaceContext = {&plan, destination, keepFolders, options.archive};
    if (PasswordPlanWanted(options, plan)) {
        PasswordPlanMake(session, options, plan, keepFolders,
                         writesFiles ? AskAfterPassword : nullptr);
        return;
    }
    if (InterruptRequested()) return;
    for (uint32_t i = 0; writesFiles && i < plan.size() && ReplaceMayAsk(); ++i) AskIfTaken(i);
}

ReplaceAnswer PlannedReplaceAnswer(uint32_t member, char* newName, size_t size) {
    auto found = replaceAnswers.find(member);
    if (found == replaceAnswers.end() || found->second.empty()) return ReplaceWithoutAsking();
    PlannedAnswer answer = found->second.front();
    found->second.erase(found->second.begin());
    if (answer.answer == ReplaceAnswer::Rename) {
        std::strncpy(newName, answer.newName.c_str(), size - 1);
        newName[size - 1] = '\0';
    }
    return answer.answer;
}
