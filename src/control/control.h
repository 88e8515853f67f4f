// The control file: every setting of a run, read once into ControlSettings.
#pragma once

#include <array>
#include <cstdint>
#include <string>

inline constexpr int BoardListCapacity = 200;

struct ControlSettingsRec {
  std::string SystemName;                                    // line 1, at most 80
  std::uint8_t PostBoard = 0;                                // line 2
  std::string PostFrom;                                      // line 3, at most 255
  std::string PostTo;                                        // line 4, at most 255
  std::string SystemAddress;                                 // line 5, at most 255
  std::string KindText;                                      // line 6, at most 10
  std::int16_t TopN = 0;                                     // line 7
  std::string ReportPath;                                    // line 8, at most 80
  std::string DeleteOption;                                  // line 9, at most 10
  std::string PostOption;                                    // line 10, at most 10
  std::string BasePath;                                      // line 11, at most 80
  std::array<std::uint8_t, BoardListCapacity + 1> Boards{};  // 1-based; [0] unused
  std::string TopNText;
  std::string KindWord;
  std::string ReportTitle;
};

extern ControlSettingsRec ControlSettings;

// Reads the file named path, or ends the run with its own message.
void ReadControlFile(const std::string& path);
void ResetControlSettings();
