// Paths and names: the ANSI/OEM conversion that some platforms need, splitting and joining at
// backslashes and colons, comparison and copy. Walks go character by character (PathNextChar,
// PathPrevChar) so that the second byte of a double-byte character is never taken for a
// separator. A forward slash is an ordinary character here. Nothing allocates; every output
// buffer belongs to the caller and holds at least MaxPathLength + 1 bytes.
#ifndef ZIPEX_PLATFORM_PATH_H
#define ZIPEX_PLATFORM_PATH_H

#include <cstddef>

#include "base/sizes.h"
#include "platform/system_path.h"

// ANSI to OEM towards the file system, OEM to ANSI from the archive, where the platform needs
// it (Win32s); a plain copy elsewhere, and always on Linux. dst may be src.
char* NameToOem(char* dst, const char* src);
char* NameToAnsi(char* dst, const char* src);
// A caller's path copied into name in the file system's character set, for a system call;
// false when there is none or it is longer than MaxPathLength.
bool NameForSystem(char (&name)[MaxPathLength + 1], const char* path);

// The character after the one at p (p itself at the NUL), and the first byte of the character
// before current, walking from start: in the ANSI code page on Windows, single bytes on Linux.
const char* PathNextChar(const char* p);
char* PathNextChar(char* p);
const char* PathPrevChar(const char* start, const char* current);

// Position of the NUL.
const char* PathEnd(const char* s);
// First byte of the last character; s itself for an empty string.
const char* PathLastChar(const char* s);
// The last backslash or colon, or nullptr.
const char* PathLastSeparator(const char* s);
// The part after the last separator; the whole path when it has none.
char* PathNamePart(char* dst, const char* path);
// The part before the last separator (a colon stays, a backslash goes); empty when none.
char* PathDirPart(char* dst, const char* path);
// name and dir may be null.
void PathSplit(const char* path, char* dir, char* name);
// Appends a backslash unless the last character is one (D: becomes D:\, "" becomes "\").
char* PathEnsureSeparator(char* s);
char* PathAppend(char* s, const char* name);
char* PathJoin(char* dst, const char* a, const char* b);
// 0 when the two name the same path by the system's rules: ignoring case on Windows; byte for
// byte on Linux, whose file systems take names that differ in case for other files.
int PathCompare(const char* a, const char* b);
int PathCopy(char* dst, const char* src);

// The destination of the run under way: prefix is the destination with its separator, as
// names are joined to it ("" for the current folder); null when the run ends. spelling is how
// the run's names become the system's (see system_path.h), in force until the run ends. On Linux every
// path below it is then resolved beneath a descriptor of the destination, one folder at a
// time and never through a symbolic link, so that a folder swapped for a link during the run
// is never entered (the call fails, see SystemFailureIsLinkOnTheWay). The destination itself
// is the host's choice, opened following links and held until PathDestinationMayHaveChanged.
// Windows keeps its own rules: nothing is selected there.
void PathSelectDestination(const char* prefix, PathSpelling spelling);
// The host may have changed the destination (from its callback): it is opened afresh at the
// next path below it.
void PathDestinationMayHaveChanged();
// A new member's way: the folder the last one was made in is no longer held, so that its way
// is walked afresh however long ago its folders were checked. The destination stays open.
void PathNewWayBelowDestination();

#endif
