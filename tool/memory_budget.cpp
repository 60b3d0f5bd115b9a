#include "tool/memory_budget.h"

namespace {

// One process decodes one member at a time: its budget is the whole limit, less what the
// member's decoder holds already. Process-wide, as the methods that draw from it are: they are
// registered once per process in the decoders' registry, which hands them no session.
uint64_t processTaken = 0;

bool ProcessTake(uint64_t bytes) {
    if (bytes > LibraryMemoryLimit - processTaken) return false;
    processTaken += bytes;
    return true;
}

void ProcessGive(uint64_t bytes) { processTaken -= bytes; }

const MemoryBudget processBudget = {ProcessTake, ProcessGive};
// The budget the methods draw from, process-wide for the same reason.
const MemoryBudget* budget = &processBudget;

}  // namespace

void ToolSetMemoryBudget(const MemoryBudget* shared) {
    budget = shared != nullptr ? shared : &processBudget;
}

bool BudgetShare::Hold(uint64_t need) {
    if (need <= held_) return true;
    GiveBack();
    if (!budget->take(need)) return false;
    held_ = need;
    return true;
}

void BudgetShare::GiveBack() {
    if (held_ == 0) return;
    budget->give(held_);
    held_ = 0;
}
