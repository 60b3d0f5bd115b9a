// One memory budget for the workers of a run: the dictionaries and windows they decode with take
// together what one process may take (tool/memory_budget.h), from shared memory made before
// the workers are forked. A worker whose member needs more than is left waits until others give
// memory back; a worker that dies gives back what it held through the parent.
#ifndef ZIPEX_CLI_SHARED_BUDGET_H
#define ZIPEX_CLI_SHARED_BUDGET_H

struct SharedBudget;

// Null when the shared memory cannot be made: each worker then keeps a process's budget.
SharedBudget* SharedBudgetMap(unsigned workers);
void SharedBudgetUnmap(SharedBudget* budget);

// In a worker: its members' methods take from the shared budget (nothing for a null budget).
void SharedBudgetUse(SharedBudget* budget, unsigned number);

// In the parent, once the worker has ended however it ended: what it still held goes back.
void SharedBudgetReclaim(SharedBudget* budget, unsigned number);

#endif
