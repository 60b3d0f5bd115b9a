// The tool's result numbers. The tool layer does not use the exports' layer beside it, so the
// numbers are written here again; the tool's tests hold them to the library's.
#include "tool/result.h"

namespace {

constexpr uint16_t ResultOk = 0;
constexpr uint16_t ResultBadArchive = 1;
constexpr uint16_t ResultNoMemory = 2;
constexpr uint16_t ResultBadData = 6;
constexpr uint16_t ResultOpenFailed = 7;
constexpr uint16_t ResultError = 9;
constexpr uint16_t ResultDirFailed = 11;
constexpr uint16_t ResultReadFailed = 12;
constexpr uint16_t ResultWriteFailed = 13;
constexpr uint16_t ResultSeekFailed = 14;
constexpr uint16_t ResultAborted = 17;
constexpr uint16_t ResultBadPassword = 18;
constexpr uint16_t ResultSkipped = 19;

}  // namespace

uint16_t ToolResult(ZipStatus status) {
    switch (status) {
        case ZS_OK: return ResultOk;
        case ZS_BAD_ARCHIVE: return ResultBadArchive;
        case ZS_NO_MEMORY: return ResultNoMemory;
        case ZS_BAD_DATA: return ResultBadData;
        case ZS_OPEN_FAILED: return ResultOpenFailed;
        case ZS_DIR_FAILED: return ResultDirFailed;
        case ZS_READ_FAILED: return ResultReadFailed;
        case ZS_WRITE_FAILED: return ResultWriteFailed;
        case ZS_SEEK_FAILED: return ResultSeekFailed;
        case ZS_ABORTED: return ResultAborted;
        case ZS_BAD_PASSWORD: return ResultBadPassword;
        case ZS_SKIPPED: return ResultSkipped;
        // A failed delete and a refused call have no number of their own, as in the library.
        default: return ResultError;
    }
}
