// The tool's run: the tool's scan, its selection and order, and the loop with the tool's
// session, its notices handed to the run's callback in full.
#include "engine/context.h"
#include "engine/extract.h"
#include "tool/engine_session.h"
#include "tool/member_order.h"
#include "tool/scan_account.h"
#include "tool/query.h"

ZipStatus ToolDecompress(const char* archivePath, const char* destination, const char* password,
                         uint32_t optionWord, ToolNotify notify, void* self) {
    ZipStatus status = ToolScan(archivePath);
    if (status != ZS_OK) return status;
    SelectMembers();
    EngineSession& session = ToolEngineSession();
    session.order = SelectedMemberOrder();
    ToolSetRunCallback(notify, self);
    status = ExtractAll(session, destination, password, MakeOptions(optionWord));
    ToolSetRunCallback(nullptr, nullptr);
    ContextReset();
    return status;
}
