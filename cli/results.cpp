#include "cli/results.h"

#include "api/zipex.h"

const uint16_t ResultCodes[13] = {
    ZR_OK,          ZR_BAD_ARCHIVE,  ZR_NO_MEMORY,    ZR_BAD_DATA, ZR_OPEN_FAILED,
    ZR_ERROR,       ZR_DIR_FAILED,   ZR_READ_FAILED,  ZR_WRITE_FAILED, ZR_SEEK_FAILED,
    ZR_ABORTED,     ZR_BAD_PASSWORD, ZR_SKIPPED,
};

const char* ResultMeaning(uint16_t result) {
    switch (result) {
    case ZR_OK: return "all members handled without a problem";
    case ZR_BAD_ARCHIVE: return "not a ZIP archive zipex can read";
    case ZR_NO_MEMORY: return "out of memory";
    case ZR_BAD_DATA: return "a member had bad data and was not kept";
    case ZR_OPEN_FAILED: return "the archive could not be opened";
    case ZR_ERROR: return "the extraction failed";
    case ZR_DIR_FAILED: return "a destination folder could not be created";
    case ZR_READ_FAILED: return "the archive ended early or could not be read";
    case ZR_WRITE_FAILED: return "an output file could not be written";
    case ZR_SEEK_FAILED: return "the archive could not be positioned";
    case ZR_ABORTED: return "the extraction was stopped";
    case ZR_BAD_PASSWORD: return "a member did not accept the password";
    case ZR_SKIPPED: return "a member was not extracted";
    default: return "unknown result";
    }
}
