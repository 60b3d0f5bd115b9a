#include "decoders/dispatch.h"

#include "decoders/inflate.h"
#include "decoders/stored.h"

bool DecodeMember(uint16_t method, ZipStatus* status) {
    switch (method) {
        case 0: *status = CopyStored(); return true;
        case 8: *status = Inflate(); return true;
        default: return false;
    }
}
