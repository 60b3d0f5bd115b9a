// The tool's member selection and the order the loop takes them in: the session's one point
// for both. The selected entries are known by their index in directory order, so that the
// tool can name members it learned of from a listing.
#include <cstdint>
#include <vector>

#include "base/context.h"
#include "tool/member_order.h"
#include "tool/query.h"
#include "tool/session.h"

namespace {

void CollectSelected(ToolMemberOrder& order, ZipEntry* list) {
    order.selected.clear();
    for (ZipEntry* entry = list; entry != nullptr; entry = entry->next) {
        if (entry->selected != 0) order.selected.push_back(entry);
    }
}

// The index of the member after the current one: the query's, or the next in order.
bool NextIndex(const ToolMemberOrder& order, ZipStatus previousOutcome, uint32_t* next) {
    if (order.query != nullptr) {
        return order.query(order.querySelf, order.current, previousOutcome, next);
    }
    *next = static_cast<uint32_t>(order.current + 1);
    return true;
}

ZipEntry* NextMember(void* self, ZipEntry* list, ZipEntry* previous, ZipStatus previousOutcome) {
    ToolMemberOrder& order = ToolSessionSeeing(self).order;
    if (previous == nullptr) {
        CollectSelected(order, list);
        order.current = -1;
    }
    uint32_t next = 0;
    if (!NextIndex(order, previousOutcome, &next) || next >= order.selected.size()) {
        order.current = -1;
        return nullptr;
    }
    order.current = next;
    return order.selected[next];
}

}  // namespace

EngineOrder SelectedMemberOrder(ToolSession& session) {
    EngineOrder order = {};
    order.self = &session;
    order.next = NextMember;
    return order;
}

void SelectMembers(ToolSession& session) {
    const ToolMemberOrder& order = session.order;
    for (ZipEntry* entry = zipContext.entryList; entry != nullptr; entry = entry->next) {
        const bool taken =
            order.filter == nullptr || order.filter(order.filterSelf, EntryName(entry));
        entry->selected = taken ? 1 : 0;
    }
}

void ToolSetMemberFilter(ToolSession& session, ToolMemberFilter filter, void* self) {
    session.order.filter = filter;
    session.order.filterSelf = self;
}

void ToolSetMemberOrder(ToolSession& session, ToolNextMemberQuery query, void* self) {
    session.order.query = query;
    session.order.querySelf = self;
}
