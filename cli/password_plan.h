// The passwords of a run by several workers, settled in the parent before any worker starts:
// the engine goes through the members in directory order checking passwords only, with the
// password question, so that the user is asked exactly what one process would ask (the
// password held tried first, the same retries, no question once one was declined), and each
// encrypted member keeps the password its check ended with. A worker checks each member with
// that password alone and asks nothing: the check is the same, and so is its outcome.
#ifndef ZIPEX_CLI_PASSWORD_PLAN_H
#define ZIPEX_CLI_PASSWORD_PLAN_H

#include <cstdint>
#include <vector>

#include "cli/options.h"
#include "cli/worker_plan.h"
#include "tool/query.h"

// Whether the passwords are planned: the password question is installed (on a terminal,
// without -P) and a selected member is encrypted.
bool PasswordPlanWanted(const CliOptions& options, const std::vector<PlannedMember>& plan);

// Told of every selected member in directory order once its password is settled: passes is
// false for an encrypted member whose check failed or that was refused before it (one process
// goes no further with it), true otherwise. What one process asks of a member after its
// password is asked here.
using PasswordSettled = void (*)(uint32_t member, bool passes);

// Asks the questions and keeps the passwords; stops early at Ctrl-C. settled may be null.
void PasswordPlanMake(ToolSession& session, const CliOptions& options,
                      const std::vector<PlannedMember>& plan, bool keepFolders,
                      PasswordSettled settled);

// Whether a plan was made (and not wiped since).
bool PasswordPlanMade();

// The password planned for the member at place member of directory order, with its
// terminating zero; null when none was given for it (nothing was ever typed, or the member
// was never checked).
const char* PasswordPlanFor(uint32_t member);

// Wipes the passwords held; no plan is made then.
void PasswordPlanWipe();

#endif
