// The times a member's extra fields carry, which the DOS date and time (local, in steps of two
// seconds, from 1980 on) cannot: the extended timestamp (0x5455) of Info-ZIP's writers on any
// system, the NTFS times (0x000a) of Windows writers and 7-Zip, PKWARE's Unix field (0x000d)
// and Info-ZIP's old Unix field (0x5855) of older Unix and macOS writers. All of them count in
// UTC.
#ifndef ZIPEX_CLI_MEMBER_TIMES_H
#define ZIPEX_CLI_MEMBER_TIMES_H

#include <cstdint>
#include <ctime>

struct UnixTimes {
    bool present = false;  // a modification time was found
    time_t modified = 0;
    time_t accessed = 0;   // the modification time when the field gives none
};

// The modification time a listing shows for a member, from its central extra field, as unzip -l
// picks it: an extended timestamp, where the field has one, decides alone (one that names no
// modification time, or is too short for it, leaves the DOS time); without one, the last of
// PKWARE's and Info-ZIP's old Unix fields holding both times counts. The NTFS times are not
// looked at. A time with bit 31 set counts as unsigned (after 2038) when the DOS time is of
// 2038-01-18 or later, and is taken for a writer's error otherwise. Not present when the DOS
// time is to be shown.
UnixTimes ListedTime(const uint8_t* extra, uint16_t length, uint16_t dosDate, uint16_t dosTime);

// A member's two extra fields, either of which may be null (length 0): the central one is kept
// only by the central-directory scan.
struct MemberExtraFields {
    const uint8_t* local = nullptr;
    uint16_t localLength = 0;
    const uint8_t* central = nullptr;
    uint16_t centralLength = 0;
};

// The member's times from the first of these fields that gives a modification time: the
// extended timestamp, the NTFS times, PKWARE's Unix field, Info-ZIP's old Unix field; each
// looked for in the local extra field first (which carries the most), then in the central one.
// A field too short for its layout, or running past the extra field, gives nothing and the
// next one is looked at. Not present when none gives a modification time.
UnixTimes MemberTimes(const MemberExtraFields& fields);

#endif
