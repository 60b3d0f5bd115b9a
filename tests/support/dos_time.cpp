/*
 * Unpacks DOS date and time words into calendar fields, packs them into a stamp, and lets times be
 * compared and printed. Decoding checks no ranges: a month field of 0 or 15 comes out as it is.
 */
#include "dos_time.h"

#include <iomanip>

namespace zipex_test {

bool operator==(const LocalTime& a, const LocalTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second;
}

bool operator!=(const LocalTime& a, const LocalTime& b) { return !(a == b); }

std::ostream& operator<<(std::ostream& out, const LocalTime& t) {
    // Unlike the width, the fill stays set on a stream, so it is put back below for the caller's
    // later output.
    const char oldFill = out.fill('0');
    out << std::setw(4) << t.year << '-' << std::setw(2) << t.month << '-' << std::setw(2) << t.day
        << ' ' << std::setw(2) << t.hour << ':' << std::setw(2) << t.minute << ':' << std::setw(2)
        << t.second;
    out.fill(oldFill);
    return out;
}

DosStamp dosStamp(int year, int month, int day, int hour, int minute, int second) {
    DosStamp stamp;
    stamp.date = dosDate(year, month, day);
    stamp.time = dosTime(hour, minute, second);
    return stamp;
}

// The words 0x3CA6 and 0x3905 give 2010-05-06 07:08:10.
LocalTime localTimeFromDos(uint16_t date, uint16_t time) {
    LocalTime t;
    t.year = 1980 + (date >> 9);
    t.month = (date >> 5) & 0x0F;
    t.day = date & 0x1F;
    t.hour = time >> 11;
    t.minute = (time >> 5) & 0x3F;
    t.second = (time & 0x1F) * 2;
    return t;
}

LocalTime localTimeFromDos(DosStamp stamp) { return localTimeFromDos(stamp.date, stamp.time); }

}  // namespace zipex_test
