// The control file as a Hudson run reads it: the format-blind reading of
// the control reader, then the Hudson format's reading of line 2 and of
// the board lines, with the refusals of both.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/base_interface.h"
#include "control/control.h"

struct HudsonSettings : ControlSettings {
  std::int32_t postBoard = 0;        // line 2 as a number
  std::vector<std::uint8_t> boards;  // the boards listed, each once
};

HudsonSettings ReadHudsonControlFile(const std::string& path);
// The boards a Hudson table lists, in its order.
std::vector<std::uint8_t> BoardsOf(const AreaTable& table);
