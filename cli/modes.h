// -t and -p: the selected members decoded into the engine's output sink instead of files.
#ifndef ZIPEX_CLI_MODES_H
#define ZIPEX_CLI_MODES_H

// Decodes and checks every selected member, writing nothing, with one verdict line per
// member as unzip -t prints them and a closing line, which counts the members tested when
// they were chosen by pattern. Returns the result code.
int TestMembers(const char* archive, const char* password, bool quiet, bool chosen);

// Writes the selected members' bytes to standard output, one after the other; problems go
// to standard error. Returns the result code.
int PipeMembers(const char* archive, const char* password);

#endif
