// The command line and the header's date over any bytes. The first 187
// bytes are a header whose postDate is read; the rest, split at NUL bytes,
// is the command line. The date read is a real day of 1980 to 2079 written
// as the header has it, or none; the options are typed so that writing
// them out again gives the same options.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/hudson/records.h"
#include "driver/options.h"
#include "fuzz_setup.h"
#include "util/calendar.h"

namespace {

void CheckDate(const std::uint8_t* data, std::size_t size) {
  unsigned char header[MsgHdrSize] = {};
  for (std::size_t i = 0; i < size && i < sizeof header; ++i) header[i] = data[i];
  const std::int32_t day = DecodeHdrPostDate(header);
  if (day == 0) return;
  const int year = day / 10000, month = day / 100 % 100, dayOfMonth = day % 100;
  if (year < 1980 || year > 2079) Broken("a year outside the pivot's hundred");
  if (!IsCalendarDate(year, month, dayOfMonth)) Broken("a day the calendar does not have");
  char written[16];
  std::snprintf(written, sizeof written, "%02d-%02d-%02d", month, dayOfMonth, year % 100);
  if (std::string(reinterpret_cast<const char*>(header + HdrPostDateOfs + 1), 8) != written)
    Broken("a date read from other bytes than it is written as");
  if (DateKey(DateOfDayNumber(DayNumber(Date{year, month, dayOfMonth}))) != day)
    Broken("a day that does not count back to itself");
}

std::string DayText(const Date& d) {
  char s[16];
  std::snprintf(s, sizeof s, "%04d-%02d-%02d", d.year, d.month, d.day);
  return s;
}

std::vector<std::string> WrittenOut(const Options& o) {
  std::vector<std::string> args;
  if (o.check) args.push_back("--check");
  if (o.quiet) args.push_back("--quiet");
  if (o.since) args.insert(args.end(), {"--since", DayText(*o.since)});
  if (o.until) args.insert(args.end(), {"--until", DayText(*o.until)});
  if (o.days) args.insert(args.end(), {"--days", std::to_string(*o.days)});
  for (const std::string& e : o.excluded) args.insert(args.end(), {"--exclude", e});
  if (!o.csvPath.empty()) args.insert(args.end(), {"--csv", o.csvPath});
  if (!o.htmlPath.empty()) args.insert(args.end(), {"--html", o.htmlPath});
  args.insert(args.end(), {"--", o.controlPath});
  return args;
}

void CheckOptions(const std::vector<std::string>& args) {
  const Options o = ParseOptions(args);
  switch (o.command) {
    case Command::Refused:
      if (o.error.rfind("mbtally: ", 0) != 0 || o.error.find('\n') != std::string::npos)
        Broken("a refusal that is not one line of its own");
      return;
    case Command::Usage:
      if (!args.empty()) Broken("the usage screen for a parameter");
      return;
    case Command::Help:
    case Command::Version:
      return;
    case Command::Run:
      break;
  }
  if (o.since && o.days) Broken("two windows");
  if (o.until && !o.since) Broken("an end without a beginning");
  if (o.since && o.until && DateKey(*o.since) > DateKey(*o.until)) Broken("an inverted window");
  if (o.days && (*o.days < 1 || *o.days > MaxWindowDays)) Broken("days out of range");
  if (o.since && !IsCalendarDate(o.since->year, o.since->month, o.since->day))
    Broken("a since that is no date");
  const Options again = ParseOptions(WrittenOut(o));
  if (again.command != Command::Run || again.check != o.check || again.quiet != o.quiet ||
      again.days != o.days || again.since.has_value() != o.since.has_value() ||
      (o.since && DateKey(*again.since) != DateKey(*o.since)) ||
      again.until.has_value() != o.until.has_value() ||
      (o.until && DateKey(*again.until) != DateKey(*o.until)) || again.excluded != o.excluded ||
      again.csvPath != o.csvPath || again.htmlPath != o.htmlPath ||
      again.controlPath != o.controlPath)
    Broken("options that read otherwise when written out again");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckDate(data, size);
  std::vector<std::string> args;
  if (size > MsgHdrSize) {
    std::string current;
    for (std::size_t i = MsgHdrSize; i < size; ++i) {
      if (data[i] == 0) {
        args.push_back(current);
        current.clear();
      } else {
        current.push_back(static_cast<char>(data[i]));
      }
    }
    args.push_back(current);
  }
  CheckOptions(args);
  return 0;
}
