// Which DOS and which multitaskers the run is under. Linux offers none of
// these services, so every version stays 0; the decoding is kept so that
// the banner says the same as it would under DOS.
#pragma once

#include <cstdint>

struct EnvironmentInfoRec {
  std::uint16_t DosVersion = 0;
  std::uint16_t Os2Version = 0;
  std::uint16_t WindowsVersion = 0;
  std::uint16_t DesqviewVersion = 0;
};

extern EnvironmentInfoRec EnvironmentInfo;

// What the three DOS calls answered, in their registers.
struct EnvironmentProbeRec {
  std::uint8_t dosMajor = 0, dosMinor = 0;       // INT 21h AH=30h: AL, AH
  std::uint8_t winAl = 0, winAh = 0;             // INT 2Fh AX=1600h
  std::uint8_t dvAl = 0xFF, dvBh = 0, dvBl = 0;  // INT 21h AH=2Bh with DESQview's date
};

EnvironmentInfoRec DecodeEnvironment(const EnvironmentProbeRec& probe);
void DetectEnvironment();  // fills EnvironmentInfo
void PrintEnvironment();   // the "Detected: " lines at the cursor
void ResetEnvironment();
