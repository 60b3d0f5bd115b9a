// Choosing members by name: the wildcards of Info-ZIP unzip, matched against the whole name
// as stored (with slashes), case-sensitively.
#ifndef ZIPEX_CLI_MEMBER_PATTERNS_H
#define ZIPEX_CLI_MEMBER_PATTERNS_H

#include <string>
#include <vector>

#include "tool/query.h"

// '*' any run of characters, slashes included; '?' any one character; "[...]" one character
// of the set, with ranges such as a-z, and "[!...]" or "[^...]" one character not in it.
// A '[' without its ']' stands for itself.
bool WildcardMatch(const char* pattern, const char* name);

// Installs the tool's filter in the engine: a member is selected when it matches one of the
// includes (or there are none) and none of the excludes. Without any pattern no filter is
// installed. The lists must outlive the run.
void SelectionInstall(ToolSession& session, const std::vector<const char*>* includes,
                      const std::vector<const char*>* excludes);

// After the run: a caution on standard error for each include pattern that matched no
// member, in command-line order.
void SelectionReportUnmatched(const ToolSession& session);

#endif
