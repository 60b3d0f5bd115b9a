// The tool's engine session, and the tool's questions and options that need nothing but a
// place in it. The questions are the tool's plain functions, kept in one record that is the
// host's self.
#include "tool/engine_session.h"

#include "tool/query.h"

namespace {

// The tool's answers to the engine's host questions, and the callback of the run in hand.
struct ToolHost {
    ToolNotify notify;
    void* notifySelf;
    ReplaceQuery replace;
    PasswordRetryPrompt retry;
    MemberPasswordQuery memberPassword;
    MemberWrittenHook written;
    ZipBeforeFirstWrite beforeFirstWrite;
    OutputCreatedHook created;
};

ToolHost toolHost = {};

// Every notice in full, its event as the library's header numbers it.
uint32_t Notice(void* self, const ProgressNotice& notice) {
    const ToolHost& host = *static_cast<const ToolHost*>(self);
    if (host.notify == nullptr) return 0;
    const ToolNotice told = {static_cast<int32_t>(notice.event), notice.remaining, notice.size};
    return host.notify(host.notifySelf, told);
}

ReplaceAnswer AskReplace(void* self, const char* path, char* newName, size_t size) {
    return static_cast<ToolHost*>(self)->replace(path, newName, size);
}

bool AskRetry(void* self, const char* member, int attempt, char* buffer, size_t size) {
    return static_cast<ToolHost*>(self)->retry(member, attempt, buffer, size);
}

const char* AskMemberPassword(void* self) {
    return static_cast<ToolHost*>(self)->memberPassword();
}

void TellWritten(void* self, const MemberWritten& member) {
    static_cast<ToolHost*>(self)->written(member);
}

bool AskBeforeFirstWrite(void* self) { return static_cast<ToolHost*>(self)->beforeFirstWrite(); }

void TellCreated(void* self, const char* created) {
    static_cast<ToolHost*>(self)->created(created);
}

EngineSession MakeSession() {
    EngineSession made = {};
    made.host.self = &toolHost;
    made.host.notice = Notice;
    return made;
}

EngineSession session = MakeSession();

}  // namespace

EngineSession& ToolEngineSession() { return session; }

void ToolSetRunCallback(ToolNotify notify, void* self) {
    toolHost.notify = notify;
    toolHost.notifySelf = self;
}

void ZipSetReplaceQuery(ReplaceQuery query) {
    toolHost.replace = query;
    session.host.existingFile = query != nullptr ? AskReplace : nullptr;
}
void ZipSetPasswordRetryPrompt(PasswordRetryPrompt prompt) {
    toolHost.retry = prompt;
    session.host.passwordRetry = prompt != nullptr ? AskRetry : nullptr;
}
void ZipSetMemberPasswords(MemberPasswordQuery query) {
    toolHost.memberPassword = query;
    session.host.memberPassword = query != nullptr ? AskMemberPassword : nullptr;
}
void ZipSetMemberWrittenHook(MemberWrittenHook hook) {
    toolHost.written = hook;
    session.host.memberWritten = hook != nullptr ? TellWritten : nullptr;
}
void ZipSetBeforeFirstWrite(ZipBeforeFirstWrite hook) {
    toolHost.beforeFirstWrite = hook;
    session.host.beforeFirstWrite = hook != nullptr ? AskBeforeFirstWrite : nullptr;
}
void ZipSetOutputCreatedHook(OutputCreatedHook hook) {
    toolHost.created = hook;
    session.host.outputCreated = hook != nullptr ? TellCreated : nullptr;
}
void ZipSetNotificationsKeepFolders(bool keep) { session.options.foldersTrusted = keep; }
void ZipSetExtractHidden(bool extract) { session.options.extractHidden = extract; }
void ZipSetPasswordBuffer(char* buffer, size_t size) {
    EngineOptions& options = session.options;
    options.passwordBuffer = size > 0 ? buffer : nullptr;
    options.passwordSize = buffer != nullptr ? size : 0;
}
void ZipSetPasswordsOnly(bool only) { session.options.passwordsOnly = only; }
const char* ZipPasswordHeld() { return session.options.passwordBuffer; }
void ZipSetReplaceReadOnly(bool replace) { session.options.replaceReadOnly = replace; }
void ZipSetVolumeLabelsAreNoProblem(bool noProblem) {
    session.options.volumeLabelsAreNoProblem = noProblem;
}
