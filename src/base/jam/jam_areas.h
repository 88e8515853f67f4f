// What a JAM run makes of the control file's area lines: JAM areas, each
// named by its path without extension and shown by its echo tag.
#pragma once

#include <string>
#include <vector>

#include "base/base_interface.h"
#include "control/control.h"

inline constexpr AreaWords JamWords{"Area", "area", "areas"};

// Whether a listing of a directory holds a JAM header file (".jhr" in any
// letter case).
bool HoldsJamArea(const std::vector<std::string>& listing);

// An area line: a path without extension, relative to line 11's directory
// or absolute, then optionally blanks and the echo tag (without one, the
// path's last part in upper case).
struct JamAreaLine {
  std::string written;  // the path as the line gives it
  std::string path;     // the same against line 11's directory
  std::string tag;
};
JamAreaLine ParseJamAreaLine(const std::string& text, const std::string& baseDirectory);

// The areas of lines 12 on, to the end of the file: each listed once, at
// its first place (two lines naming one .jhr are one area). A line that
// names no area with a .jhr ends the run ("No JAM area [NAME] found on
// Line [N] of [PATH]", exit 1), as does a list without an area. The
// area's location is its path without extension.
AreaTable JamAreaTable(const ControlSettings& settings);
// Line 2's area, which must exist, refused the same way.
Area JamPostArea(const ControlSettings& settings);
