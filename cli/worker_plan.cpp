// The questions of a run by several workers, asked in the parent before any worker starts:
// the replace question for every file in the way, and the password of the first encrypted
// member, checked by the engine itself on that member's encryption header.
#include "cli/worker_plan.h"

#include <cstring>
#include <map>

#include "api/zipex.h"
#include "base/sizes.h"
#include "cli/notification.h"
#include "cli/password_question.h"
#include "cli/replace.h"
#include "tool/query.h"

namespace {

// ---- The members -----------------------------------------------------------------------------

void CollectMember(const ZipListedMember& member, void* context) {
    auto* plan = static_cast<std::vector<PlannedMember>*>(context);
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
        ReplaceAnswer answer = ReplaceDecide(taken, newName, sizeof newName);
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
        if (!ZipOutputIsTaken(destination, name.c_str(), true, archive, taken)) return;
    }
}

// ---- The password ----------------------------------------------------------------------------

struct Probe {
    PasswordPlan* plan = nullptr;
    std::vector<uint32_t> candidates;  // the encrypted members, in directory order
    size_t next = 0;          // the next candidate to hand to the engine
    bool prompted = false;    // the engine asked about the member in hand
    bool stopped = false;     // the run was stopped once the password was settled
};

Probe probe;

bool DiscardBytes(const uint8_t* /*bytes*/, uint32_t /*count*/) { return true; }

// The prompt as the run would put it, keeping what was typed.
bool AskAndKeep(const char* member, int attempt, char* buffer, size_t size) {
    PasswordPlan* plan = probe.plan;
    probe.prompted = true;
    plan->asked = true;
    plan->member = static_cast<int64_t>(probe.candidates[probe.next - 1]);
    if (!PasswordQuestionAsk(member, attempt, buffer, size)) {
        plan->declined = true;
        return false;
    }
    PasswordPlanWipe(plan);
    plan->password.assign(buffer, buffer + std::strlen(buffer) + 1);
    return true;
}

// The candidates one at a time, until one was asked about.
bool NextCandidate(int64_t /*previous*/, ZipStatus /*previousOutcome*/, uint32_t* next) {
    if (probe.prompted || probe.next >= probe.candidates.size()) return false;
    *next = probe.candidates[probe.next++];
    return true;
}

// Once the engine has asked about the member, its first report says how the check went: its
// data being read (the password fits), or the member's event (a wrong password after the last
// try, or the prompt declined). The run stops there; nothing of the member has been kept.
uint16_t ZIPEX_CALL ProbeNotify(int32_t /*kind*/, int32_t value1, int32_t value2,
                                const char* /*password*/) {
    if (!probe.prompted) {
        // A member the engine did not ask about (its encryption refused, say): the next one.
        if (IsEvent(value1, value2)) return 0;
        probe.stopped = true;
        return StopRun;
    }
    const bool wrong = IsEvent(value1, value2) && value1 == ZN_BAD_PASSWORD;
    probe.plan->fits = !wrong && !probe.plan->declined;
    probe.stopped = true;
    return StopRun;
}

}  // namespace

bool PlanMembers(const char* archive, std::vector<PlannedMember>* plan) {
    return ZipListArchive(archive, CollectMember, plan) == ZS_OK;
}

void PlanReplaceAnswers(const std::vector<PlannedMember>& plan, const PasswordPlan& password,
                        const char* destination, bool keepFolders, const char* archive) {
    replaceAnswers.clear();
    char path[MaxPathLength + 1];
    for (uint32_t i = 0; i < plan.size() && ReplaceMayAsk(); ++i) {
        if (plan[i].folder) continue;
        if (plan[i].encrypted && password.declined) continue;
        if (static_cast<int64_t>(i) == password.member && !password.fits) continue;
        if (ZipOutputIsTaken(destination, plan[i].name.c_str(), keepFolders, archive, path)) {
            AskAbout(i, destination, path, archive);
        }
    }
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

PasswordPlan PlanPassword(const CliOptions& options, const std::vector<PlannedMember>& plan,
                          uint32_t optionWord) {
    PasswordPlan result;
    if (options.password != nullptr || !PasswordQuestionInstalled()) return result;
    probe = Probe();
    probe.plan = &result;
    for (uint32_t i = 0; i < plan.size(); ++i) {
        if (plan[i].encrypted && !plan[i].folder) probe.candidates.push_back(i);
    }
    ZipSetOutputSink(DiscardBytes);
    ZipSetPasswordRetryPrompt(AskAndKeep);
    ZipSetMemberOrder(NextCandidate);
    // A candidate whose data were reached without a question ends its run: the next run
    // starts at the candidate after it.
    while (!probe.prompted && probe.next < probe.candidates.size()) {
        probe.stopped = false;
        const size_t before = probe.next;
        ZIP_Decompress(options.archive, nullptr, ProbeNotify, nullptr, optionWord);
        // A run that ended by itself, or before handing out a candidate, would end so again.
        if (!probe.stopped || probe.next == before) break;
    }
    ZipSetMemberOrder(nullptr);
    ZipSetPasswordRetryPrompt(PasswordQuestionAsk);
    ZipSetOutputSink(nullptr);
    return result;
}

void PasswordPlanWipe(PasswordPlan* plan) {
    volatile char* bytes = plan->password.data();
    for (size_t i = 0; i < plan->password.size(); ++i) bytes[i] = 0;
    plan->password.clear();
}
