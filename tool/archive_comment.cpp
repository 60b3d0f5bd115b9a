// The archive comment behind the end record, kept by the central-directory scan for the
// listing.
#include "tool/archive_comment.h"

#include <string>

#include "tool/query.h"

namespace {

std::string comment;

}  // namespace

void ArchiveCommentKeep(const uint8_t* bytes, uint16_t length) {
    comment.assign(reinterpret_cast<const char*>(bytes), length);
}

void ArchiveCommentForget() { comment.clear(); }

const uint8_t* ZipArchiveComment(uint16_t* length) {
    *length = static_cast<uint16_t>(comment.size());
    return reinterpret_cast<const uint8_t*>(comment.data());
}
