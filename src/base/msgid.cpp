#include "base/msg_text.h"

#include <algorithm>
#include <cstdint>

#include "platform/clock.h"
#include "platform/console.h"

bool SecondsSince1970(int year, int month, int day, int hour, int minute, int second,
                      std::uint32_t& result) {
  // A MSGID number is 32 bits of seconds, and the clock of a DOS machine
  // is taken as it stands: no time zone.
  if (year < 1970 || year > 2038 || month < 1 || month > 12) return false;
  if (day < 1 || day > DaysInMonth(month, year)) return false;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return false;
  std::uint32_t days = 0;
  for (int y = 1970; y < year; ++y) days += static_cast<std::uint32_t>(DaysInYear(y));
  for (int m = 1; m < month; ++m) days += static_cast<std::uint32_t>(DaysInMonth(m, year));
  days += static_cast<std::uint32_t>(day - 1);
  result = days * 86400u + static_cast<std::uint32_t>(hour) * 3600u +
           static_cast<std::uint32_t>(minute) * 60u + static_cast<std::uint32_t>(second);
  return true;
}

std::string HexText8(std::uint32_t value) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  std::string s(8, '0');
  for (int i = 7; i >= 0; --i) {
    s[static_cast<std::size_t>(i)] = Digits[value & 0xF];
    value >>= 4;
  }
  return s;
}

std::uint32_t MsgIdNumberNow() {
  // UTC: a clock set back an hour by daylight saving time would give the
  // serials of that hour out again. All 32 bits count, unsigned: a serial
  // is a number of seconds, not a signed time.
  const std::int64_t seconds = UtcNowMs() / 1000;
  if (seconds < 0 || seconds > static_cast<std::int64_t>(UINT32_MAX)) return 0;
  return static_cast<std::uint32_t>(seconds);
}

std::uint32_t MsgIdSerialAfter(std::int64_t lastChange) {
  // Two seconds: the step of a file system that keeps times that way.
  constexpr std::int64_t MostAheadSeconds = 2;
  const std::int64_t startMs = UtcNowMs();
  if (lastChange - startMs / 1000 > MostAheadSeconds) {
    if (lastChange + 1 > static_cast<std::int64_t>(UINT32_MAX)) return 0;
    return static_cast<std::uint32_t>(lastChange + 1);
  }
  for (;;) {
    const std::int64_t now = UtcNowMs();
    if (now / 1000 > lastChange) return MsgIdNumberNow();
    // A clock stepped back while waiting must not hold the base for long.
    if (now < startMs || now - startMs > (MostAheadSeconds + 1) * 1000)
      return static_cast<std::uint32_t>(std::min<std::int64_t>(lastChange + 1, UINT32_MAX));
    DelayMs(static_cast<int>(std::min<std::int64_t>((lastChange + 1) * 1000 - now, 100)));
    // Nothing is stored yet: a stop ends the run with the base as it was.
    console::ActOnStop();
  }
}

void AddMsgIdLine(const NetAddress& origin, std::uint32_t number, MessageText& t) {
  AppendMessageText(t, std::string("\x01") + "MSGID: " + FormatNetAddress(origin) + " " +
                           HexText8(number) + "\r");
}
