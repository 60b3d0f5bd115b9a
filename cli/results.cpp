// The result codes, for the help's list of exit statuses.
#include "cli/results.h"

#include "api/zipex.h"

const uint16_t ResultCodes[13] = {
    ZR_OK,          ZR_BAD_ARCHIVE,  ZR_NO_MEMORY,    ZR_BAD_DATA, ZR_OPEN_FAILED,
    ZR_ERROR,       ZR_DIR_FAILED,   ZR_READ_FAILED,  ZR_WRITE_FAILED, ZR_SEEK_FAILED,
    ZR_ABORTED,     ZR_BAD_PASSWORD, ZR_SKIPPED,
};
