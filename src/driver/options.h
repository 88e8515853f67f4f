// The command line: options before the control file, typed once here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/formats/formats.h"
#include "platform/clock.h"

enum class Command {
  Run,      // a run (or a check) of the control file
  Usage,    // no parameter at all: the usage screen names the one that is missing
  Help,     // --help, -h
  Version,  // --version, -V
  Refused,  // a bad option or value: error names it, nothing is done
};

struct Options {
  Command command = Command::Run;
  std::string error;  // for Refused: the line for standard error

  bool check = false;
  std::optional<Date> since;          // --since YYYY-MM-DD
  std::optional<std::int32_t> days;   // --days N, 1..32767
  std::vector<std::string> excluded;  // --exclude NAME, as given (UTF-8)
  std::string csvPath;                // --csv FILE
  std::string htmlPath;               // --html FILE
  std::optional<BaseFormat> format;   // --format hudson|jam; else line 11's directory decides
  std::string controlPath;
};

inline constexpr std::int32_t MaxWindowDays = 32767;

// Parameters after the program's name. Options come first; "--" ends them,
// and parameters after the control file are ignored: a scheduler's line
// with words after the control file still runs the control file it names.
Options ParseOptions(const std::vector<std::string>& args);
