#include "msgbase/msg_text.h"

#include "platform/clock.h"

int DaysInMonth(int month, int year) {
  if (month == 2) return (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) ? 29 : 28;
  if (month < 0 || month > 15) return 30;
  return (0x15AA >> month) & 1 ? 31 : 30;
}

int DaysInYear(int year) {
  return DaysInMonth(2, year) + 337;
}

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
  const Date date = GetDate();
  const TimeOfDay time = GetTime();
  std::uint32_t seconds = 0;
  if (!SecondsSince1970(date.year, date.month, date.day, time.hour, time.minute, time.second,
                        seconds))
    return 0;
  return seconds;
}

void AddMsgIdLine(const NetAddress& origin, std::uint32_t number, MessageText& t) {
  AppendMessageText(t, std::string("\x01") + "MSGID: " + FormatNetAddress(origin) + " " +
                           HexText8(number) + "\r");
}
