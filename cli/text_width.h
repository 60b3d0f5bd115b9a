// How many terminal columns a name takes, and its end cut to a number of columns. Names are
// measured as UTF-8: a CJK character takes two columns, a combining mark none, and a byte that
// starts no valid character one (the terminal shows a replacement for it).
#ifndef ZIPEX_CLI_TEXT_WIDTH_H
#define ZIPEX_CLI_TEXT_WIDTH_H

#include <string>

// The columns text takes.
int TextColumns(const std::string& text);

// text when it fits in columns; else "..." and as much of its end as fits behind it, cut
// between characters, never between a character and a combining mark that belongs to it.
// *used receives the columns of the result.
std::string TextTailInColumns(const std::string& text, int columns, int* used);

#endif
