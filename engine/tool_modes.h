// The loop's side of the tool's listing, selection, output sink and on-demand destination
// (see engine/query.h).
#ifndef ZIPEX_ENGINE_TOOL_MODES_H
#define ZIPEX_ENGINE_TOOL_MODES_H

#include <cstdint>

#include "base/status.h"

// Marks each entry selected or not by the tool's filter, and notes that the directory was
// read. Called once per run, after the scan.
void SelectMembers();
// Called when a new scan begins: the directory has not been read yet.
void NoteDirectoryUnread();

// Asks the tool's hook before the run's first folder or file is created; true when there is
// no hook, when it has already agreed in this run, or when it agrees now.
bool PrepareFirstWrite();

// True when the tool has installed an output sink.
bool SinkInstalled();
// Decodes the member's data into the sink and compares the CRC-32 with storedCrc. Returns the
// member's outcome (ZS_OK, ZS_BAD_DATA, or ZS_SKIPPED for a method without a decoder whose
// stored CRC-32 is 0); a failure that ends the run goes into runStatus.
ZipStatus DecodeIntoSink(uint16_t method, uint32_t storedCrc, ZipStatus* runStatus);

#endif
