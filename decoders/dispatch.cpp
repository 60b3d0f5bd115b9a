#include "decoders/dispatch.h"

#include "decoders/explode.h"
#include "decoders/fault.h"
#include "decoders/inflate.h"
#include "decoders/inflate_trees.h"
#include "decoders/stored.h"
#include "decoders/unreduce.h"
#include "decoders/unshrink.h"

namespace {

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

// The decoders a program registered, in the order it did so.
constexpr int RegisteredSlots = 16;
MethodEntry registered[RegisteredSlots];
int registeredCount = 0;

uint16_t lastWithoutDecoder = 0;

MethodDecoder DecoderOf(uint16_t method) {
    for (const MethodEntry& entry : MethodTable) {
        if (entry.method == method) return entry.decoder;
    }
    for (int i = 0; i < registeredCount; ++i) {
        if (registered[i].method == method) return registered[i].decoder;
    }
    return nullptr;
}

}  // namespace

bool MethodRegister(uint16_t method, MethodDecoder decoder) {
    if (decoder == nullptr || DecoderOf(method) != nullptr) return false;
    if (registeredCount == RegisteredSlots) return false;
    registered[registeredCount++] = {method, decoder};
    return true;
}

void MethodUnregisterAll() { registeredCount = 0; }

bool DecodeMember(uint16_t method, ZipStatus* status) {
    DecoderFaultReset();
    const MethodDecoder decoder = DecoderOf(method);
    if (decoder == nullptr) {
        lastWithoutDecoder = method;
        return false;
    }
    *status = decoder(method);
    return true;
}

uint16_t MethodLastWithoutDecoder() { return lastWithoutDecoder; }

void DecodersEndCall() { FreeFixedTrees(); }
