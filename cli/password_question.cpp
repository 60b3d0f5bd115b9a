// The password question: unzip's wording, the member named on the first try.
#include "cli/password_question.h"

#include <string>

#include "cli/display_escape.h"
#include "cli/interrupt.h"
#include "cli/messages.h"
#include "cli/prompt.h"
#include "cli/report.h"
#include "tool/query.h"

namespace {

const char* archiveName = "";
bool installed = false;

}  // namespace

// The library asks for an encrypted member whose password is missing or wrong, naming it;
// the screen is tidied first so that the prompt starts on a line of its own.
bool PasswordQuestionAsk(void* /*self*/, const char* member, int attempt, char* buffer,
                         size_t size) {
    ReportBeforePrompt();
    if (InterruptRequested()) return false;
    const std::string question =
        attempt == 1 ? PasswordQuestion(EscapeControls(archiveName), ShownMemberName(member))
                     : PasswordAgainQuestion;
    return PromptSecret(question.c_str(), buffer, size);
}

void PasswordQuestionInstall(ToolSession& session, const char* archive) {
    archiveName = archive;
    installed = true;
    ToolSetPasswordRetryPrompt(session, PasswordQuestionAsk, nullptr);
}

bool PasswordQuestionInstalled() { return installed; }
