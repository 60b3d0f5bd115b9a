// DOS date and time words as the ZIP headers store them, and a plain broken-down local time to
// compare them with file time stamps.
//
// DOS time: bits 15-11 hour, 10-5 minute, 4-0 seconds / 2.
// DOS date: bits 15-9 years since 1980, 8-5 month (1-12), 4-0 day (1-31).
#ifndef ZIPEX_TESTS_SUPPORT_DOS_TIME_H
#define ZIPEX_TESTS_SUPPORT_DOS_TIME_H

#include <cstdint>
#include <ostream>

namespace zipex_test {

// A calendar time in the local time zone, as a person reads it (month 1-12, day 1-31).
struct LocalTime {
    int year = 1980;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

bool operator==(const LocalTime& a, const LocalTime& b);
bool operator!=(const LocalTime& a, const LocalTime& b);
// Prints 2010-05-06 07:08:10, so that failed comparisons read well.
std::ostream& operator<<(std::ostream& out, const LocalTime& t);

constexpr uint16_t dosDate(int year, int month, int day) {
    return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

// DOS time keeps seconds in units of two: an odd second is rounded down.
constexpr uint16_t dosTime(int hour, int minute, int second) {
    return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

struct DosStamp {
    uint16_t date = dosDate(1980, 1, 1);
    uint16_t time = 0;
};

DosStamp dosStamp(int year, int month, int day, int hour, int minute, int second);
// The local time that a DOS date and time denote.
LocalTime localTimeFromDos(uint16_t date, uint16_t time);
LocalTime localTimeFromDos(DosStamp stamp);

}  // namespace zipex_test

#endif
