// External programs as test oracles and fixture makers: Info-ZIP zip and unzip, 7-Zip,
// Python's zipfile. Only the native build runs them; on Windows every function here reports the
// tools unavailable, so that the tests that need them skip.
#ifndef ZIPEX_TESTS_SUPPORT_TOOLS_H
#define ZIPEX_TESTS_SUPPORT_TOOLS_H

#include <optional>
#include <string>
#include <vector>

namespace zipex_test {

// false on Windows: no command is ever run there.
bool toolsAvailable();

// Runs a shell command line; its exit code, or -1 when tools are unavailable or the command
// could not be started. A command killed by a signal gives 128 + the signal number.
int runCommand(const std::string& commandLine);

struct CommandOutput {
    int exitCode = -1;
    std::string output;  // what the command wrote to its standard output
};
CommandOutput runCommandCapture(const std::string& commandLine);

// The program can be found on the PATH.
bool haveTool(const std::string& name);

// One shell word that stands for text exactly.
std::string shellQuote(const std::string& text);

// Makes an archive with Info-ZIP zip from the contents of folder: zip runs inside folder with
// the given options (e.g. {"-0"}, {"-9", "-r"}, {"-0", "-P", "pw"}) on inputs (default: every
// top-level entry of folder, sorted; without "-r" a sub-folder is stored as a folder entry
// only), so member names are relative to folder. The archive is written to archivePath
// (default: folder + ".zip"), replacing any file there, and its path is returned. nullopt when
// zip is unavailable; std::runtime_error when zip fails.
//
// Note: with -P, zip 3.0 writes every encrypted member with general-purpose bit 3 set and a
// PK\7\8 data descriptor after its data, even into a seekable file where the local header also
// gets the real CRC-32 and sizes. Bit 3 also changes the check byte: zip derives it from the
// high byte of the member's DOS time instead of the CRC-32. A reader that walks the records
// back to back meets the descriptor signature where it expects the next header.
std::optional<std::string> makeZipArchive(const std::string& folder,
                                          const std::vector<std::string>& options,
                                          const std::string& archivePath = std::string(),
                                          const std::vector<std::string>& inputs = {});

}  // namespace zipex_test

#endif
