// The tool's choice of which member the loop takes next: the selected entries by their index
// in directory order, so that the tool can name members it learned of from a listing.
#include <cstdint>
#include <vector>

#include "base/context.h"
#include "tool/hook_table.h"
#include "tool/query.h"

namespace {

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

ZipEntry* NextMember(ZipEntry* list, ZipEntry* previous, ZipStatus previousOutcome) {
    if (previous == nullptr) {
        CollectSelected(list);
        current = -1;
    }
    uint32_t next = 0;
    if (!query(current, previousOutcome, &next) || next >= selected.size()) {
        current = -1;
        return nullptr;
    }
    current = next;
    return selected[next];
}

}  // namespace

void ZipSetMemberOrder(ZipNextMemberQuery nextMember) {
    query = nextMember;
    ToolHooks().nextMember = nextMember != nullptr ? NextMember : nullptr;
}
