// The extraction loop: every collected member into the destination folder.
#ifndef ZIPEX_ENGINE_EXTRACT_H
#define ZIPEX_ENGINE_EXTRACT_H

#include <cstdint>

#include "base/context.h"
#include "base/status.h"
#include "engine/session.h"

using ZipOptions = uint32_t;
// Set in every call of the exported function; without it an existing file of a member's name
// is left alone and the member skipped.
constexpr ZipOptions ZO_REPLACE_EXISTING = 0x10000;
constexpr ZipOptions ZO_KEEP_FOLDERS = 0x20000;

ZipOptions MakeOptions(uint32_t options);

// Extracts the members of the scanned archive, in the session's order, into destination (null:
// the current folder), with the password given (null: none) and the run's options.
ZipStatus ExtractAll(const EngineSession& session, const char* destination, const char* password,
                     ZipOptions options);

// A folder member: the folder attribute without the volume-label one, or a name that ends
// with a separator, whatever the attributes say (Java's jar tool and Python's zipfile write
// folder entries with external attributes 0).
bool MemberIsFolder(uint8_t attributes, const char* name);

#endif
