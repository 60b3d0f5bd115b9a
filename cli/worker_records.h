// The records a worker sends its parent through its pipe: each a kind, a length and a body.
// A member's event carries what its line is made of, its outcome what it added to the run's
// result, a stop the result and reason of the member that stopped the worker's run, and the
// folders record the folders whose times wait for the end (cli/unix_details.h).
#ifndef ZIPEX_CLI_WORKER_RECORDS_H
#define ZIPEX_CLI_WORKER_RECORDS_H

#include <cstdint>
#include <string>

#include "cli/report.h"

enum RecordKind : uint8_t { EventRecord = 1, OutcomeRecord, StopRecord, FoldersRecord };

// Appends a record of the kind with body to out.
void RecordPut(std::string* out, RecordKind kind, const std::string& body);

// The bodies, as the worker writes them; index is the member's place in directory order (-1
// for a stop before the first member).
std::string EventBody(uint32_t index, const MemberReport& member);
std::string OutcomeBody(uint32_t index, uint16_t outcome);
std::string StopBody(int64_t index, uint16_t result, const std::string& reason);

// The bodies as the parent reads them back; false for a body broken off or too long.
bool EventRead(const std::string& body, uint32_t* index, MemberReport* member);
bool OutcomeRead(const std::string& body, uint32_t* index, uint16_t* outcome);
bool StopRead(const std::string& body, int64_t* index, uint16_t* result, std::string* reason);

// Hands the whole records at the front of pending to take, in order, and drops them from it;
// a record not yet whole stays.
using RecordTaker = void (*)(void* self, RecordKind kind, const std::string& body);
void RecordsTake(std::string* pending, RecordTaker take, void* self);

#endif
