// What a host sees of an extraction: every call of its __stdcall callback, in order.
#ifndef ZIPEX_TESTS_DLL_CALLBACK_LOG_H
#define ZIPEX_TESTS_DLL_CALLBACK_LOG_H

#include <cstdint>
#include <string>
#include <vector>

#include "api/zipex.h"

namespace zipex_dll_test {

struct CallbackCall {
    int32_t kind;
    int32_t value1;
    int32_t value2;
    const char* password;
};

// One member's share of the calls: everything up to and including its event (value1 < 0).
struct MemberCalls {
    std::vector<CallbackCall> progress;  // value1 >= 0
    CallbackCall event;
};

// The calls seen by HostCallback since the last Reset. Answers 0xFFFF to call number stopAt
// (1 = the first), 0 to every other.
class CallbackLog {
public:
    static void Reset(size_t stopAt = 0);
    static const std::vector<CallbackCall>& Calls();
    // The calls cut at every member event; calls after the last event are left out.
    static std::vector<MemberCalls> Members();
    // The value1 of every call, in order, as "0 -1 12 0 -1" for failure messages.
    static std::string Values();
};

uint16_t ZIPEX_CALL HostCallback(int32_t kind, int32_t value1, int32_t value2,
                                 const char* password);

}  // namespace zipex_dll_test

#endif
