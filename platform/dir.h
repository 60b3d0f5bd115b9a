// Folder creation with every missing folder above it.
#ifndef ZIPEX_PLATFORM_DIR_H
#define ZIPEX_PLATFORM_DIR_H

#include <cstddef>

// 1 when the folder exists at the end (created now or already there), 0 when it was not made.
// Converts the path with NameToOem first.
int DirCreatePath(const char* path);
// The same on an already converted path; recursive, creating the missing folders nearest the
// root first.
int DirCreateChain(const char* path);
// True when what path names, or a folder on the way to it, from the byte at start on, is a
// symbolic link, a junction or a device: nothing may be created or written through it. The
// part before start (the destination a host chose) is not looked at; the walk ends at the
// first part that does not exist. Converts the path with NameToOem first.
bool DirPathHasLink(const char* path, size_t start);
// One folder: 0 on success, -1 on failure with errno ENOENT (nothing there) or EACCES
// (something there).
int DirCreate(const char* path);

#endif
