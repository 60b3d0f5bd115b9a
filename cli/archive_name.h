// The archive as unzip finds it when its name is given without the suffix.
#ifndef ZIPEX_CLI_ARCHIVE_NAME_H
#define ZIPEX_CLI_ARCHIVE_NAME_H

#include <string>

// The path given when it names a regular file; else the first of the path with ".zip" and
// with ".ZIP" appended that names one (so "zipex -l photos" reads photos.zip, also beside a
// folder "photos"); else the path given, whose fault the mode reports.
std::string ArchiveAsUnzipFinds(const char* given);

#endif
