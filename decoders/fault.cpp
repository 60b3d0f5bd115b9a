#include "decoders/fault.h"

namespace {

// The rule of the member being decoded; one member is decoded at a time.
DecoderFault noted = DecoderFault::None;

}  // namespace

void DecoderFaultNote(DecoderFault fault) { noted = fault; }

DecoderFault DecoderFaultNoted() { return noted; }

void DecoderFaultReset() { noted = DecoderFault::None; }
