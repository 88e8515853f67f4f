// Date, time of day, the BIOS-style tick counter and delays. A fake clock
// lets tests set the time and makes delays advance it instead of sleeping.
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
// never sets back. The fake clock takes its date and time of day as UTC.
std::int64_t UtcNowMs();

// Seams.
void ClockUseFake(bool on);
void ClockSetFake(Date date, TimeOfDay time);
void ClockAdvanceMs(std::int64_t ms);
std::int64_t ClockSleptMs();  // total delay and sleep asked for since the last reset
void ResetClockState();
