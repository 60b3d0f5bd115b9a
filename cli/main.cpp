// zipex: extracts, lists, tests or prints the members of a ZIP archive with the zipex library
// and exits with its result code. Here the command line is read, what every mode needs is
// installed, and the chosen mode runs.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/archive_name.h"
#include "cli/interrupt.h"
#include "cli/member_patterns.h"
#include "cli/modes.h"
#include "cli/name_charset.h"
#include "cli/options.h"
#include "cli/password_question.h"
#include "tool/library_methods.h"
#include "tool/session.h"
#include "tool/winzip_aes.h"
#include "tool/query.h"

namespace {

// Room for the password of any length: the one given with -P, or a line typed on a terminal,
// which the terminal keeps to 4096 bytes.
constexpr size_t TypedPasswordRoom = 4096 + 1;
std::vector<char> passwordRoom;

void MakePasswordRoom(const char* given) {
    const size_t givenRoom = given != nullptr ? std::strlen(given) + 1 : 0;
    passwordRoom.assign(givenRoom > TypedPasswordRoom ? givenRoom : TypedPasswordRoom, '\0');
}

// Passwords of any length, hidden members treated as any other and volume labels as no problem
// (as unzip does both); and for an extraction, what its mode wants of the tool.
ToolOptions ToolOptionsFor(const CliOptions& options) {
    MakePasswordRoom(options.password);
    ToolOptions tool;
    tool.passwordBuffer = passwordRoom.data();
    tool.passwordSize = passwordRoom.size();
    tool.extractHidden = true;
    tool.volumeLabelsAreNoProblem = true;
    if (options.mode == CliMode::Extract) {
        // Read-only files are replaced like any other, as unzip does: with -o, or when the
        // question is answered yes; -n, and no terminal without -o, keep them as they keep
        // every file.
        tool.replaceReadOnly = true;
        // The report only prints: the folders a run has looked at stay as they were.
        tool.notificationsKeepFolders = true;
    }
    return tool;
}

// Ctrl-C, the password question (only without -P, on a terminal), the tool's options, how the
// archive is read, which members are chosen, the methods decoded through their libraries and
// WinZip AES, and the names the members' writers meant.
void InstallForEveryMode(ToolSession& session, const CliOptions& options) {
    InterruptInstall();
    ToolUseLibraryMethods();
    ToolUseWinZipAes(session);
    ToolSetOptions(session, ToolOptionsFor(options));
    if (options.password == nullptr && isatty(STDIN_FILENO)) {
        PasswordQuestionInstall(session, options.archive);
    }
    ToolSetArchiveScan(session, options.sequential ? ToolArchiveScan::Sequential
                                                   : ToolArchiveScan::CentralDirectory);
    SelectionInstall(session, &options.includes, &options.excludes);
    ToolSetNameRules(session, options.nameCharset != nullptr ? NameCharsetConvert : nullptr);
}

int RunMode(ToolSession& session, const CliOptions& options) {
    switch (options.mode) {
    case CliMode::List:
    case CliMode::ListVerbose: return RunList(session, options);
    case CliMode::Test: return RunTest(session, options);
    case CliMode::Pipe: return RunPipe(session, options);
    case CliMode::Extract: break;
    }
    return RunExtract(session, options);
}

}  // namespace

int main(int argc, char** argv) {
    CliOptions options;
    switch (ParseArguments(argc, argv, &options)) {
    case CliAction::ShowHelp: PrintHelp(stdout); return 0;
    case CliAction::ShowVersion: PrintVersion(stdout); return 0;
    case CliAction::UsageError: PrintUsage(stderr); return ExitUsage;
    case CliAction::Extract: break;
    }
    const std::string archive = ArchiveAsUnzipFinds(options.archive);
    options.archive = archive.c_str();
    // The tool's state for every run of this process (and the workers it forks).
    ToolSession session;
    InstallForEveryMode(session, options);
    int status = RunMode(session, options);
    SelectionReportUnmatched(session);
    return status;
}
