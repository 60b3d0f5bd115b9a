// The session's member output: every file member's data into the tool's sink, or, for members
// whose output the tool makes instead of a file, their data's first SpecialDataKept bytes,
// gathered for the maker while the engine decodes and checks them.
#include <cstring>

#include "tool/query.h"
#include "tool/session.h"

namespace {

// Never a failed write: bytes past the buffer only mark the data longer than kept, and the
// decoding goes on to the CRC-32 comparison.
bool Gather(ToolMemberOutput& output, const uint8_t* bytes, uint32_t count) {
    const uint32_t room = SpecialDataKept - output.length;
    if (count > room) output.whole = false;
    const uint32_t take = count < room ? count : room;
    std::memcpy(output.data + output.length, bytes, take);
    output.length += take;
    return true;
}

// The data of a member of either kind: the sink takes every member's when there is one.
bool Write(void* self, const uint8_t* bytes, uint32_t count) {
    ToolMemberOutput& output = ToolSessionSeeing(self).output;
    return output.sink != nullptr ? output.sink(bytes, count) : Gather(output, bytes, count);
}

bool MadeFromData(void* self, uint8_t madeBy, uint32_t externalAttributes) {
    ToolMemberOutput& output = ToolSessionSeeing(self).output;
    if (!output.query(output.specialSelf, madeBy, externalAttributes)) return false;
    output.length = 0;
    output.whole = true;
    return true;
}

MemberOutcome Make(void* self, const char* path) {
    ToolMemberOutput& output = ToolSessionSeeing(self).output;
    return output.maker(output.specialSelf, path, output.data, output.length, output.whole);
}

}  // namespace

void ToolSetOutputSink(ToolSession& session, EngineSink sink) {
    session.output.sink = sink;
    EngineOutput& output = session.engine.output;
    output.dataOnly = sink != nullptr;
    output.write = Write;
}

void ToolSetSpecialOutput(ToolSession& session, SpecialOutputQuery query,
                          SpecialOutputMaker maker, void* self) {
    const bool both = query != nullptr && maker != nullptr;
    session.output.query = both ? query : nullptr;
    session.output.maker = both ? maker : nullptr;
    session.output.specialSelf = both ? self : nullptr;
    EngineOutput& output = session.engine.output;
    output.madeFromData = both ? MadeFromData : nullptr;
    output.make = both ? Make : nullptr;
    output.write = Write;
}
