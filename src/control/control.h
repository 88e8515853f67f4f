// The control file: every setting of a run, read once and typed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "control/kinds.h"

inline constexpr int BoardListCapacity = 200;
inline constexpr int HighestBoard = 200;  // boards are numbered from 1

struct ControlSettings {
  std::string controlPath;         // the file read, for the messages that name it
  std::string systemName;          // line 1, at most 80
  std::int32_t postBoard = 0;      // line 2
  std::string postFrom;            // line 3, at most 255
  std::string postTo;              // line 4, at most 255
  std::string systemAddress;       // line 5, at most 255
  StatKind kind = StatKind::From;  // line 6
  std::int32_t topN = 0;           // line 7
  std::string reportPath;          // line 8
  bool deleteReport = false;       // line 9; never set without postReport
  bool postReport = false;         // line 10
  std::string basePath;            // line 11
  // Line 12 on, in file order, up to the 0 or the end that closes the list.
  std::vector<std::uint8_t> boards;
};

// Reads the control file at path. Ends the run (RunEnd) with its own
// message when the file cannot be read or a keyword, number or path line
// is invalid, and with the numbered error when reading fails or a number
// is malformed.
ControlSettings ReadControlFile(const std::string& path);
