// Members whose output the tool makes instead of a file: their data's first SpecialDataKept
// bytes, gathered for the maker while the engine decodes and checks them.
#include <cstring>

#include "tool/hook_table.h"
#include "tool/query.h"

namespace {

SpecialOutputQuery query = nullptr;
SpecialOutputMaker maker = nullptr;
uint8_t data[SpecialDataKept];
uint32_t length = 0;
bool whole = true;

// Never a failed write: bytes past the buffer only mark the data longer than kept, and the
// decoding goes on to the CRC-32 comparison.
bool Gather(const uint8_t* bytes, uint32_t count) {
    const uint32_t room = SpecialDataKept - length;
    if (count > room) whole = false;
    const uint32_t take = count < room ? count : room;
    std::memcpy(data + length, bytes, take);
    length += take;
    return true;
}

EngineSink SinkFor(uint8_t madeBy, uint32_t externalAttributes) {
    if (!query(madeBy, externalAttributes)) return nullptr;
    length = 0;
    whole = true;
    return Gather;
}

MemberOutcome Make(const char* path) { return maker(path, data, length, whole); }

}  // namespace

void ZipSetSpecialOutput(SpecialOutputQuery newQuery, SpecialOutputMaker newMaker) {
    const bool both = newQuery != nullptr && newMaker != nullptr;
    query = both ? newQuery : nullptr;
    maker = both ? newMaker : nullptr;
    ToolHooks().specialOutput = both ? SinkFor : nullptr;
    ToolHooks().makeSpecialOutput = both ? Make : nullptr;
}
