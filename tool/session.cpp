// The tool's session, and the tool's questions and options that need nothing but a place in
// it. The questions are the tool's plain functions, kept in the session's host answers; every
// interface of its engine session is handed the tool session as its self.
#include "tool/session.h"

#include "base/context.h"
#include "base/records.h"
#include "engine/extract.h"
#include "engine/outcome.h"
#include "tool/query.h"

namespace {

// What a notice tells of the member in hand: the same for its progress and its event.
ToolNoticeMember NoticeMember() {
    ToolNoticeMember member = {};
    member.outcome = EngineMemberOutcome();
    // Taken from the outcome's stoppedRun alone, so any other outcome reaches the callback in
    // outcome with failed left false.
    member.failed = member.outcome.stoppedRun;
    // With no header in hand the notice still carries the outcome; name and folder stay as the
    // empty initializer left them.
    if (zipContext.currentHeader == nullptr) return member;
    // The name lies right behind the header's fixed part. This points into the header itself, so
    // it is good only as long as that header is.
    member.name = reinterpret_cast<const char*>(zipContext.currentHeader + CENTRAL_HEADER_SIZE);
    // Just the lowest byte of the four-byte attributes, where ZIP keeps the DOS attribute bits.
    member.folder = MemberIsFolder(zipContext.currentHeader[CD_EXTERNAL_ATTRIBUTES], member.name);
    return member;
}

// Every notice in full, its event as the library's header numbers it, with its member.
uint32_t Notice(void* self, const ProgressNotice& notice) {
    // The member is noted in the session before the test for a callback, so a run without one
    // still keeps the current member up to date.
    const ToolHostAnswers& host = ToolSessionSeeing(self).host;
    // ToolDecompress sets notify just around ExtractAll and clears it afterwards, so null is an
    // ordinary case here.
    if (host.notify == nullptr) return 0;
    const ToolNotice told = {static_cast<int32_t>(notice.event), notice.remaining, notice.size,
                             NoticeMember()};
    return host.notify(host.notifySelf, told);
}

// Needs no null test: ToolSetReplaceQuery hands this forward to the engine only along with a query
// that is not null. The forwards below rely on their own setters in the same way.
ReplaceAnswer AskReplace(void* self, const char* path, char* newName, size_t size) {
    const ToolHostAnswers& host = ToolSessionSeeing(self).host;
    return host.replace(host.replaceSelf, path, newName, size);
}

bool AskRetry(void* self, const char* member, int attempt, char* buffer, size_t size) {
    const ToolHostAnswers& host = ToolSessionSeeing(self).host;
    return host.retry(host.retrySelf, member, attempt, buffer, size);
}

const char* AskMemberPassword(void* self) {
    const ToolHostAnswers& host = ToolSessionSeeing(self).host;
    return host.memberPassword(host.memberPasswordSelf);
}

// As in the other forwards, the session's current member is brought up to date first, so a hook
// that queries the session finds the member it is being told about.
void TellWritten(void* self, const MemberWritten& member) {
    const ToolHostAnswers& host = ToolSessionSeeing(self).host;
    host.written(host.writtenSelf, member);
}

bool AskBeforeFirstWrite(void* self) {
    const ToolHostAnswers& host = ToolSessionSeeing(self).host;
    return host.beforeFirstWrite(host.beforeFirstWriteSelf);
}

void TellCreated(void* self, const char* created) {
    const ToolHostAnswers& host = ToolSessionSeeing(self).host;
    host.created(host.createdSelf, created);
}

}  // namespace

// Each self is the address of this very object, which is why a session can't be copied: a copy's
// engine would call back into the original. Notice is installed for good, while the setters below
// install the other host forwards on demand.
ToolSession::ToolSession() : engine() {
    engine.host.self = this;
    engine.host.notice = Notice;
    engine.output.self = this;
    engine.order.self = this;
    engine.scanner.self = this;
    engine.ciphers.self = this;
    engine.names.self = this;
}

void ToolSetReplaceQuery(ToolSession& session, ReplaceQuery query, void* self) {
    session.host.replace = query;
    session.host.replaceSelf = self;
    // A null query takes the forward away as well, so the engine sees that there is nobody to ask
    // instead of calling through a null pointer.
    session.engine.host.existingFile = query != nullptr ? AskReplace : nullptr;
}
void ToolSetPasswordRetryPrompt(ToolSession& session, PasswordRetryPrompt prompt, void* self) {
    session.host.retry = prompt;
    session.host.retrySelf = self;
    session.engine.host.passwordRetry = prompt != nullptr ? AskRetry : nullptr;
}
void ToolSetMemberPasswords(ToolSession& session, MemberPasswordQuery query, void* self) {
    session.host.memberPassword = query;
    session.host.memberPasswordSelf = self;
    session.engine.host.memberPassword = query != nullptr ? AskMemberPassword : nullptr;
}
void ToolSetMemberWrittenHook(ToolSession& session, MemberWrittenHook hook, void* self) {
    session.host.written = hook;
    session.host.writtenSelf = self;
    session.engine.host.memberWritten = hook != nullptr ? TellWritten : nullptr;
}
void ToolSetBeforeFirstWrite(ToolSession& session, ToolBeforeFirstWrite hook, void* self) {
    session.host.beforeFirstWrite = hook;
    session.host.beforeFirstWriteSelf = self;
    session.engine.host.beforeFirstWrite = hook != nullptr ? AskBeforeFirstWrite : nullptr;
}
void ToolSetOutputCreatedHook(ToolSession& session, OutputCreatedHook hook, void* self) {
    session.host.created = hook;
    session.host.createdSelf = self;
    session.engine.host.outputCreated = hook != nullptr ? TellCreated : nullptr;
}
// Each call overwrites all the options below. To change a single one, start from ToolOptionsOf,
// alter that field and hand the result back.
void ToolSetOptions(ToolSession& session, const ToolOptions& options) {
    EngineOptions& engine = session.engine.options;
    engine.extractHidden = options.extractHidden;
    engine.volumeLabelsAreNoProblem = options.volumeLabelsAreNoProblem;
    engine.replaceReadOnly = options.replaceReadOnly;
    engine.foldersTrusted = options.notificationsKeepFolders;
    engine.passwordsOnly = options.passwordsOnly;
    // The buffer counts only with both a pointer and a size above zero. A pointer with size 0, or
    // null with size 64, is stored as null and 0, so the two never disagree.
    const bool buffer = options.passwordBuffer != nullptr && options.passwordSize > 0;
    engine.passwordBuffer = buffer ? options.passwordBuffer : nullptr;
    engine.passwordSize = buffer ? options.passwordSize : 0;
}
// The mirror of ToolSetOptions: a field added to one must be added to the other, or a read and
// write back would lose it. The password pair comes back as stored, not as first given.
ToolOptions ToolOptionsOf(const ToolSession& session) {
    const EngineOptions& engine = session.engine.options;
    ToolOptions options;
    options.extractHidden = engine.extractHidden;
    options.volumeLabelsAreNoProblem = engine.volumeLabelsAreNoProblem;
    options.replaceReadOnly = engine.replaceReadOnly;
    options.notificationsKeepFolders = engine.foldersTrusted;
    options.passwordsOnly = engine.passwordsOnly;
    options.passwordBuffer = engine.passwordBuffer;
    options.passwordSize = engine.passwordSize;
    return options;
}
// This is the caller's own buffer, not a copy, so it must outlive its use by the session; null
// when ToolSetOptions took none.
const char* ToolPasswordHeld(const ToolSession& session) {
    return session.engine.options.passwordBuffer;
}
