// The data of a member whose output is not a file (see outputIsSpecial in engine/hooks.h): its
// first SpecialDataKept bytes, gathered through the output window's sink, and the hook's maker.
#ifndef ZIPEX_ENGINE_SPECIAL_OUTPUT_H
#define ZIPEX_ENGINE_SPECIAL_OUTPUT_H

#include <cstdint>

// Empties the buffer before a member's decoding.
void SpecialDataReset();
// The sink of such a member's data. Never a failed write: bytes past the buffer only mark the
// data longer than kept, and the decoding goes on to the CRC-32 comparison.
bool SpecialDataCollect(const uint8_t* bytes, uint32_t count);
// The hook's maker, given the data gathered; false, with its reason noted, when it could not.
bool MakeSpecialOutput(const char* path);

#endif
