// Paths and names: the ANSI/OEM conversion that some platforms need, splitting and joining at
// backslashes and colons, comparison and copy. Walks use CharNextA/CharPrevA so that the second
// byte of a double-byte character is never taken for a separator. A forward slash is an
// ordinary character here. Nothing allocates; every output buffer belongs to the caller and
// holds at least MaxPathLength + 1 bytes.
#ifndef ZIPEX_PLATFORM_PATH_H
#define ZIPEX_PLATFORM_PATH_H

#include <cstddef>

#include "base/sizes.h"

bool PlatformIsNt();
bool PlatformIsVersion4();
// Whether names pass between the library and the file system unchanged (asked afresh each time).
bool PlatformKeepsNames();

// ANSI to OEM towards the file system, OEM to ANSI from the archive, where the platform needs
// it; a plain copy elsewhere. dst may be src.
char* NameToOem(char* dst, const char* src);
char* NameToAnsi(char* dst, const char* src);
// A caller's path copied into name in the file system's character set, for a system call;
// false when there is none or it is longer than MaxPathLength.
bool NameForSystem(char (&name)[MaxPathLength + 1], const char* path);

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
// 0 when equal ignoring case by the system's rules.
int PathCompare(const char* a, const char* b);
int PathCopy(char* dst, const char* src);

// In the names the tool gives the engine, this byte stands for a backslash that is a character
// of the name rather than a separator (a name made on Unix may hold one). Every walk here takes
// it for an ordinary character. Once literal backslashes are selected, the Linux layer hands it
// to the system as a backslash; nothing else selects them. A Windows name cannot hold a
// backslash: there the byte stays what it is, and the system refuses it.
constexpr char PathLiteralBackslash = '\x1F';
void PathSelectLiteralBackslashes(bool select);

// The destination of the run under way: prefix is the destination with its separator, as
// names are joined to it ("" for the current folder); null when the run ends. On Linux every
// path below it is then resolved beneath a descriptor of the destination, one folder at a
// time and never through a symbolic link, so that a folder swapped for a link during the run
// is never entered (the call fails, see SystemFailureIsLinkOnTheWay). The destination itself
// is the host's choice, opened following links and held until PathDestinationMayHaveChanged.
// Windows keeps its own rules: nothing is selected there.
void PathSelectDestination(const char* prefix);
// The host may have changed the destination (from its callback): it is opened afresh at the
// next path below it.
void PathDestinationMayHaveChanged();
// A new member's way: the folder the last one was made in is no longer held, so that its way
// is walked afresh however long ago its folders were checked. The destination stays open.
void PathNewWayBelowDestination();

#endif
