// The tool's member selection and the order the loop takes them in: the session's one point
// for both. The selected entries are known by their index in directory order, so that the
// tool can name members it learned of from a listing.
#include <cstdint>
#include <vector>

#include "base/context.h"
#include "tool/member_order.h"
#include "tool/query.h"

namespace {

ZipMemberFilter filter = nullptr;
ZipNextMemberQuery query = nullptr;
// The selected entries of the current run's list, in directory order; made at the first ask.
std::vector<ZipEntry*> selected;
int64_t current = -1;

void CollectSelected(ZipEntry* list) {
    selected.clear();
    for (ZipEntry* entry = list; entry != nullptr; entry = entry->next) {
        if (entry->selected != 0) selected.push_back(entry);
    }
}

// The index of the member after the current one: the query's, or the next in order.
bool NextIndex(ZipStatus previousOutcome, uint32_t* next) {
    if (query != nullptr) return query(current, previousOutcome, next);
    *next = static_cast<uint32_t>(current + 1);
    return true;
}

ZipEntry* NextMember(void* /*self*/, ZipEntry* list, ZipEntry* previous,
                     ZipStatus previousOutcome) {
    if (previous == nullptr) {
        CollectSelected(list);
        current = -1;
    }
    uint32_t next = 0;
    if (!NextIndex(previousOutcome, &next) || next >= selected.size()) {
        current = -1;
        return nullptr;
    }
    current = next;
    return selected[next];
}

}  // namespace

EngineOrder SelectedMemberOrder() {
    EngineOrder order = {};
    order.next = NextMember;
    return order;
}

void SelectMembers() {
    for (ZipEntry* entry = zipContext.entryList; entry != nullptr; entry = entry->next) {
        entry->selected = filter == nullptr || filter(EntryName(entry)) ? 1 : 0;
    }
}

void ZipSetMemberFilter(ZipMemberFilter newFilter) { filter = newFilter; }

void ZipSetMemberOrder(ZipNextMemberQuery nextMember) { query = nextMember; }
