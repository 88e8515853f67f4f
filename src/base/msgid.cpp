#include "base/msg_text.h"

#include <algorithm>

#include "platform/clock.h"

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
  // serials of that hour out again. The years a serial carries are kept.
  const std::int64_t seconds = UtcNowMs() / 1000;
  std::uint32_t first = 0, last = 0;
  SecondsSince1970(1970, 1, 1, 0, 0, 0, first);
  SecondsSince1970(2038, 12, 31, 23, 59, 59, last);
  if (seconds < first || seconds > last) return 0;
  return static_cast<std::uint32_t>(seconds);
}

void WaitPastSecond(std::uint32_t second) {
  if (second == 0) return;
  // A clock stepped back while waiting must not hold the base for long.
  constexpr int MostMs = 1100;
  int waited = 0;
  for (;;) {
    const std::int64_t now = UtcNowMs();
    if (now / 1000 > second || waited >= MostMs) return;
    const int left = static_cast<int>(std::min<std::int64_t>(
        (static_cast<std::int64_t>(second) + 1) * 1000 - now, MostMs - waited));
    DelayMs(left);
    waited += left;
  }
}

void AddMsgIdLine(const NetAddress& origin, std::uint32_t number, MessageText& t) {
  AppendMessageText(t, std::string("\x01") + "MSGID: " + FormatNetAddress(origin) + " " +
                           HexText8(number) + "\r");
}
