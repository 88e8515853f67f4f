#include "support/test_values.h"

#include <ctime>

std::uint32_t UtcSeconds(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return static_cast<std::uint32_t>(timegm(&tm));
}

TallyEntries EntriesOf(const TallyTable& t) {
  TallyEntries e;
  for (int i = 1; i < t.NextIndex; ++i)
    e.emplace_back(t.Names[static_cast<std::size_t>(i)], t.Counts[static_cast<std::size_t>(i)]);
  return e;
}
