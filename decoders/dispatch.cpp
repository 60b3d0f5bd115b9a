#include "decoders/dispatch.h"

#include "decoders/inflate.h"
#include "decoders/stored.h"
#include "decoders/unshrink.h"

bool DecodeMember(uint16_t method, ZipStatus* status) {
    switch (method) {
        case 0: *status = CopyStored(); return true;
        case 1: *status = Unshrink(); return true;
        case 8: *status = Inflate(); return true;
        default: return false;
    }
}
