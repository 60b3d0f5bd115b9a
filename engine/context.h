// Setting up and clearing the extraction context between calls.
#ifndef ZIPEX_ENGINE_CONTEXT_H
#define ZIPEX_ENGINE_CONTEXT_H

#include <cstdint>

#include "base/context.h"
#include "base/status.h"

// Closes the archive when open and releases every entry.
void ContextReset();
// Prepares the context for a new scan.
ZipStatus ContextInit(uint32_t longestName);

#endif
