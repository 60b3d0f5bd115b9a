// The archive's directory without extracting: the scan a run would use, the
// selection, and one call per selected member.
#include "base/context.h"
#include "base/records.h"
#include "engine/context.h"
#include "engine/extract.h"
#include "tool/archive_comment.h"
#include "tool/member_order.h"
#include "tool/scan_account.h"
#include "tool/query.h"
#include "tool/session.h"

namespace {

ToolListedMember ListedMember(ZipEntry* entry) {
    const uint8_t* header = EntryHeader(entry);
    ToolListedMember member;
    member.name = EntryName(entry);
    member.size = entry->uncompressedSize;
    member.compressedSize = entry->compressedSize;
    member.crc = ReadLE32(header + CD_CRC);
    member.method = ReadLE16(header + CD_METHOD);
    member.flags = ReadLE16(header + CD_FLAGS);
    member.dosDate = ReadLE16(header + CD_DATE);
    member.dosTime = ReadLE16(header + CD_TIME);
    // Judged from the lowest byte of the external attributes, which a ZIP header stores first,
    // together with the name.
    member.folder = MemberIsFolder(header[CD_EXTERNAL_ATTRIBUTES], member.name);
    member.extraLength = entry->extraKept;
    member.extra = entry->extraKept != 0 ? EntryExtra(entry) : nullptr;
    return member;
}

}  // namespace

ZipStatus ToolList(ToolSession& session, const char* archivePath, ToolListCallback callback,
                   void* self) {
    // Done before the scan, so that a scan that fails does not leave an earlier archive's comment
    // behind.
    ArchiveCommentForget(session.scan);
    ZipStatus status = ToolScan(session, archivePath);
    if (status != ZS_OK) return status;
    // Needs the scan's entry list, and must come before the loop, which passes over entries whose
    // selected mark is 0.
    SelectMembers(session);
    for (ZipEntry* entry = zipContext.entryList; entry != nullptr; entry = entry->next) {
        if (entry->selected != 0) callback(self, ListedMember(entry));
    }
    // Only after the last callback, because the loop walks the context's entry list and each
    // record is filled from an entry in it.
    ContextReset();
    return ZS_OK;
}
