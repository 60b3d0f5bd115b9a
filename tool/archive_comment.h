// The central-directory scan's record of the archive comment (see ToolArchiveComment).
#ifndef ZIPEX_TOOL_ARCHIVE_COMMENT_H
#define ZIPEX_TOOL_ARCHIVE_COMMENT_H

#include <cstdint>

#include "tool/session.h"

void ArchiveCommentKeep(ToolScanAccount& account, const uint8_t* bytes, uint16_t length);
void ArchiveCommentForget(ToolScanAccount& account);

#endif
