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
  return label + NonNegativeToText(version >> 8) + "." + NonNegativeToText(version & 0xFF);
}

}  // namespace

EnvironmentInfo DecodeEnvironment(const EnvironmentProbe& probe) {
  EnvironmentInfo info;
  info.dosVersion = Version(probe.dosMajor, probe.dosMinor);
  // OS/2 answers the DOS version call with 10 times its own major number.
  if (probe.dosMajor >= 10)
    info.os2Version = Version(static_cast<std::uint8_t>(probe.dosMajor / 10), probe.dosMinor);
  switch (probe.winAl) {
    case 0x00:
    case 0x80:
      break;
    case 0x01:
    case 0xFF:
      info.windowsVersion = Version(2, 0);  // Windows/386 2.x answers without a version
      break;
    default:
      info.windowsVersion = Version(probe.winAl, probe.winAh);
      break;
  }
  if (probe.dvAl != 0xFF) info.desqviewVersion = Version(probe.dvBh, probe.dvBl);
  return info;
}

// Linux has no DOS version call and no multiplex interrupt: the registers
// read as if every service were absent, so every version stays 0.
EnvironmentInfo DetectEnvironment() {
  return DecodeEnvironment(EnvironmentProbe{});
}

std::vector<std::string> EnvironmentLines(const EnvironmentInfo& e) {
  std::vector<std::string> lines;
  if (e.dosVersion != 0 && e.desqviewVersion == 0 && e.windowsVersion == 0 && e.os2Version == 0)
    lines.push_back(VersionLine("Detected: Dos Version ", e.dosVersion));
  if (e.desqviewVersion != 0)
    lines.push_back(VersionLine("Detected: DESQview Version ", e.desqviewVersion));
  if (e.windowsVersion != 0)
    lines.push_back(VersionLine("Detected: Windows Version ", e.windowsVersion));
  if (e.os2Version != 0) lines.push_back(VersionLine("Detected: OS/2 Version ", e.os2Version));
  return lines;
}
