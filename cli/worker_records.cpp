/*
 * Packs what a worker reports into byte strings and unpacks them again for the parent. A body is
 * its fields laid end to end without tags, numbers as their raw bytes in memory and strings behind
 * a 32-bit length, so each reading function must take the fields in the order and widths its
 * writing counterpart used. RecordPut frames a body with a kind byte and a length; RecordsTake
 * undoes that framing on bytes that may end in the middle of a record.
 */
#include "cli/worker_records.h"

#include <cstring>

namespace {

void PutBytes(std::string* out, const void* bytes, size_t count) {
    out->append(static_cast<const char*>(bytes), count);
}
void PutString(std::string* out, const std::string& text) {
    const uint32_t length = static_cast<uint32_t>(text.size());
    PutBytes(out, &length, sizeof length);
    out->append(text);
}

// Reads fields from the front of bytes. at never passes the end, so the size less at cannot wrap
// below zero, and comparing that remainder with a count avoids a sum that could overflow.
struct Reader {
    const std::string& bytes;
    size_t at;
    bool Bytes(void* into, size_t count) {
        if (bytes.size() - at < count) return false;
        std::memcpy(into, bytes.data() + at, count);
        at += count;
        return true;
    }
    bool String(std::string* into) {
        uint32_t length = 0;
        if (!Bytes(&length, sizeof length) || bytes.size() - at < length) return false;
        into->assign(bytes, at, length);
        at += length;
        return true;
    }
};

// The flags of an event record.
constexpr uint8_t FlagFolder = 1;
constexpr uint8_t FlagFailed = 2;
constexpr uint8_t FlagKeptByChoice = 4;

}  // namespace

void RecordPut(std::string* out, RecordKind kind, const std::string& body) {
    out->push_back(static_cast<char>(kind));
    const uint32_t length = static_cast<uint32_t>(body.size());
    PutBytes(out, &length, sizeof length);
    out->append(body);
}

std::string EventBody(uint32_t index, const MemberReport& member) {
    std::string body;
    const uint8_t flags = (member.folder ? FlagFolder : 0) | (member.failed ? FlagFailed : 0) |
                          (member.keptByChoice ? FlagKeptByChoice : 0);
    PutBytes(&body, &index, sizeof index);
    PutBytes(&body, &member.event, sizeof member.event);
    PutBytes(&body, &flags, sizeof flags);
    PutString(&body, member.name);
    PutString(&body, member.reason);
    return body;
}

std::string OutcomeBody(uint32_t index, uint16_t outcome) {
    std::string body;
    PutBytes(&body, &index, sizeof index);
    PutBytes(&body, &outcome, sizeof outcome);
    return body;
}

std::string StopBody(int64_t index, uint16_t result, const std::string& reason) {
    std::string body;
    PutBytes(&body, &index, sizeof index);
    PutBytes(&body, &result, sizeof result);
    PutString(&body, reason);
    return body;
}

// Fields are stored as they are read, so after false *index and *member may be partly overwritten;
// the three booleans change only on success.
bool EventRead(const std::string& body, uint32_t* index, MemberReport* member) {
    Reader reader{body, 0};
    uint8_t flags = 0;
    if (!reader.Bytes(index, sizeof *index) || !reader.Bytes(&member->event, sizeof member->event) ||
        !reader.Bytes(&flags, sizeof flags) || !reader.String(&member->name) ||
        !reader.String(&member->reason)) {
        return false;
    }
    member->folder = (flags & FlagFolder) != 0;
    member->failed = (flags & FlagFailed) != 0;
    member->keptByChoice = (flags & FlagKeptByChoice) != 0;
    return true;
}

bool OutcomeRead(const std::string& body, uint32_t* index, uint16_t* outcome) {
    Reader reader{body, 0};
    return reader.Bytes(index, sizeof *index) && reader.Bytes(outcome, sizeof *outcome);
}

bool StopRead(const std::string& body, int64_t* index, uint16_t* result, std::string* reason) {
    Reader reader{body, 0};
    return reader.Bytes(index, sizeof *index) && reader.Bytes(result, sizeof *result) &&
           reader.String(reason);
}

void RecordsTake(std::string* pending, RecordTaker take, void* self) {
    size_t at = 0;
    constexpr size_t HeadSize = 1 + sizeof(uint32_t);
    // With 12 bytes pending and a first length of 4, that record takes 5 + 4 = 9 bytes and is
    // handed over; the 3 left are less than a head and wait.
    while (pending->size() - at >= HeadSize) {
        uint32_t length = 0;
        // The length follows the kind byte at an offset that need not be aligned, hence the copy.
        std::memcpy(&length, pending->data() + at + 1, sizeof length);
        if (pending->size() - at - HeadSize < length) break;
        take(self, static_cast<RecordKind>((*pending)[at]), pending->substr(at + HeadSize, length));
        at += HeadSize + length;
    }
    // Erasing once after the loop moves the leftover bytes once, not per record; until then at
    // counts from the unchanged front, so take must not alter pending.
    pending->erase(0, at);
}
