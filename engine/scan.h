// The archive directory scan: walks the archive from its first byte, passes over local headers
// and their data, and records one entry per central-directory header.
#ifndef ZIPEX_ENGINE_SCAN_H
#define ZIPEX_ENGINE_SCAN_H

#include <cstdint>

#include "base/records.h"
#include "base/status.h"
#include "engine/session.h"
#include "platform/failure.h"

// What the scan saw where it ended: the walk's latest signature and the fixed part of the
// latest local header it passed over (passedLocal false when none), or, for ZS_OPEN_FAILED,
// the system's values of the open (both 0 when the path itself was refused).
struct ScanEnd {
    uint32_t signature;
    bool passedLocal;
    uint8_t lastLocal[LOCAL_HEADER_SIZE];
    SystemFailure openFailure;
};

// Opens the archive and reads its directory with the session's scanner. Returns how the scan
// ended, and fills end (when given) with what it saw there. After a failure the archive stays
// open, when it was opened, for the caller to look at until ContextReset.
ZipStatus ScanArchive(const EngineSession& session, const char* archivePath, ScanEnd* end);
// record: a central header followed by the kept name and its NUL; extra: extraLength bytes
// kept behind them.
ZipStatus AddEntry(const uint8_t* record, const uint8_t* extra, uint16_t extraLength);
// header: a central header followed by the first min(name length, MaxPathLength) bytes of its
// name, with room for a NUL. The name is cut, converted and given backslashes (or, whole, named
// by the session's entry names), and the entry added with the name length it kept.
ZipStatus KeepEntry(const EngineNames& names, uint8_t* header, const uint8_t* extra,
                    uint16_t extraLength);
void SlashesToBackslashes(char* name);

#endif
