// The archive directory scan: walks the archive from its first byte, passes over local headers
// and their data, and records one entry per central-directory header.
#ifndef ZIPEX_ENGINE_SCAN_H
#define ZIPEX_ENGINE_SCAN_H

#include <cstdint>

#include "base/status.h"

ZipStatus ScanArchive(const char* archivePath);
// record: a central header followed by the kept name and its NUL.
ZipStatus AddEntry(const uint8_t* record);
void SlashesToBackslashes(char* name);

#endif
