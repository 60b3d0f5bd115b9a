// How a path in the engine's spelling becomes the system's. The engine separates folders with
// backslashes. A name made on Unix may hold a backslash of its own: the tool's name rules spell
// it with a byte of its own (PathNameBackslash), which every walk of the path rules takes for an
// ordinary character. Each run says whether its names may hold that byte (a PathSpelling, given
// by whoever starts the run); on Linux it then reaches the system as a backslash, while the
// separators become slashes. A Windows name cannot hold a backslash: there the byte stays what
// it is, and the system refuses it.
#ifndef ZIPEX_PLATFORM_SYSTEM_PATH_H
#define ZIPEX_PLATFORM_SYSTEM_PATH_H

#include <cstddef>

struct PathSpelling {
    bool nameBackslashes;  // PathNameBackslash stands for a backslash of a name
};
// Names as the archive stores them (the library's): a backslash always separates.
constexpr PathSpelling PathSpellingStored = {false};
// Names spelt by the tool's name rules, which may hold backslashes of their own.
constexpr PathSpelling PathSpellingWithNameBackslashes = {true};

// The byte that stands for a backslash of a name, for the name rules that write it.
char PathNameBackslash();
// Whether path holds that byte anywhere (a path typed by a user must not).
bool PathHoldsNameBackslash(const char* path);

// The path as the Linux system takes it: backslashes become slashes and, with the spelling's
// name backslashes, their byte a backslash. Into system (capacity bytes); false when it does
// not fit. Used on Linux only; Windows takes the engine's spelling as it is.
bool PathForLinux(PathSpelling spelling, const char* path, char* system, size_t capacity);

#endif
