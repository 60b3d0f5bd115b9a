#include "decoders/fault.h"

#include <cstring>

namespace {

// The rule of the member being decoded; one member is decoded at a time.
DecoderFault noted = DecoderFault::None;

// The texts of the registered range's faults, by their place in it; nullptr where none is.
constexpr int RegisteredFaults = 256 - DecoderFaultRegisteredFirst;
const char* registeredTexts[RegisteredFaults] = {};

// The fault's place in the registered range; -1 below it.
int PlaceOf(DecoderFault fault) {
    const int value = static_cast<uint8_t>(fault);
    return value >= DecoderFaultRegisteredFirst ? value - DecoderFaultRegisteredFirst : -1;
}

}  // namespace

void DecoderFaultNote(DecoderFault fault) { noted = fault; }

DecoderFault DecoderFaultNoted() { return noted; }

void DecoderFaultReset() { noted = DecoderFault::None; }

bool DecoderFaultRegister(DecoderFault fault, const char* text) {
    const int place = PlaceOf(fault);
    if (place < 0 || text == nullptr) return false;
    const char* held = registeredTexts[place];
    if (held != nullptr) return strcmp(held, text) == 0;
    registeredTexts[place] = text;
    return true;
}

const char* DecoderFaultText(DecoderFault fault) {
    const int place = PlaceOf(fault);
    return place < 0 ? nullptr : registeredTexts[place];
}

void DecoderFaultUnregisterAll() {
    for (const char*& text : registeredTexts) text = nullptr;
}
