// -O CHARSET: names stored in a code page (cp437, cp932, gbk, cp866, ...) turned into UTF-8
// through the C library's iconv.
#ifndef ZIPEX_CLI_NAME_CHARSET_H
#define ZIPEX_CLI_NAME_CHARSET_H

#include <cstddef>

// Opens the conversion from charset to UTF-8; false when the system does not know charset.
bool NameCharsetSelect(const char* charset);

// The name's bytes in the selected character set as UTF-8 into out (size bytes with its NUL);
// false when they are not text of that character set or do not fit.
bool NameCharsetConvert(const char* stored, size_t length, char* out, size_t size);

#endif
