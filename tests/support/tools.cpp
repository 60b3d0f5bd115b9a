/*
 * Runs shell commands, reduces their wait status to a single exit code, and builds zip archives on
 * top of that. makeZipArchive first asks haveTool, then quotes the folder, options, archive path
 * and names with shellQuote, and hands one command line to runCommand. On Windows the stubs make
 * haveTool false, so makeZipArchive returns nullopt before it touches any file.
 */
#include "tools.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "test_files.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace zipex_test {

namespace {

std::string joinedArguments(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& a : arguments) {
        line += " " + shellQuote(a);
    }
    return line;
}

// Top-level names of folder; a name that starts with '-' gets "./" so zip does not read it as
// an option.
std::vector<std::string> topLevelInputs(const std::string& folder) {
    // Only an entry without a slash, or whose first slash is its last character, is kept: "a.txt"
    // stays, "sub/" becomes "sub", and "sub/a.txt" and "sub/x/" are dropped.
    std::vector<std::string> inputs;
    for (const std::string& entry : listEntries(folder)) {
        const size_t slash = entry.find('/');
        if (slash != std::string::npos && slash + 1 != entry.size()) {
            continue;
        }
        const std::string name = entry.substr(0, slash);
        inputs.push_back(name.front() == '-' ? "./" + name : name);
    }
    return inputs;
}

#ifndef _WIN32
int exitCodeOf(int status) {
    // -1 is the failure value of system() and pclose() themselves, not a wait status, so it must
    // be tested before the W macros take it apart.
    if (status == -1) {
        return -1;
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -1;
}
#endif

}  // namespace

#ifdef _WIN32

bool toolsAvailable() { return false; }

int runCommand(const std::string&) { return -1; }

CommandOutput runCommandCapture(const std::string&) { return CommandOutput{}; }

#else

bool toolsAvailable() { return true; }

int runCommand(const std::string& commandLine) {
    return exitCodeOf(std::system(commandLine.c_str()));
}

CommandOutput runCommandCapture(const std::string& commandLine) {
    CommandOutput result;
    std::FILE* pipe = ::popen(commandLine.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char chunk[4096];
    size_t got = 0;
    // Reading until fread gives 0 drains the pipe before pclose waits; a command with much output
    // could otherwise block on a full pipe or be killed by SIGPIPE.
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        result.output.append(chunk, got);
    }
    result.exitCode = exitCodeOf(::pclose(pipe));
    return result;
}

#endif

bool haveTool(const std::string& name) {
    return toolsAvailable() &&
           runCommand("command -v " + shellQuote(name) + " >/dev/null 2>&1") == 0;
}

std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped
        // quote added and the word reopened: it's becomes 'it'\''s'.
        quoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::optional<std::string> makeZipArchive(const std::string& folder,
                                          const std::vector<std::string>& options,
                                          const std::string& archivePath,
                                          const std::vector<std::string>& inputs) {
    if (!haveTool("zip")) {
        return std::nullopt;
    }
    // zip runs inside folder: a relative archive path must still mean what the caller meant.
    std::string base = folder;
    // "out/a/" must give "out/a.zip", not "out/a/.zip"; a lone "/" is left as it is.
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    const std::string archive =
        std::filesystem::absolute(archivePath.empty() ? base + ".zip" : archivePath).string();
    // zip updates an archive that already exists, so members of an earlier one would survive
    // beside the new ones.
    std::remove(archive.c_str());
    const std::vector<std::string> names = inputs.empty() ? topLevelInputs(folder) : inputs;
    // Because of the &&, a folder that cannot be entered also ends in the exception below. Only
    // standard output is discarded; zip's error messages stay visible.
    const std::string command = "cd " + shellQuote(folder) + " && zip -q" +
                                joinedArguments(options) + " " + shellQuote(archive) +
                                joinedArguments(names) + " >/dev/null";
    const int exitCode = runCommand(command);
    if (exitCode != 0) {
        throw std::runtime_error("zip failed with exit code " + std::to_string(exitCode) + ": " +
                                 command);
    }
    return archive;
}

}  // namespace zipex_test
