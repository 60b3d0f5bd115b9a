// The tool's run: the tool's scan, its selection and order, and the loop with the tool's
// session, its notices handed to the run's callback in full.
#include "engine/context.h"
#include "engine/extract.h"
#include "tool/member_order.h"
#include "tool/scan_account.h"
#include "tool/session.h"
#include "tool/query.h"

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
