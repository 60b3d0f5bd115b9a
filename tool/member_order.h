// Which members of the scanned archive a tool run takes, and in which order.
#ifndef ZIPEX_TOOL_MEMBER_ORDER_H
#define ZIPEX_TOOL_MEMBER_ORDER_H

#include "engine/session.h"
#include "tool/session.h"

// Marks each entry selected or not by the session's member filter (all without one), once per
// run or listing after the scan.
void SelectMembers(ToolSession& session);
// The order over the selected entries: the member-order query's, or directory order.
EngineOrder SelectedMemberOrder(ToolSession& session);

#endif
