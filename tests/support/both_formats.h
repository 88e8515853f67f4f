// The same messages in a Hudson base or in JAM areas, so that a test says
// what a run does once and a table runs it over both formats:
//
//   WriteMessages(format, dir.File("base"), {{1, "All", "Ann"}, {2, "All", "Bob"}});
//   lines.boards = AreaLines(format, {1, 2});
//
// A Hudson base gets one slot per message in the order given, numbered by
// its place from 1. JAM gets one area per board, "area<board>" (its tag
// AREA<board>), the board's messages in index order, written as tossers
// write them in the wild: each area's BaseMsgNum above 1, the odd boards'
// extensions in upper case, a deleted message alternately marked deleted
// in its header and given up in the index.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/formats/formats.h"

struct BothMessage {
  int board = 1;
  std::string to = "All";
  std::string from = "Writer";
  std::string subject = "Subject";
  // A Hudson header's postDate as written, and the day it stands for
  // (year * 10000 + month * 100 + day), 0 for a date that is none: a JAM
  // header's DateWritten is noon of that day, or 0 (no date).
  std::string postDate = "03-05-94";
  std::int32_t day = 19940503;
  bool deleted = false;
};

// The formats the tables run over, by name for the test's name.
struct FormatParam {
  BaseFormat format;
  const char* name;
};
inline const FormatParam BothFormats[] = {{BaseFormat::Hudson, "Hudson"}, {BaseFormat::Jam, "Jam"}};
std::string FormatParamName(const testing::TestParamInfo<FormatParam>& p);

// Writes messages into dir, which is made anew; in JAM also an empty area
// for each of boards that has no message (a Hudson base has every board).
void WriteMessages(BaseFormat format, const std::string& dir,
                   const std::vector<BothMessage>& messages, const std::vector<int>& boards = {});
// The live messages of a Hudson base in dir (an index entry numbered above
// 0), in slot order with their boards and dates, to write into JAM areas.
std::vector<BothMessage> LiveMessagesOf(const std::string& dir);
// A board's line in the control file ("3", "area3") and how the screen,
// --check, the CSV and the page name it ("3", "AREA3").
std::string AreaLine(BaseFormat format, int board);
std::vector<std::string> AreaLines(BaseFormat format, const std::vector<int>& boards);
std::string AreaLabel(BaseFormat format, int board);
// A JAM header's DateWritten for a day as above: noon of it, or 0.
std::uint32_t JamDateOfDay(std::int32_t day);
