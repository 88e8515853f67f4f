#include "support/hudson_control.h"

#include "base/hudson/hudson_areas.h"

std::vector<std::uint8_t> BoardsOf(const AreaTable& table) {
  std::vector<std::uint8_t> boards;
  for (std::size_t i = 0; i < table.listed; ++i)
    boards.push_back(static_cast<std::uint8_t>(HudsonBoardOf(table.areas[i])));
  return boards;
}

HudsonSettings ReadHudsonControlFile(const std::string& path) {
  HudsonSettings hudson;
  // In the order of a Hudson run: line 2 is a number before the refusals
  // of lines 3 to 11 are raised.
  static_cast<ControlSettings&>(hudson) = ReadControlLines(path);
  hudson.postBoard = HudsonPostBoard(hudson);
  RaiseControlFault(hudson);
  const AreaTable table = HudsonAreaTable(hudson);
  hudson.boards = BoardsOf(table);
  return hudson;
}
