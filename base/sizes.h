// The fixed sizes the engine is built from. The context record holds buffers of these sizes,
// so they are set here, below every layer that fills those buffers.
#ifndef ZIPEX_BASE_SIZES_H
#define ZIPEX_BASE_SIZES_H

#include <cstddef>
#include <cstdint>

// Longest path, and longest member name kept, in bytes; every path buffer holds at least
// MaxPathLength + 1 bytes.
constexpr size_t MaxPathLength = 280;

// The input buffer: compressed data are read from the archive in blocks of this size.
constexpr uint32_t InputBufferSize = 4096;

// The output window: decoded bytes are staged and checked in blocks of this size, and full
// windows gather into writes of up to OutputPendingWindows of them.
constexpr uint32_t OutputBufferSize = 4096;
constexpr uint32_t OutputPendingWindows = 15;

// Longest password traditional encryption is given; a longer one skips encrypted members.
constexpr uint32_t CryptMaxPassword = 21;

#endif
