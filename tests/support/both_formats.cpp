/*
 * Writes one list of messages as a Hudson base or as JAM areas, and turns a Hudson base back into
 * such a list. WriteMessages empties the directory, then hands the list to WriteHudson or
 * WriteJam. Both walk it in order, since a message's place gives its Hudson number and, in JAM,
 * decides how a deletion is stored. LiveMessagesOf goes the opposite way, so its result can be
 * passed on to WriteMessages.
 */
#include "support/both_formats.h"

#include <cstdlib>
#include <filesystem>
#include <map>

#include "support/base_fixture.h"
#include "support/jam_writer.h"
#include "util/calendar.h"

namespace fs = std::filesystem;

std::string FormatParamName(const testing::TestParamInfo<FormatParam>& p) {
  return p.param.name;
}

std::uint32_t JamDateOfDay(std::int32_t day) {
  if (day == 0) return 0;
  // Division splits the digits: 19961231 / 100 % 100 leaves 12 for the month. The product is
  // formed in 64 bits and only then cut to 32.
  const std::int64_t days = DayNumber(Date{day / 10000, day / 100 % 100, day % 100});
  return static_cast<std::uint32_t>(days * 86400 + 12 * 3600);
}

namespace {

void WriteHudson(const std::string& dir, const std::vector<BothMessage>& messages) {
  BaseFixture base(dir);
  int number = 0;
  for (const BothMessage& m : messages) {
    // A deleted message uses up a number too: live, deleted, live gives 1, -2, 3.
    ++number;
    const int slot = m.deleted ? base.AddDeleted(m.board, -number)
                               : base.Add(m.board, number, m.to, m.from, m.subject);
    base.slots[static_cast<std::size_t>(slot)].hdr.postDate = m.postDate;
  }
  base.Write();
}

JamAreaWriter AreaOf(int board) {
  return JamAreaWriter(static_cast<std::uint32_t>(100 * board + 1));
}

void WriteJam(const std::string& dir, const std::vector<BothMessage>& messages,
              const std::vector<int>& boards) {
  std::map<int, JamAreaWriter> areas;
  // try_emplace leaves an existing area alone, so a board named twice, or one that also has
  // messages, still gets one area.
  for (int board : boards) areas.try_emplace(board, AreaOf(board));
  std::map<int, std::vector<std::size_t>> givenUp;
  // One flag for the whole list, not one per area: two deletions in different boards also take
  // turns.
  bool markNext = true;
  for (const BothMessage& m : messages) {
    const auto at = areas.try_emplace(m.board, AreaOf(m.board)).first;
    JamTestMessage j;
    j.from = m.from;
    j.to = m.to;
    j.subject = m.subject;
    j.dateWritten = JamDateOfDay(m.day);
    if (m.deleted && markNext) j.attribute |= JamAttrDeleted;
    const std::size_t i = at->second.Add(j);
    if (m.deleted && !markNext) givenUp[m.board].push_back(i);
    if (m.deleted) markNext = !markNext;
  }
  for (auto& [board, writer] : areas) {
    for (std::size_t i : givenUp[board]) writer.RemoveRecord(i);
    JamAreaWriter::Layout layout;
    layout.upperCase = board % 2 == 1;
    writer.WriteTo(dir + "/area" + std::to_string(board), layout);
  }
}

}  // namespace

void WriteMessages(BaseFormat format, const std::string& dir,
                   const std::vector<BothMessage>& messages, const std::vector<int>& boards) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  if (format == BaseFormat::Hudson)
    WriteHudson(dir, messages);
  else
    WriteJam(dir, messages, boards);
}

std::vector<BothMessage> LiveMessagesOf(const std::string& dir) {
  const std::vector<MsgIdxRec> index = ReadIndexFile(dir);
  const std::vector<MsgHdrRec> headers = ReadHeaderFile(dir);
  std::vector<BothMessage> messages;
  for (std::size_t i = 0; i < index.size() && i < headers.size(); ++i) {
    if (index[i].msgNum <= 0) continue;
    const MsgHdrRec& h = headers[i];
    BothMessage m{index[i].board, h.whoTo, h.whoFrom, h.subject, h.postDate};
    const int mm = std::atoi(h.postDate.substr(0, 2).c_str());
    // substr throws when it starts past the end, hence the length checks; a date too short to hold
    // a day gets day 0.
    const int dd = std::atoi(h.postDate.size() >= 5 ? h.postDate.substr(3, 2).c_str() : "0");
    const int yy = std::atoi(h.postDate.size() >= 8 ? h.postDate.substr(6, 2).c_str() : "0");
    // Two-digit years turn over at 80: 79 is 2079, 80 is 1980.
    m.day = IsCalendarDate(yy < 80 ? 2000 + yy : 1900 + yy, mm, dd)
                ? (yy < 80 ? 2000 + yy : 1900 + yy) * 10000 + mm * 100 + dd
                : 0;
    messages.push_back(m);
  }
  return messages;
}

std::string AreaLine(BaseFormat format, int board) {
  return (format == BaseFormat::Hudson ? "" : "area") + std::to_string(board);
}

std::vector<std::string> AreaLines(BaseFormat format, const std::vector<int>& boards) {
  std::vector<std::string> lines;
  for (int board : boards) lines.push_back(AreaLine(format, board));
  return lines;
}

std::string AreaLabel(BaseFormat format, int board) {
  return (format == BaseFormat::Hudson ? "" : "AREA") + std::to_string(board);
}
