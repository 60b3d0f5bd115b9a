// The archive directory scan: walks the archive from its first byte, passes over local headers
// and their data, and records one entry per central-directory header.
#ifndef ZIPEX_ENGINE_SCAN_H
#define ZIPEX_ENGINE_SCAN_H

#include <cstdint>

#include "base/status.h"

ZipStatus ScanArchive(const char* archivePath);
// record: a central header followed by the kept name and its NUL; extra: extraLength bytes
// kept behind them.
ZipStatus AddEntry(const uint8_t* record, const uint8_t* extra, uint16_t extraLength);
// header: a central header followed by the first min(name length, MaxPathLength) bytes of its
// name, with room for a NUL. The name is cut, converted and given backslashes (or, whole, named
// by the entry-name hook), and the entry added with the name length it kept.
ZipStatus KeepEntry(uint8_t* header, const uint8_t* extra, uint16_t extraLength);
void SlashesToBackslashes(char* name);

#endif
