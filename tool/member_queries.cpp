// What the tool may ask about the member being reported: what the session's engine interfaces
// saw of it, read from the context and the engine's outcome record while they were called.
#include "base/context.h"
#include "base/records.h"
#include "engine/outcome.h"
#include "tool/query.h"
#include "tool/session.h"

void ToolSeeMember(ToolSession& session) {
    session.member.entry = zipContext.currentHeader != nullptr ? zipContext.currentEntry : nullptr;
    session.member.outcome = EngineMemberOutcome();
}

void ToolSeeNoMember(ToolSession& session) {
    session.member.entry = nullptr;
    session.member.outcome = EngineMemberOutcome();
}

MemberOutcome ToolCurrentMemberReason(const ToolSession& session) {
    return session.member.outcome;
}

const uint8_t* ToolCurrentMemberExtra(const ToolSession& session, uint16_t* length) {
    const ZipEntry* entry = session.member.entry;
    const bool kept = entry != nullptr && entry->extraKept != 0;
    *length = kept ? entry->extraKept : 0;
    return kept ? EntryExtra(entry) : nullptr;
}
