// The tool's run behind the host harness of the tool's tests (see tool_run.cpp).
#ifndef ZIPEX_TESTS_TOOL_TOOL_RUN_H
#define ZIPEX_TESTS_TOOL_TOOL_RUN_H

#include "tool/query.h"

// The tool session every run of the harness goes through, one for the test program, which the
// tests set as the tool sets its own.
ToolSession& TestSession();

// Changes the options of the harness's session with change (a function of ToolOptions&),
// leaving the others as they are.
template <typename Change>
void ChangeTestOptions(Change change) {
    ToolOptions options = ToolOptionsOf(TestSession());
    change(options);
    ToolSetOptions(TestSession(), options);
}

// The notice the recorder's callback is being told, with the tool's full values.
const ToolNotice& ToolNoticeInHand();

#endif
