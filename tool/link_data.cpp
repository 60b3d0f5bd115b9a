// The session's member output: every file member's data into the tool's sink, or, for members
// whose output the tool makes instead of a file, their data's first SpecialDataKept bytes,
// gathered for the maker while the engine decodes and checks them.
#include <cstring>

#include "tool/engine_session.h"
#include "tool/query.h"

namespace {

EngineSink sink = nullptr;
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

// The data of a member of either kind: the sink takes every member's when there is one.
bool Write(void* /*self*/, const uint8_t* bytes, uint32_t count) {
    return sink != nullptr ? sink(bytes, count) : Gather(bytes, count);
}

bool MadeFromData(void* /*self*/, uint8_t madeBy, uint32_t externalAttributes) {
    if (!query(madeBy, externalAttributes)) return false;
    length = 0;
    whole = true;
    return true;
}

MemberOutcome Make(void* /*self*/, const char* path) { return maker(path, data, length, whole); }

}  // namespace

void ZipSetOutputSink(EngineSink newSink) {
    sink = newSink;
    EngineOutput& output = ToolEngineSession().output;
    output.dataOnly = newSink != nullptr;
    output.write = Write;
}

void ZipSetSpecialOutput(SpecialOutputQuery newQuery, SpecialOutputMaker newMaker) {
    const bool both = newQuery != nullptr && newMaker != nullptr;
    query = both ? newQuery : nullptr;
    maker = both ? newMaker : nullptr;
    EngineOutput& output = ToolEngineSession().output;
    output.madeFromData = both ? MadeFromData : nullptr;
    output.make = both ? Make : nullptr;
    output.write = Write;
}
