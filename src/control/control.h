// The control file: every setting of a run, read once and typed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/kinds.h"

// A line that names an area, kept as written for the format to read: its
// text (blank lines and leading blanks and control characters before it
// passed over) and the physical line it stands on.
struct ControlLine {
  std::string text;
  int line = 0;
  bool endOfFile = false;  // the file ended before the line: text is empty
};

// A refusal of one of lines 3 to 11, kept until the format has read line
// 2: a Hudson run refuses a line 2 that is no number before them.
struct ControlFault {
  bool malformedNumber = false;  // run-time error 106, shown naming the text
  std::string what;              // else the refusal line's start, "Invalid option "
  std::string shown;
  int line = 0;
};

struct ControlSettings {
  std::string controlPath;         // the file read, for the messages that name it
  std::string systemName;          // line 1, at most 80
  ControlLine postLine;            // line 2, the area to post into
  std::string postFrom;            // line 3, at most 255
  std::string postTo;              // line 4, at most 255
  std::string systemAddress;       // line 5, at most 255
  StatKind kind = StatKind::From;  // line 6
  std::int32_t topN = 0;           // line 7
  std::string reportPath;          // line 8
  bool deleteReport = false;       // line 9; never set without postReport
  bool postReport = false;         // line 10
  std::string basePath;            // line 11
  // Line 12 on, in file order to the end, blank lines passed over: what
  // they name is the format's to say (base/formats).
  std::vector<ControlLine> areaLines;
  int areaListLine = 0;  // where the list begins (12 unless the file ended early)
  // The first refusal of lines 3 to 11; the area lines are then not read.
  std::optional<ControlFault> fault;
  // Whether line 11 was read as a path (with a refusal before it, too).
  bool baseDirectoryRead = false;
};

// Reads the control file at path. Ends the run (RunEnd) with its own
// message when the file cannot be read or a keyword, number or path line
// of lines 1 to 11 is invalid, and with the numbered error when reading
// fails or a number is malformed.
ControlSettings ReadControlFile(const std::string& path);
// The same, but a refusal of lines 3 to 11 is kept in fault (the lines
// after it unread) for the run to raise once the format has read line 2.
ControlSettings ReadControlLines(const std::string& path);
// Ends the run with the kept refusal, when there is one.
void RaiseControlFault(const ControlSettings& settings);

// The refusals of a control file's line, for the formats that read the
// area lines: "Invalid option [VALUE] found on Line [N] of" and the path
// below (what is "Invalid number ", "Invalid board list ", ...), and
// run-time error 106 naming a text that is no number and its line.
[[noreturn]] void RefuseControlLine(const std::string& controlPath, const char* what,
                                    const std::string& shown, int line);
[[noreturn]] void RefuseMalformedNumber(const std::string& controlPath, const std::string& text,
                                        int line);
// An optional sign, then decimal digits within the 32-bit signed range or
// "$" and up to eight hex digits taken as a 32-bit two's complement value.
std::optional<std::int32_t> ParseNumber(const std::string& s);
// The number a line written like a number line begins with: what stands
// before the first blank or control character, at most 32 characters.
std::string NumberToken(const std::string& text);
