// Which DOS and which multitaskers the run is under. Linux offers none of
// these services, so every version stays 0; the decoding is kept so that
// the banner says the same as it would under DOS.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct EnvironmentInfo {
  std::uint16_t dosVersion = 0;
  std::uint16_t os2Version = 0;
  std::uint16_t windowsVersion = 0;
  std::uint16_t desqviewVersion = 0;
};

// What the three DOS calls answered, in their registers.
struct EnvironmentProbe {
  std::uint8_t dosMajor = 0, dosMinor = 0;       // INT 21h AH=30h: AL, AH
  std::uint8_t winAl = 0, winAh = 0;             // INT 2Fh AX=1600h
  std::uint8_t dvAl = 0xFF, dvBh = 0, dvBl = 0;  // INT 21h AH=2Bh with DESQview's date
};

EnvironmentInfo DecodeEnvironment(const EnvironmentProbe& probe);
EnvironmentInfo DetectEnvironment();
// The banner's "Detected: " lines for what was found.
std::vector<std::string> EnvironmentLines(const EnvironmentInfo& info);
