// The memory the compression libraries' dictionaries and windows may take. A method asks the
// budget before its library takes a dictionary or window and gives it back once the member is
// done. The budget of one process (the default) is LibraryMemoryLimit and never waits: one
// member is decoded at a time. Processes that decode at once (the tool's workers) install one
// budget they share, so that the limit holds for them together.
#ifndef ZIPEX_TOOL_MEMORY_BUDGET_H
#define ZIPEX_TOOL_MEMORY_BUDGET_H

#include <cstdint>

// The most memory a method's dictionary or window may take.
constexpr uint64_t LibraryMemoryLimit = 256u << 20;

struct MemoryBudget {
    // Takes bytes of the budget, waiting while others hold what they would leave too little
    // of; false at once, with nothing taken, when bytes exceed the whole budget, which no
    // waiting can give. The caller holds nothing of the budget when it asks.
    bool (*take)(uint64_t bytes);
    // Gives back bytes taken before.
    void (*give)(uint64_t bytes);
};

// The budget of the following members (null: the one of this process). It must outlive them.
void ToolSetMemoryBudget(const MemoryBudget* budget);

// A decoder's share of the budget: what its library needs now, given back when it ends. The
// library's memory is freed before its share is given back, so a decoder ends its library
// first.
class BudgetShare {
public:
    BudgetShare() = default;
    BudgetShare(const BudgetShare&) = delete;
    BudgetShare& operator=(const BudgetShare&) = delete;
    ~BudgetShare() { GiveBack(); }

    // Holds need bytes in all, at least what it holds already: false when need exceeds the
    // whole budget. A larger share is asked for with nothing held, so that two decoders never
    // wait for each other.
    bool Hold(uint64_t need);
    uint64_t Held() const { return held_; }
    void GiveBack();

private:
    uint64_t held_ = 0;
};

#endif
