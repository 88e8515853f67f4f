#include "platform/clock.h"

#include <cerrno>
#include <ctime>

#include "platform/console.h"

namespace {
bool UseFake = false;
// Fake clock: local time as milliseconds since the fake epoch day.
Date FakeDate{1994, 3, 5};
std::int64_t FakeMsOfDay = 0;
std::int64_t SleptMs = 0;

constexpr std::int64_t MsPerDay = 86400LL * 1000;

void FakeAdvance(std::int64_t ms) {
  FakeMsOfDay += ms;
  while (FakeMsOfDay >= MsPerDay) {
    FakeMsOfDay -= MsPerDay;
    if (++FakeDate.day > DaysInMonth(FakeDate.month, FakeDate.year)) {
      FakeDate.day = 1;
      if (++FakeDate.month > 12) {
        FakeDate.month = 1;
        ++FakeDate.year;
      }
    }
  }
}

void RealNow(std::tm& tm, long& nsec) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  localtime_r(&ts.tv_sec, &tm);
  nsec = ts.tv_nsec;
}

std::int64_t MsOfDayNow() {
  if (UseFake) return FakeMsOfDay;
  std::tm tm{};
  long nsec = 0;
  RealNow(tm, nsec);
  return ((tm.tm_hour * 60LL + tm.tm_min) * 60 + tm.tm_sec) * 1000 + nsec / 1000000;
}

void RealSleep(int ms) {
  timespec left{ms / 1000, (ms % 1000) * 1000000L};
  // A stop request cuts the pause short; the console acts on it next.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    if (console::BreakPending()) return;
  }
}
}  // namespace

int DaysInMonth(int month, int year) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return days[(month + 11) % 12];
}

int DaysInYear(int year) {
  return DaysInMonth(2, year) + 337;
}

Date GetDate() {
  if (UseFake) return FakeDate;
  std::tm tm{};
  long nsec = 0;
  RealNow(tm, nsec);
  return Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

TimeOfDay GetTime() {
  std::int64_t ms = MsOfDayNow();
  int seconds = static_cast<int>(ms / 1000);
  return TimeOfDay{seconds / 3600, seconds / 60 % 60, seconds % 60,
                   static_cast<int>(ms % 1000 / 10)};
}

std::uint32_t GetTicks() {
  // The PC timer runs at 1193180 Hz divided by 65536.
  std::int64_t ms = MsOfDayNow();
  return static_cast<std::uint32_t>(ms * 1193180 / (65536LL * 1000));
}

std::int64_t UtcNowMs() {
  if (UseFake) {
    std::int64_t days = 0;
    for (int y = 1970; y < FakeDate.year; ++y) days += DaysInYear(y);
    for (int y = FakeDate.year; y < 1970; ++y) days -= DaysInYear(y);
    for (int m = 1; m < FakeDate.month; ++m) days += DaysInMonth(m, FakeDate.year);
    days += FakeDate.day - 1;
    return days * MsPerDay + FakeMsOfDay;
  }
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void DelayMs(int ms) {
  if (ms <= 0) return;
  SleptMs += ms;
  if (UseFake) {
    FakeAdvance(ms);
    return;
  }
  RealSleep(ms);
}

void ClockUseFake(bool on) {
  UseFake = on;
}

void ClockSetFake(Date date, TimeOfDay time) {
  FakeDate = date;
  FakeMsOfDay = ((time.hour * 60LL + time.minute) * 60 + time.second) * 1000 + time.hundredths * 10;
}

void ClockAdvanceMs(std::int64_t ms) {
  FakeAdvance(ms);
}

std::int64_t ClockSleptMs() {
  return SleptMs;
}

void ResetClockState() {
  SleptMs = 0;
}
