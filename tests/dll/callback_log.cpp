/*
 * Appends each HostCallback call to one unlocked list shared by the whole program, which Reset
 * empties before a run and CallbackLog reads back afterwards.
 */
#include "callback_log.h"

namespace zipex_dll_test {

namespace {
std::vector<CallbackCall> calls;
size_t stopAtCall = 0;
}  // namespace

void CallbackLog::Reset(size_t stopAt) {
    calls.clear();
    stopAtCall = stopAt;
}

const std::vector<CallbackCall>& CallbackLog::Calls() { return calls; }

std::vector<MemberCalls> CallbackLog::Members() {
    std::vector<MemberCalls> members;
    MemberCalls current;
    for (const CallbackCall& call : calls) {
        if (call.value1 >= 0) {
            current.progress.push_back(call);
            continue;
        }
        current.event = call;
        members.push_back(current);
        // Starts the next member empty: values 0 -1 12 0 -1 give two members, with one and two
        // progress calls.
        current = MemberCalls();
    }
    return members;
}

std::string CallbackLog::Values() {
    std::string text;
    for (const CallbackCall& call : calls) {
        if (!text.empty()) text += ' ';
        text += std::to_string(call.value1);
    }
    return text;
}

uint16_t ZIPEX_CALL HostCallback(int32_t kind, int32_t value1, int32_t value2,
                                 const char* password) {
    calls.push_back(CallbackCall{kind, value1, value2, password});
    // The size already counts this call, so it is at least 1 and a stopAtCall of 0 never matches.
    return calls.size() == stopAtCall ? 0xFFFF : 0;
}

}  // namespace zipex_dll_test
