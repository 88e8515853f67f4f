#include "env/environment.h"

#include <string>

#include "util/text.h"

namespace {

std::uint16_t Version(std::uint8_t major, std::uint8_t minor) {
  return static_cast<std::uint16_t>(major * 256 + minor);
}

// Minor numbers are printed as the byte they are: DOS 6.22 says 22 and
// Windows 3.1 says 10, so the line reads 3.10.
std::string VersionLine(const char* label, std::uint16_t version) {
  return label + UnsignedToText(version >> 8) + "." + UnsignedToText(version & 0xFF);
}

}  // namespace

EnvironmentInfoRec DecodeEnvironment(const EnvironmentProbeRec& probe) {
  EnvironmentInfoRec info;
  info.DosVersion = Version(probe.dosMajor, probe.dosMinor);
  // OS/2 answers the DOS version call with 10 times its own major number.
  if (probe.dosMajor >= 10)
    info.Os2Version = Version(static_cast<std::uint8_t>(probe.dosMajor / 10), probe.dosMinor);
  switch (probe.winAl) {
    case 0x00:
    case 0x80:
      break;
    case 0x01:
    case 0xFF:
      info.WindowsVersion = Version(2, 0);  // Windows/386 2.x answers without a version
      break;
    default:
      info.WindowsVersion = Version(probe.winAl, probe.winAh);
      break;
  }
  if (probe.dvAl != 0xFF) info.DesqviewVersion = Version(probe.dvBh, probe.dvBl);
  return info;
}

// Linux has no DOS version call and no multiplex interrupt: the registers
// read as if every service were absent, so every version stays 0.
EnvironmentInfoRec DetectEnvironment() {
  return DecodeEnvironment(EnvironmentProbeRec{});
}

std::vector<std::string> EnvironmentLines(const EnvironmentInfoRec& e) {
  std::vector<std::string> lines;
  if (e.DosVersion != 0 && e.DesqviewVersion == 0 && e.WindowsVersion == 0 && e.Os2Version == 0)
    lines.push_back(VersionLine("Detected: Dos Version ", e.DosVersion));
  if (e.DesqviewVersion != 0) lines.push_back(VersionLine("Detected: DESQview Version ", e.DesqviewVersion));
  if (e.WindowsVersion != 0) lines.push_back(VersionLine("Detected: Windows Version ", e.WindowsVersion));
  if (e.Os2Version != 0) lines.push_back(VersionLine("Detected: OS/2 Version ", e.Os2Version));
  return lines;
}
