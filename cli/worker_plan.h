// What a run by several workers settles before the workers start, since only one process can
// put questions to the user, and in the archive's order: the members and their names, whether
// each existing file gives way, and the password of the first encrypted member.
#ifndef ZIPEX_CLI_WORKER_PLAN_H
#define ZIPEX_CLI_WORKER_PLAN_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/options.h"
#include "engine/hooks.h"

// A selected member, by its place in directory order.
struct PlannedMember {
    uint64_t size;        // the larger of the two sizes: what the member costs
    uint64_t listedSize;  // uncompressed, as the progress line counts it
    bool encrypted;
    bool folder;
    std::string name;     // as the engine keeps it, backslashes as separators
};

// The members ZIP_Decompress would take, in directory order; false when the archive's directory
// cannot be read.
bool PlanMembers(const char* archive, std::vector<PlannedMember>* plan);

// The password asked for ahead of the workers.
struct PasswordPlan {
    bool asked = false;     // the user was asked
    bool declined = false;  // ... and gave no password (end of input, Ctrl-C): none is asked
                            // for again in this run
    bool fits = false;      // the last password given fits the member it was asked for
    int64_t member = -1;    // that member's place in directory order
    std::vector<char> password;  // the last one given, with its terminating zero
};

// On a terminal without -P: asks for the password of the first encrypted member the engine
// asks about, up to three times while it does not fit, as the engine asks (nothing is written:
// the member is read until its password has been checked). Leaves the password prompt
// installed as it was.
PasswordPlan PlanPassword(const CliOptions& options, const std::vector<PlannedMember>& plan,
                          uint32_t optionWord);

// Wipes the password held.
void PasswordPlanWipe(PasswordPlan* plan);

// Asks the replace question, in directory order, for every file member whose output path holds
// a file now, as a run of one process would ask it (a new name that is taken is asked about
// again), except for members the password settled ahead leaves unextracted (as one process
// asks the password first): every encrypted member once the question was declined, the member
// asked about when its password did not fit. The answers wait for the members' runs; see
// PlannedReplaceAnswer.
void PlanReplaceAnswers(const std::vector<PlannedMember>& plan, const PasswordPlan& password,
                        const char* destination, bool keepFolders, const char* archive);

// The replace query's answer for the member at place member of directory order: the next one
// it was given ahead, else what the answers so far say of files not foreseen.
ReplaceAnswer PlannedReplaceAnswer(uint32_t member, char* newName, size_t size);

#endif
