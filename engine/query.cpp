/*
 * Answers questions about the member being reported by reading its central header in place through
 * the shared context, and holds the password prompt and the failed flag. With no current header
 * the queries return null, 0 or false. The failed flag keeps its last value until NoteMemberFailed
 * sets it again.
 */
#include "engine/query.h"

#include "base/context.h"
#include "base/records.h"
#include "engine/extract.h"
#include "engine/query_hooks.h"

namespace {
PasswordPrompt passwordPrompt = nullptr;
bool memberFailed = false;
}

const char* ZipCurrentMemberName() {
    if (zipContext.currentHeader == nullptr) return nullptr;
    // Points into the record, directly behind the fixed header, so it is no copy.
    return reinterpret_cast<const char*>(zipContext.currentHeader + CENTRAL_HEADER_SIZE);
}

uint32_t ZipCurrentMemberSize() {
    if (zipContext.currentHeader == nullptr) return 0;
    return ReadLE32(zipContext.currentHeader + CD_UNCOMPRESSED_SIZE);
}

uint16_t ZipCurrentMemberFlags() {
    if (zipContext.currentHeader == nullptr) return 0;
    return ReadLE16(zipContext.currentHeader + CD_FLAGS);
}

bool ZipCurrentMemberIsFolder() {
    if (zipContext.currentHeader == nullptr) return false;
    // Only the first byte of the little-endian attributes is passed on, their low eight bits.
    return MemberIsFolder(zipContext.currentHeader[CD_EXTERNAL_ATTRIBUTES],
                          ZipCurrentMemberName());
}

bool ZipCurrentMemberFailed() { return memberFailed; }

void NoteMemberFailed(bool failed) { memberFailed = failed; }

void ZipSetPasswordPrompt(PasswordPrompt prompt) { passwordPrompt = prompt; }

bool PasswordPromptInstalled() { return passwordPrompt != nullptr; }

bool AskPassword(char* buffer, size_t size) {
    if (passwordPrompt == nullptr || size == 0) return false;
    buffer[0] = '\0';
    bool answered = passwordPrompt(buffer, size);
    // Ends the text within the buffer even if the prompt filled it completely.
    buffer[size - 1] = '\0';
    return answered;
}
