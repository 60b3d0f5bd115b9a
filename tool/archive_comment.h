// The central-directory scan's record of the archive comment (see ZipArchiveComment).
#ifndef ZIPEX_TOOL_ARCHIVE_COMMENT_H
#define ZIPEX_TOOL_ARCHIVE_COMMENT_H

#include <cstdint>

void ArchiveCommentKeep(const uint8_t* bytes, uint16_t length);
void ArchiveCommentForget();

#endif
