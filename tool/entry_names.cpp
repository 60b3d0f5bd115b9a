// Names as their writer meant them: the UTF-8 flag, the Unicode path extra field, the user's
// character set, the backslash of the systems that separate folders with it, and no control
// characters in a name that reaches the file system. Each entry's name is rewritten once, when
// the scan keeps it, into the engine's spelling: backslashes separate folders, and
// PathNameBackslash() stands for a backslash that is part of a name.
#include <cstring>

#include "base/records.h"
#include "base/sizes.h"
#include "platform/system_path.h"
#include "stream/crc.h"
#include "tool/query.h"
#include "tool/session.h"

namespace {

// General-purpose flag bit 11: the name (and comment) are UTF-8.
constexpr uint16_t FlagUtf8 = 0x0800;

// The high byte of the central header's "version made by": the system that made the member.
constexpr uint32_t CD_MADE_BY_HOST = 5;

// Info-ZIP's Unicode path field: version 1, the CRC-32 of the header's name field as stored,
// then the name in UTF-8.
constexpr uint16_t UnicodePathId = 0x7075;
constexpr uint8_t UnicodePathVersion = 1;
constexpr uint16_t UnicodePathFixed = 5;

// Room for a converted name: a byte of any code page is at most four bytes of UTF-8.
constexpr size_t ConvertedCapacity = 4 * MaxPathLength + 1;

struct NameBytes {
    const char* bytes;
    size_t length;
};

uint32_t Crc32(const char* bytes, size_t length) {
    const uint32_t crc = CrcUpdate(reinterpret_cast<const uint8_t*>(bytes),
                                   static_cast<uint32_t>(length), 0xFFFFFFFFu);
    return crc ^ 0xFFFFFFFFu;
}

// The name of a C string: the engine's names end at the first NUL.
NameBytes UpToNul(const char* bytes, size_t length) {
    const void* nul = std::memchr(bytes, '\0', length);
    if (nul != nullptr) length = static_cast<size_t>(static_cast<const char*>(nul) - bytes);
    return {bytes, length};
}

// The UTF-8 name of a Unicode path field that belongs to the stored name: version 1 and the
// CRC-32 of the stored bytes. A field of another version, or one written for another name (an
// archive renamed by a tool that kept the field), is passed over.
bool UnicodePath(const uint8_t* extra, uint16_t extraLength, const char* stored,
                 size_t storedLength, NameBytes* found) {
    const uint8_t* p = extra;
    const uint8_t* end = extra + extraLength;
    while (extra != nullptr && end - p >= 4) {
        const uint16_t id = ReadLE16(p);
        const uint16_t size = ReadLE16(p + 2);
        const uint8_t* data = p + 4;
        if (end - data < size) return false;
        p = data + size;
        if (id != UnicodePathId || size < UnicodePathFixed) continue;
        if (data[0] != UnicodePathVersion) continue;
        if (ReadLE32(data + 1) != Crc32(stored, storedLength)) continue;
        const NameBytes utf8 = UpToNul(reinterpret_cast<const char*>(data + UnicodePathFixed),
                                       size - UnicodePathFixed);
        if (utf8.length == 0) return false;
        *found = utf8;
        return true;
    }
    return false;
}

// MS-DOS (FAT), OS/2 (HPFS), Windows NTFS and VFAT cannot hold a backslash in a name: their
// writers store it as the folder separator.
bool HostSeparatesWithBackslash(uint8_t host) {
    return host == 0 || host == 6 || host == 10 || host == 14;
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The name's bytes in the engine's spelling, into name (MaxPathLength + 1 bytes).
void Spell(const NameBytes& chosen, uint8_t host, char* name) {
    const bool slash = std::memchr(chosen.bytes, '/', chosen.length) != nullptr;
    const bool backslashSeparates = HostSeparatesWithBackslash(host) && !slash;
    for (size_t i = 0; i < chosen.length; ++i) {
        const char c = chosen.bytes[i];
        if (c == '/') {
            name[i] = '\\';
        } else if (c == '\\') {
            name[i] = backslashSeparates ? '\\' : PathNameBackslash();
        } else {
            name[i] = IsControl(static_cast<unsigned char>(c)) ? '_' : c;
        }
    }
    name[chosen.length] = '\0';
}

// The bytes the writer meant: a name flagged UTF-8 as stored; else the Unicode path field's;
// else the converter's UTF-8 (into converted, ConvertedCapacity bytes); else the stored ones.
NameBytes MeantName(ToolNameConverter converter, const uint8_t* header, const char* stored,
                    const uint8_t* extra, uint16_t extraLength, char* converted) {
    const size_t storedLength = ReadLE16(header + CD_NAME_LENGTH);
    const NameBytes asStored = UpToNul(stored, storedLength);
    if ((ReadLE16(header + CD_FLAGS) & FlagUtf8) != 0) return asStored;
    NameBytes found = asStored;
    if (UnicodePath(extra, extraLength, stored, storedLength, &found)) return found;
    if (converter != nullptr &&
        converter(asStored.bytes, asStored.length, converted, ConvertedCapacity)) {
        return UpToNul(converted, ConvertedCapacity);
    }
    return asStored;
}

// The session's entry names: the name the writer meant, spelt for the engine.
bool WriterName(void* self, const uint8_t* header, char* name, const uint8_t* extra,
                uint16_t extraLength) {
    char converted[ConvertedCapacity];
    const ToolNameConverter converter = ToolSessionOf(self).names.converter;
    const NameBytes chosen = MeantName(converter, header, name, extra, extraLength, converted);
    if (chosen.length > MaxPathLength) return false;
    // The chosen bytes may be the stored ones: spelt through a copy.
    char spelt[MaxPathLength + 1];
    Spell(chosen, header[CD_MADE_BY_HOST], spelt);
    std::memcpy(name, spelt, chosen.length + 1);
    return true;
}

bool FileTimes(void* self, const MemberWritten& member, int64_t* modified, int64_t* accessed) {
    const ToolNameRules& names = ToolSessionSeeing(self).names;
    return names.fileTimes(names.fileTimesSelf, member, modified, accessed);
}

}  // namespace

void ToolSetNameRules(ToolSession& session, ToolNameConverter converter) {
    session.names.converter = converter;
    session.engine.names.entryName = WriterName;
    session.engine.names.spelling = PathSpellingWithNameBackslashes;
}

void ToolKeepStoredNames(ToolSession& session) {
    session.names.converter = nullptr;
    session.engine.names.entryName = nullptr;
    session.engine.names.spelling = PathSpellingStored;
}

void ToolSetFileTimeQuery(ToolSession& session, FileTimeQuery query, void* self) {
    session.names.fileTimes = query;
    session.names.fileTimesSelf = self;
    session.engine.names.fileTime = query != nullptr ? FileTimes : nullptr;
}
