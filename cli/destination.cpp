#include "cli/destination.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "cli/display_escape.h"

bool DestinationPrepare(const char* directory) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (!error && std::filesystem::is_directory(directory, error)) return true;
    fprintf(stderr, "zipex: cannot create folder %s: %s\n", EscapeControls(directory).c_str(),
            error ? error.message().c_str() : "a file of that name exists");
    return false;
}
