// Internal status codes: what every operation of every layer returns.
#ifndef ZIPEX_BASE_STATUS_H
#define ZIPEX_BASE_STATUS_H

#include <cstdint>

// Every internal operation returns one of these; 0 is success. The first non-zero status
// stops the current work and travels upward unchanged.
using ZipStatus = uint8_t;

constexpr ZipStatus ZS_OK = 0;
constexpr ZipStatus ZS_NO_MEMORY = 1;
constexpr ZipStatus ZS_DIR_FAILED = 2;
constexpr ZipStatus ZS_BAD_ARCHIVE = 3;
constexpr ZipStatus ZS_OPEN_FAILED = 5;
constexpr ZipStatus ZS_READ_FAILED = 7;
constexpr ZipStatus ZS_WRITE_FAILED = 8;
constexpr ZipStatus ZS_DELETE_FAILED = 10;
constexpr ZipStatus ZS_SEEK_FAILED = 11;
constexpr ZipStatus ZS_ABORTED = 13;
constexpr ZipStatus ZS_BAD_DATA = 14;
constexpr ZipStatus ZS_BAD_PASSWORD = 15;
constexpr ZipStatus ZS_SKIPPED = 16;
// A call the engine refuses before touching anything (a nested call, a destination too
// long for the path buffers). It has no result code of its own and becomes ZR_ERROR.
constexpr ZipStatus ZS_REFUSED = 17;

#endif
