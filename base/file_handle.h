// How the context record holds an open file. The file layer's handles are Win32 HANDLEs, which
// are pointers; the file layer checks that the two types agree.
#ifndef ZIPEX_BASE_FILE_HANDLE_H
#define ZIPEX_BASE_FILE_HANDLE_H

#include <cstdint>

using FileHandle = void*;

// No file: INVALID_HANDLE_VALUE, the all-ones pointer.
inline FileHandle FileNoHandle() { return reinterpret_cast<FileHandle>(static_cast<intptr_t>(-1)); }

#endif
