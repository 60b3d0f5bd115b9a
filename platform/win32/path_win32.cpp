// The Win32 side of paths: the system's comparison. Windows keeps its own rules below a
// destination, so a run's destination and spelling select nothing here.
#include "platform/path.h"

#include "platform/win32/win32.h"

int PathCompare(const char* a, const char* b) { return lstrcmpiA(a, b); }

void PathSelectDestination(const char* prefix, PathSpelling spelling) {
    (void)prefix;
    (void)spelling;
}

void PathDestinationMayHaveChanged() {}

void PathNewWayBelowDestination() {}
