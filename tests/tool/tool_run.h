// The tool's run behind the host harness of the tool's tests (see tool_run.cpp).
#ifndef ZIPEX_TESTS_TOOL_TOOL_RUN_H
#define ZIPEX_TESTS_TOOL_TOOL_RUN_H

#include "tool/query.h"

// The notice the recorder's callback is being told, with the tool's full values.
const ToolNotice& ToolNoticeInHand();

#endif
