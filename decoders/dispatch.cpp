#include "decoders/dispatch.h"

#include "decoders/stored.h"

bool DecodeMember(uint16_t method, ZipStatus* status) {
    switch (method) {
        case 0: *status = CopyStored(); return true;
        default: return false;
    }
}
