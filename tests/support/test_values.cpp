#include "support/test_values.h"

#include <algorithm>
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
  std::vector<std::size_t> met;
  for (int i = 1; i < t.nextIndex; ++i) met.push_back(static_cast<std::size_t>(i));
  std::stable_sort(met.begin(), met.end(),
                   [&t](std::size_t a, std::size_t b) { return t.OrderOf(a) < t.OrderOf(b); });
  TallyEntries e;
  for (std::size_t i : met) e.emplace_back(t.entries[i].name, t.entries[i].count);
  return e;
}

const std::string& HeaderKey(const MsgHdrRec& header, StatKind kind) {
  switch (KindInfoOf(kind).key) {
    case MsgField::WhoTo:
      return header.whoTo;
    case MsgField::WhoFrom:
      return header.whoFrom;
    case MsgField::Subject:
      return header.subject;
  }
  return header.subject;  // not reached: every field is named above
}

void TallyHeader(TallyTable& t, StatKind kind, const MsgHdrRec& header) {
  TallyKey(t, HeaderKey(header, kind));
}
