#include "decoders/dispatch.h"

#include "decoders/explode.h"
#include "decoders/fault.h"
#include "decoders/inflate.h"
#include "decoders/inflate_trees.h"
#include "decoders/stored.h"
#include "decoders/unreduce.h"
#include "decoders/unshrink.h"

namespace {

// A method's decoder, given the method (reducing takes its compression factor from it).
using MethodDecoder = ZipStatus (*)(uint16_t method);

struct MethodEntry {
    uint16_t method;
    MethodDecoder decoder;  // nullptr: named, not yet decoded
};

// Reducing's four methods differ only in their compression factor, the method less one.
ZipStatus ReduceWithFactor(uint16_t method) {
    return Unreduce(method - MethodReducedFactor1 + 1u);
}

// Every method this library names, and the decoder of those it decodes. A method without an
// entry, or whose entry has no decoder, is not supported: the member is skipped.
constexpr MethodEntry MethodTable[] = {
    {MethodStored, [](uint16_t) { return CopyStored(); }},
    {MethodShrunk, [](uint16_t) { return Unshrink(); }},
    {MethodReducedFactor1, ReduceWithFactor},
    {MethodReducedFactor2, ReduceWithFactor},
    {MethodReducedFactor3, ReduceWithFactor},
    {MethodReducedFactor4, ReduceWithFactor},
    {MethodImploded, [](uint16_t) { return Explode(); }},
    {MethodDeflated, [](uint16_t) { return Inflate(); }},
};

MethodDecoder DecoderOf(uint16_t method) {
    for (const MethodEntry& entry : MethodTable) {
        if (entry.method == method) return entry.decoder;
    }
    return nullptr;
}

}  // namespace

bool DecodeMember(uint16_t method, ZipStatus* status) {
    DecoderFaultReset();
    const MethodDecoder decoder = DecoderOf(method);
    if (decoder == nullptr) return false;
    *status = decoder(method);
    return true;
}

void DecodersEndCall() { FreeFixedTrees(); }
