/*
 * Gathers the leading bytes of one member in a fixed static buffer and later hands them to a hook,
 * so the order is reset, collect as often as data arrives, then make.
 */
#include "engine/special_output.h"

#include <cstring>

#include "engine/hooks.h"

namespace {

uint8_t specialData[SpecialDataKept];
uint32_t specialLength = 0;
bool specialWhole = true;

}  // namespace

void SpecialDataReset() {
    specialLength = 0;
    specialWhole = true;
}

bool SpecialDataCollect(const uint8_t* bytes, uint32_t count) {
    const uint32_t room = SpecialDataKept - specialLength;
    if (count > room) specialWhole = false;
    // With 10 bytes of room and a count of 25, 10 are copied and 15 dropped.
    const uint32_t take = count < room ? count : room;
    std::memcpy(specialData + specialLength, bytes, take);
    specialLength += take;
    return true;
}

bool MakeSpecialOutput(const char* path) {
    const EngineHooks& hooks = Hooks();
    if (hooks.makeSpecialOutput == nullptr) return false;
    const MemberOutcome outcome =
        hooks.makeSpecialOutput(path, specialData, specialLength, specialWhole);
    if (outcome.reason == MemberReason::None) return true;
    ReasonNoteOutcome(outcome);
    return false;
}
