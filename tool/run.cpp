// The tool's run: the tool's scan, its selection and order, and the loop with the tool's
// session, its notices handed to the run's callback in full; and the runs named for what the
// tool's user asks, each a thin call of it with the output its mode needs.
#include "engine/context.h"
#include "engine/extract.h"
#include "tool/member_order.h"
#include "tool/scan_account.h"
#include "tool/session.h"
#include "tool/query.h"

namespace {

// ZIP_Decompress's option word of a run that keeps the members' folder names.
constexpr uint32_t KeepFoldersWord = 1;

// A test's data go nowhere: the CRC-32 comparison is all that is made of them.
bool Discard(const uint8_t* /*bytes*/, uint32_t /*count*/) { return true; }

// The shared run, with sink as the session's output for this run alone (null: files).
ZipStatus RunWithOutput(ToolSession& session, const char* archivePath, const char* destination,
                        const char* password, uint32_t optionWord, EngineSink sink,
                        ToolNotify notify, void* self) {
    const EngineSink before = session.output.sink;
    ToolSetOutputSink(session, sink);
    const ZipStatus status =
        ToolDecompress(session, archivePath, destination, password, optionWord, notify, self);
    ToolSetOutputSink(session, before);
    return status;
}

}  // namespace

ZipStatus ToolDecompress(ToolSession& session, const char* archivePath, const char* destination,
                         const char* password, uint32_t optionWord, ToolNotify notify, void* self) {
    ZipStatus status = ToolScan(session, archivePath);
    ToolSeeNoMember(session);
    if (status != ZS_OK) return status;
    SelectMembers(session);
    session.engine.order = SelectedMemberOrder(session);
    session.host.notify = notify;
    session.host.notifySelf = self;
    status = ExtractAll(session.engine, destination, password, MakeOptions(optionWord));
    session.host.notify = nullptr;
    session.host.notifySelf = nullptr;
    ToolSeeNoMember(session);
    ContextReset();
    return status;
}

ZipStatus ToolExtract(ToolSession& session, const char* archivePath, const char* destination,
                      const char* password, bool keepFolders, ToolNotify notify, void* self) {
    return RunWithOutput(session, archivePath, destination, password,
                         keepFolders ? KeepFoldersWord : 0, nullptr, notify, self);
}

ZipStatus ToolTest(ToolSession& session, const char* archivePath, const char* password,
                   ToolNotify notify, void* self) {
    return RunWithOutput(session, archivePath, nullptr, password, KeepFoldersWord, Discard, notify,
                         self);
}

ZipStatus ToolPipe(ToolSession& session, const char* archivePath, const char* password,
                   EngineSink sink, ToolNotify notify, void* self) {
    return RunWithOutput(session, archivePath, nullptr, password, KeepFoldersWord, sink, notify,
                         self);
}
