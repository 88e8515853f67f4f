#include "util/calendar.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Calendar, DayNumbersOfKnownDays) {
  struct Case {
    Date date;
    std::int32_t days;
  };
  const std::vector<Case> cases = {
      {{1970, 1, 1}, 0},       {{1969, 12, 31}, -1},      {{2000, 3, 1}, 11017},
      {{2026, 12, 25}, 20812}, {{1980, 1, 1}, 3652},      {{2079, 12, 31}, 40176},
      {{1, 1, 1}, -719162},    {{9999, 12, 31}, 2932896},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.date.year) + "-" + std::to_string(c.date.month) + "-" +
                 std::to_string(c.date.day));
    EXPECT_EQ(DayNumber(c.date), c.days);
    const Date back = DateOfDayNumber(c.days);
    EXPECT_EQ(DateKey(back), DateKey(c.date));
  }
}

TEST(Calendar, EveryDayFollowsTheDayBeforeIt) {
  Date d{1899, 12, 31};
  for (std::int32_t n = DayNumber(d); n < DayNumber(Date{2101, 1, 1}); ++n) {
    const Date next = DateOfDayNumber(n + 1);
    ASSERT_TRUE(IsCalendarDate(next.year, next.month, next.day));
    ASSERT_GT(DateKey(next), DateKey(d));
    ASSERT_EQ(DayNumber(next), n + 1);
    const bool sameMonth = next.year == d.year && next.month == d.month && next.day == d.day + 1;
    const bool newMonth = next.day == 1 && d.day == DaysInMonth(d.month, d.year);
    ASSERT_TRUE(sameMonth || newMonth) << DateKey(d) << " then " << DateKey(next);
    d = next;
  }
}

TEST(Calendar, DatesThatExist) {
  EXPECT_TRUE(IsCalendarDate(2024, 2, 29));
  EXPECT_FALSE(IsCalendarDate(2100, 2, 29));
  EXPECT_TRUE(IsCalendarDate(2000, 2, 29));
  EXPECT_FALSE(IsCalendarDate(2026, 4, 31));
  EXPECT_FALSE(IsCalendarDate(2026, 0, 1));
  EXPECT_FALSE(IsCalendarDate(2026, 13, 1));
  EXPECT_FALSE(IsCalendarDate(0, 1, 1));
  EXPECT_FALSE(IsCalendarDate(10000, 1, 1));
}

}  // namespace
