// Folder creation with every missing folder above it.
#ifndef ZIPEX_PLATFORM_DIR_H
#define ZIPEX_PLATFORM_DIR_H

// 1 when the folder exists at the end (created now or already there), 0 when it was not made.
// Converts the path with NameToOem first.
int DirCreatePath(const char* path);
// The same on an already converted path; recursive, creating the missing folders nearest the
// root first.
int DirCreateChain(const char* path);
// One folder: 0 on success, -1 on failure with errno ENOENT (nothing there) or EACCES
// (something there).
int DirCreate(const char* path);

#endif
