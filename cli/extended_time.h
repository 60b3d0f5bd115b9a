// The extended-timestamp extra field (0x5455) that Unix writers add: the times of a member as
// seconds since 1970 UTC, which the DOS date and time (local, in steps of two seconds) cannot
// carry.
#ifndef ZIPEX_CLI_EXTENDED_TIME_H
#define ZIPEX_CLI_EXTENDED_TIME_H

#include <cstdint>
#include <ctime>

struct UnixTimes {
    bool present = false;  // a modification time was found
    time_t modified = 0;
    time_t accessed = 0;   // the modification time when the field gives none
};

// The times of the first extended-timestamp field of an extra field (local or central); a
// field too short for what its flags name gives only the times that fit.
UnixTimes ExtendedTimestamp(const uint8_t* extra, uint16_t length);

#endif
