// The tool's tests drive the tool's run with the engine tests' host harness: Workspace::extract
// goes through ToolDecompress, and its callback sees each notice as a 32-bit host would, with
// the values fitted as the exports fit them.
#include "harness.h"
#include "tool/query.h"
#include "tool/result.h"
#include "tool/session.h"
#include "tool_run.h"

namespace {

struct HostCall {
    ZipNotifyProc notify;
    const char* password;
};

ToolNotice inHand = {};

uint16_t ToHost(void* self, const ToolNotice& notice) {
    const HostCall& host = *static_cast<const HostCall*>(self);
    inHand = notice;
    const zipex_test::Report report = zipex_test::HostReport(
        {static_cast<MemberEvent>(notice.event), notice.remaining, notice.size});
    return host.notify(1, report.value1, report.value2, host.password);
}

uint16_t ToolRun(const char* archive, const char* destination, ZipNotifyProc notify,
                 const char* password, uint32_t options) {
    HostCall host = {notify, password};
    return ToolResult(
        ToolDecompress(TestSession(), archive, destination, password, options, ToHost, &host));
}

}  // namespace

ToolSession& TestSession() {
    static ToolSession session;
    return session;
}

const ToolNotice& ToolNoticeInHand() { return inHand; }

namespace {

const bool installed = (zipex_test::UseDecompressor(ToolRun), true);

}  // namespace
