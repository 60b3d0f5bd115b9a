// The replace query: -o, -n, or unzip's question on the terminal.
#include "cli/replace.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cli/display_escape.h"
#include "cli/interrupt.h"
#include "cli/messages.h"
#include "cli/prompt.h"
#include "cli/report.h"
#include "tool/query.h"

namespace {

ReplaceMode mode = ReplaceMode::Ask;

// "new name: " until a name is typed; false when the input ends.
bool AskNewName(char* newName, size_t size) {
    while (PromptLine(NewNameQuestion, newName, size)) {
        if (newName[0] != '\0') return true;
    }
    return false;
}

// unzip's question and answers. An answer it does not know asks again; the end of the input
// (or Ctrl-C) keeps this file and every later one.
ReplaceAnswer AskOnTerminal(const char* path, char* newName, size_t size) {
    ReportBeforePrompt();
    const std::string question = ReplaceQuestion(ShownMemberName(path));
    char answer[64];
    for (;;) {
        if (InterruptRequested() || !PromptLine(question.c_str(), answer, sizeof answer)) {
            mode = ReplaceMode::Never;
            return ReplaceAnswer::Keep;
        }
        switch (answer[0]) {
        case 'y': return ReplaceAnswer::Replace;
        case 'n': return ReplaceAnswer::Keep;
        case 'A': mode = ReplaceMode::Always; return ReplaceAnswer::Replace;
        case 'N': mode = ReplaceMode::Never; return ReplaceAnswer::Keep;
        case 'r':
            if (AskNewName(newName, size)) return ReplaceAnswer::Rename;
            mode = ReplaceMode::Never;
            return ReplaceAnswer::Keep;
        default: fputs(InvalidResponseLine(answer).c_str(), stderr); break;
        }
    }
}

}  // namespace

ReplaceAnswer ReplaceDecide(void* /*self*/, const char* path, char* newName, size_t size) {
    switch (mode) {
    case ReplaceMode::Always: return ReplaceAnswer::Replace;
    case ReplaceMode::Never: return ReplaceAnswer::Keep;
    case ReplaceMode::Ask: break;
    }
    return AskOnTerminal(path, newName, size);
}

bool ReplaceMayAsk() { return mode == ReplaceMode::Ask; }

ReplaceAnswer ReplaceWithoutAsking() {
    return mode == ReplaceMode::Always ? ReplaceAnswer::Replace : ReplaceAnswer::Keep;
}

void ReplaceInstall(ToolSession& session, ReplaceMode chosen, bool terminal) {
    mode = chosen == ReplaceMode::Ask && !terminal ? ReplaceMode::Never : chosen;
    ToolSetReplaceQuery(session, ReplaceDecide, nullptr);
}
