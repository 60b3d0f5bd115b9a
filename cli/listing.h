// -l and -v: the archive's members as Info-ZIP unzip lists them, in the same columns.
#ifndef ZIPEX_CLI_LISTING_H
#define ZIPEX_CLI_LISTING_H

// Lists the selected members of archive; verbose adds method, compressed size, ratio and
// CRC-32. Returns the exit status: 0, or the result code of an archive that could not be read.
int ListMembers(const char* archive, bool verbose);

#endif
