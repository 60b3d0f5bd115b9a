// A test selector of the Linux platform: bytes [start, end) of every file cannot be read, as a
// damaged sector cannot: a read of the file layer that asks for any of them fails with EIO and
// reads nothing. start >= end (the default): every byte can be read.
#ifndef ZIPEX_PLATFORM_POSIX_READ_FAULT_H
#define ZIPEX_PLATFORM_POSIX_READ_FAULT_H

#include <cstdint>

void PosixSelectReadFault(int64_t start, int64_t end);
// Whether a read of count bytes from descriptor fd's position asks for a byte of that range.
bool PosixReadAsksForFault(int fd, uint32_t count);

#endif
