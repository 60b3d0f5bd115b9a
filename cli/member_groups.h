// Which members of a run shared out among workers must go to one worker together: those whose
// outcomes can depend on each other, so that the order in which they are extracted matters.
#ifndef ZIPEX_CLI_MEMBER_GROUPS_H
#define ZIPEX_CLI_MEMBER_GROUPS_H

#include <cstdint>
#include <vector>

#include "cli/worker_plan.h"

// The link after the last member of its group.
constexpr uint32_t NoNext = UINT32_MAX;

// Two files of one output name (the later replaces or keeps the earlier), or a file (a
// symbolic link among them) whose name is a folder of another member's name or a folder
// member's name, go to one worker, which extracts them in directory order. Without folder
// names every file goes directly into the destination. Returns, per member, the next member of
// its group in directory order (NoNext for the last), and in leaders the first member of each
// group, which stands for the group in the queue; sameNames tells whether two files have one
// output name.
std::vector<uint32_t> DependentGroups(const std::vector<PlannedMember>& plan, bool keepFolders,
                                      bool writesFiles, std::vector<uint32_t>* leaders,
                                      bool* sameNames);

#endif
