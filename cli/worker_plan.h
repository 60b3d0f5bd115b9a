// What a run by several workers settles before the workers start, since only one process can
// put questions to the user, and in the archive's order: the members and their names, the
// password of each encrypted member, and whether each existing file gives way.
#ifndef ZIPEX_CLI_WORKER_PLAN_H
#define ZIPEX_CLI_WORKER_PLAN_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/options.h"
#include "tool/query.h"

// A selected member, by its place in directory order.
struct PlannedMember {
    uint64_t size;        // the larger of the two sizes: what the member costs
    uint64_t listedSize;  // uncompressed, as the progress line counts it
    bool encrypted;
    bool folder;
    std::string name;     // as the engine keeps it, backslashes as separators
};

// The members a run would take, in directory order; false when the archive's directory
// cannot be read.
bool PlanMembers(ToolSession& session, const char* archive, std::vector<PlannedMember>* plan);

// Asks every question of the run ahead, in directory order, as a run of one process would
// ask them: each encrypted member's password (see cli/password_plan.h) on a terminal without
// -P, and, when files are written (destination is then the run's), the replace question for
// every file member whose output path holds a file now (a new name that is taken is asked
// about again), but for an encrypted member whose password check failed. The answers wait for
// the members' runs; see PlannedReplaceAnswer. Stops asking at Ctrl-C.
void PlanQuestions(ToolSession& session, const CliOptions& options,
                   const std::vector<PlannedMember>& plan, bool keepFolders, bool writesFiles,
                   const char* destination);

// The replace query's answer for the member at place member of directory order: the next one
// it was given ahead, else what the answers so far say of files not foreseen.
ReplaceAnswer PlannedReplaceAnswer(uint32_t member, char* newName, size_t size);

#endif
