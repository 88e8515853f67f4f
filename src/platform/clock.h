// Date, time of day, the BIOS-style tick counter and delays, read from the
// clock of the environment the run installed (env.h).
#pragma once

#include <cstdint>

struct Date {
  int year;
  int month;
  int day;
};

struct TimeOfDay {
  int hour;
  int minute;
  int second;
  int hundredths;
};

// The Gregorian calendar; month 1 to 12.
int DaysInMonth(int month, int year);
int DaysInYear(int year);

Date GetDate();
TimeOfDay GetTime();
// Ticks of 65536/1193180 s since local midnight: restarts at 0 at midnight.
std::uint32_t GetTicks();
// Pauses the run (the console's delays, the pause between lock attempts).
void DelayMs(int ms);
// Milliseconds since 1970-01-01 00:00 UTC: a clock that daylight saving time
// never sets back.
std::int64_t UtcNowMs();

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Date Today() = 0;            // local
  virtual std::int64_t MsOfDay() = 0;  // local time of day in milliseconds
  virtual std::int64_t UtcNowMs() = 0;
  // Pauses for ms (more than 0); a stop request may cut it short.
  virtual void Sleep(int ms) = 0;
};

// The system's clock, in the local time zone.
Clock& PosixClock();
