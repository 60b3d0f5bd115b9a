// Making the destination folder, and saying why it cannot be made.
#include "cli/destination.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "cli/display_escape.h"
#include "cli/messages.h"

bool DestinationPrepare(const char* directory) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (!error && std::filesystem::is_directory(directory, error)) return true;
    const std::string why = error ? error.message() : FileOfThatNameExists;
    fputs(CannotCreateFolderLine(EscapeControls(directory), why).c_str(), stderr);
    return false;
}
