// The password plan: one run of the engine that only checks passwords, over every selected
// member in directory order, with the password question installed as for the run itself.
#include "cli/password_plan.h"

#include <cstring>

#include "api/zipex.h"
#include "cli/interrupt.h"
#include "cli/notification.h"
#include "cli/password_question.h"
#include "tool/query.h"

namespace {

constexpr int32_t NoPassword = -1;

// What the plan keeps for the workers' runs.
struct Plan {
    bool made = false;
    // The passwords given, each once in a row (a run mostly holds one password for many
    // members), with their terminating zeros; per member, the one its check ended with.
    std::vector<std::vector<char>> passwords;
    std::vector<int32_t> of;
};

Plan plan;

// The plan's run, its member order's self: the session, whose password buffer the checks leave
// their password in, the members and whom to tell of each.
struct PlanRun {
    const ToolSession& session;
    const std::vector<PlannedMember>& members;
    PasswordSettled settled;
};

// The password the check of a member ended with: the one held, unless none was ever given.
int32_t KeepHeldPassword(const ToolSession& session, ZipStatus outcome) {
    const char* held = ToolPasswordHeld(session);
    if (held == nullptr) return NoPassword;
    if (outcome == ZS_BAD_PASSWORD &&
        ToolCurrentMemberReason(session).reason == MemberReason::NoPassword) {
        return NoPassword;
    }
    if (plan.passwords.empty() || std::strcmp(plan.passwords.back().data(), held) != 0) {
        plan.passwords.emplace_back(held, held + std::strlen(held) + 1);
    }
    return static_cast<int32_t>(plan.passwords.size() - 1);
}

// An encrypted member whose check passed ends with ZS_OK; one whose check failed, or whose
// encryption was refused, with its outcome.
void Settle(const PlanRun& run, uint32_t member, ZipStatus outcome) {
    const bool encrypted = run.members[member].encrypted;
    if (encrypted) plan.of[member] = KeepHeldPassword(run.session, outcome);
    if (run.settled != nullptr) run.settled(member, !encrypted || outcome == ZS_OK);
}

// Every member in directory order, each settled once the engine is done with it; none after
// Ctrl-C. Its self is the plan's run.
bool NextToCheck(void* self, int64_t previous, ZipStatus previousOutcome, uint32_t* next) {
    const PlanRun& run = *static_cast<const PlanRun*>(self);
    if (previous >= 0) Settle(run, static_cast<uint32_t>(previous), previousOutcome);
    if (InterruptRequested()) return false;
    const uint64_t following = static_cast<uint64_t>(previous + 1);
    if (following >= run.members.size()) return false;
    *next = static_cast<uint32_t>(following);
    return true;
}

uint16_t PlanNotify(void* /*self*/, const ToolNotice& /*notice*/) {
    return InterruptRequested() ? StopRun : 0;
}

void Wipe(std::vector<char>* password) {
    volatile char* bytes = password->data();
    for (size_t i = 0; i < password->size(); ++i) bytes[i] = 0;
    password->clear();
}

}  // namespace

bool PasswordPlanWanted(const CliOptions& options, const std::vector<PlannedMember>& plan) {
    if (options.password != nullptr || !PasswordQuestionInstalled()) return false;
    for (const PlannedMember& member : plan) {
        if (member.encrypted) return true;
    }
    return false;
}

void PasswordPlanMake(ToolSession& session, const CliOptions& options,
                      const std::vector<PlannedMember>& members, bool keepFolders,
                      PasswordSettled settled) {
    PasswordPlanWipe();
    plan.made = true;
    plan.of.assign(members.size(), NoPassword);
    const ToolOptions extracting = ToolOptionsOf(session);
    ToolOptions checking = extracting;
    checking.passwordsOnly = true;
    ToolSetOptions(session, checking);
    PlanRun run = {session, members, settled};
    ToolSetMemberOrder(session, NextToCheck, &run);
    ToolExtract(session, options.archive, nullptr, nullptr, keepFolders, PlanNotify, nullptr);
    ToolSetMemberOrder(session, nullptr, nullptr);
    ToolSetOptions(session, extracting);
}

bool PasswordPlanMade() { return plan.made; }

const char* PasswordPlanFor(uint32_t member) {
    if (member >= plan.of.size() || plan.of[member] == NoPassword) return nullptr;
    return plan.passwords[static_cast<size_t>(plan.of[member])].data();
}

void PasswordPlanWipe() {
    for (std::vector<char>& password : plan.passwords) Wipe(&password);
    plan = Plan();
}
