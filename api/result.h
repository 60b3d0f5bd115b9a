// The host's result codes: the translation of the engine's final status.
#ifndef ZIPEX_API_RESULT_H
#define ZIPEX_API_RESULT_H

#include <cstdint>

#include "base/status.h"

// The result of ZIP_Decompress: one of the ZR_ codes of api/zipex.h.
using ZipResult = uint16_t;

// The result code for a final status; a status without a code of its own gives ZR_ERROR.
ZipResult StatusToResult(ZipStatus status);

#endif
