// The tool's hooks that need nothing but a place in the table.
#include "tool/hook_table.h"

#include "tool/query.h"

EngineHooks& ToolHooks() {
    // Made at the first call and zeroed, so a hook that was never set reads as null and a switch
    // as false.
    static EngineHooks table = {};
    // Runs at every call, not just the first, but always with the same table's address. Even
    // ZipPasswordHeld, which only reads, therefore installs the table.
    EngineSetHooks(&table);
    return table;
}

void ZipSetReplaceQuery(ReplaceQuery query) { ToolHooks().existingFile = query; }
void ZipSetPasswordRetryPrompt(PasswordRetryPrompt prompt) { ToolHooks().passwordRetry = prompt; }
void ZipSetMemberWrittenHook(MemberWrittenHook hook) { ToolHooks().memberWritten = hook; }
void ZipSetMemberFilter(ZipMemberFilter filter) { ToolHooks().selectMember = filter; }
void ZipSetOutputSink(EngineSink sink) { ToolHooks().sink = sink; }
void ZipSetBeforeFirstWrite(ZipBeforeFirstWrite hook) { ToolHooks().beforeFirstWrite = hook; }
void ZipSetFileTimeQuery(FileTimeQuery query) { ToolHooks().fileTime = query; }
void ZipSetOutputCreatedHook(OutputCreatedHook hook) { ToolHooks().outputCreated = hook; }
void ZipSetNotificationsKeepFolders(bool keep) { ToolHooks().notificationsKeepFolders = keep; }
void ZipSetExtractHidden(bool extract) { ToolHooks().extractHidden = extract; }
void ZipSetPasswordBuffer(char* buffer, size_t size) {
    EngineHooks& hooks = ToolHooks();
    // Buffer and size are cleared together: a buffer with size 0, or a null buffer with size 64,
    // both end as null and 0. The table keeps the caller's pointer, not a copy, so the buffer must
    // outlive its use.
    hooks.passwordBuffer = size > 0 ? buffer : nullptr;
    hooks.passwordSize = buffer != nullptr ? size : 0;
}
void ZipSetPasswordsOnly(bool only) { ToolHooks().passwordsOnly = only; }
void ZipSetMemberPasswords(MemberPasswordQuery query) { ToolHooks().memberPassword = query; }
const char* ZipPasswordHeld() { return ToolHooks().passwordBuffer; }
void ZipSetReplaceReadOnly(bool replace) { ToolHooks().replaceReadOnly = replace; }
void ZipSetVolumeLabelsAreNoProblem(bool noProblem) {
    ToolHooks().volumeLabelsAreNoProblem = noProblem;
}
