// The archive comment behind the end record, kept by the central-directory scan for the
// listing.
#include "tool/archive_comment.h"

#include "tool/query.h"

void ArchiveCommentKeep(ToolScanAccount& account, const uint8_t* bytes, uint16_t length) {
    account.comment.assign(reinterpret_cast<const char*>(bytes), length);
}

void ArchiveCommentForget(ToolScanAccount& account) { account.comment.clear(); }

const uint8_t* ToolArchiveComment(const ToolSession& session, uint16_t* length) {
    const std::string& comment = session.scan.comment;
    *length = static_cast<uint16_t>(comment.size());
    return reinterpret_cast<const uint8_t*>(comment.data());
}
