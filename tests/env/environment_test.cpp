#include "env/environment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "support/run_harness.h"

namespace {

struct EnvCase {
  const char* name;
  EnvironmentProbe probe;
  EnvironmentInfo info;
  std::vector<std::string> lines;
};

EnvironmentProbe Probe(int dosMajor, int dosMinor, int winAl = 0, int winAh = 0, int dvAl = 0xFF,
                       int dvBh = 0, int dvBl = 0) {
  EnvironmentProbe p;
  p.dosMajor = static_cast<std::uint8_t>(dosMajor);
  p.dosMinor = static_cast<std::uint8_t>(dosMinor);
  p.winAl = static_cast<std::uint8_t>(winAl);
  p.winAh = static_cast<std::uint8_t>(winAh);
  p.dvAl = static_cast<std::uint8_t>(dvAl);
  p.dvBh = static_cast<std::uint8_t>(dvBh);
  p.dvBl = static_cast<std::uint8_t>(dvBl);
  return p;
}

EnvironmentInfo Info(int dos, int os2, int windows, int desqview) {
  return EnvironmentInfo{static_cast<std::uint16_t>(dos), static_cast<std::uint16_t>(os2),
                         static_cast<std::uint16_t>(windows), static_cast<std::uint16_t>(desqview)};
}

const std::vector<EnvCase> Cases = {
    {"plain DOS 6.22", Probe(6, 22), Info(0x0616, 0, 0, 0), {"Detected: Dos Version 6.22"}},
    {"plain DOS 5.0", Probe(5, 0), Info(0x0500, 0, 0, 0), {"Detected: Dos Version 5.0"}},
    {"Windows 3.1 enhanced",
     Probe(6, 22, 3, 10),
     Info(0x0616, 0, 0x030A, 0),
     {"Detected: Windows Version 3.10"}},
    {"Windows/386 answering 01h",
     Probe(6, 22, 0x01, 0x55),
     Info(0x0616, 0, 0x0200, 0),
     {"Detected: Windows Version 2.0"}},
    {"Windows/386 answering FFh",
     Probe(6, 22, 0xFF, 0x55),
     Info(0x0616, 0, 0x0200, 0),
     {"Detected: Windows Version 2.0"}},
    {"Windows not in enhanced mode (80h)",
     Probe(6, 22, 0x80, 3),
     Info(0x0616, 0, 0, 0),
     {"Detected: Dos Version 6.22"}},
    {"OS/2 2.30", Probe(20, 30), Info(0x141E, 0x021E, 0, 0), {"Detected: OS/2 Version 2.30"}},
    {"OS/2 1.x", Probe(10, 0), Info(0x0A00, 0x0100, 0, 0), {"Detected: OS/2 Version 1.0"}},
    {"DESQview and Windows",
     Probe(5, 0, 3, 0, 0x00, 2, 52),
     Info(0x0500, 0, 0x0300, 0x0234),
     {"Detected: DESQview Version 2.52", "Detected: Windows Version 3.0"}},
    {"DESQview answering with BX 0",
     Probe(6, 22, 0, 0, 0x00, 0, 0),
     Info(0x0616, 0, 0, 0),
     {"Detected: Dos Version 6.22"}},
    {"nothing answers (Linux)", Probe(0, 0), Info(0, 0, 0, 0), {}},
};

void ExpectInfo(const EnvironmentInfo& got, const EnvironmentInfo& want, const char* name) {
  EXPECT_EQ(got.dosVersion, want.dosVersion) << name;
  EXPECT_EQ(got.os2Version, want.os2Version) << name;
  EXPECT_EQ(got.windowsVersion, want.windowsVersion) << name;
  EXPECT_EQ(got.desqviewVersion, want.desqviewVersion) << name;
}

TEST(Environment, DecodesTheRegistersOfTheThreeCalls) {
  for (const EnvCase& c : Cases) ExpectInfo(DecodeEnvironment(c.probe), c.info, c.name);
}

TEST(Environment, GivesOneDetectedLinePerEnvironment) {
  for (const EnvCase& c : Cases)
    EXPECT_EQ(EnvironmentLines(DecodeEnvironment(c.probe)), c.lines) << c.name;
}

TEST(Environment, DetectsNothingOnLinuxAndShowsNoLine) {
  ExpectInfo(DetectEnvironment(), Info(0, 0, 0, 0), "DetectEnvironment");
  EXPECT_TRUE(EnvironmentLines(DetectEnvironment()).empty());
}

}  // namespace
