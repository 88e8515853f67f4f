// Days of the Gregorian calendar: which dates exist, counting days back from
// one, and a date as one number that sorts as the dates do.
#pragma once

#include <cstdint>

#include "platform/clock.h"

bool IsCalendarDate(int year, int month, int day);
// Days since 1 January 1970 (negative before it), for any year from 1 on.
std::int32_t DayNumber(const Date& date);
Date DateOfDayNumber(std::int32_t days);
// year * 10000 + month * 100 + day: later dates give larger numbers.
inline std::int32_t DateKey(const Date& date) {
  return date.year * 10000 + date.month * 100 + date.day;
}
