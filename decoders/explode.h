// Imploded members (method 6): a sliding dictionary of 4 or 8 KiB whose literals, match
// lengths and the high bits of match distances are coded with Shannon-Fano trees given at the
// start of the member's data.
#ifndef ZIPEX_DECODERS_EXPLODE_H
#define ZIPEX_DECODERS_EXPLODE_H

#include "base/status.h"

ZipStatus Explode();

#endif
