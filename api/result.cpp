/*
 * Maps the engine's final status to the public result code, case by case because the two
 * numberings differ: a plain cast would turn ZS_DIR_FAILED (2) into ZR_NO_MEMORY (2), and
 * ZS_BAD_ARCHIVE is 3 inside but 1 for the host.
 */
#include "api/result.h"

#include "api/zipex.h"

ZipResult StatusToResult(ZipStatus status) {
    switch (status) {
        case ZS_OK: return ZR_OK;
        case ZS_BAD_ARCHIVE: return ZR_BAD_ARCHIVE;
        case ZS_NO_MEMORY: return ZR_NO_MEMORY;
        case ZS_BAD_DATA: return ZR_BAD_DATA;
        case ZS_OPEN_FAILED: return ZR_OPEN_FAILED;
        case ZS_DIR_FAILED: return ZR_DIR_FAILED;
        case ZS_READ_FAILED: return ZR_READ_FAILED;
        case ZS_WRITE_FAILED: return ZR_WRITE_FAILED;
        case ZS_SEEK_FAILED: return ZR_SEEK_FAILED;
        case ZS_ABORTED: return ZR_ABORTED;
        case ZS_BAD_PASSWORD: return ZR_BAD_PASSWORD;
        case ZS_SKIPPED: return ZR_SKIPPED;
        default: return ZR_ERROR;  // ZS_DELETE_FAILED, ZS_REFUSED and anything unknown
    }
}
