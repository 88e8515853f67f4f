// The command line: the options and the control file, typed once here.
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
  bool quiet = false;                 // --quiet, -q
  std::optional<Date> since;          // --since YYYY-MM-DD
  std::optional<Date> until;          // --until YYYY-MM-DD, only with --since
  std::optional<std::int32_t> days;   // --days N, 1..32767
  std::vector<std::string> excluded;  // --exclude NAME, as given (UTF-8)
  std::string csvPath;                // --csv FILE; "-" is standard output
  std::string htmlPath;               // --html FILE
  std::optional<BaseFormat> format;   // --format hudson|jam; else line 11's directory decides
  std::string echoTossPath;           // --echotoss FILE: a JAM post names its area there
  std::string controlPath;
};

inline constexpr std::int32_t MaxWindowDays = 32767;

// The CSV path that means standard output.
inline constexpr const char* CsvToStandardOutput = "-";

// Parameters after the program's name. Options may stand before and after
// the control file, as GNU programs take them: "post.ctl --check" is a
// check, never a post. "--" ends them; a second parameter that is not an
// option is refused, since a line a scheduler runs that way means
// something the program would not do.
Options ParseOptions(const std::vector<std::string>& args);

// The days a window counts: first to last, both included; open, for
// --since without --until, when every later date counts too (the report
// then names today as the last day).
struct CountedDays {
  Date first, last;
  bool open = false;
};
// The window the options ask for on the run's date, if any.
std::optional<CountedDays> CountedDaysOf(const Options& options, const Date& today);

// The refusal line for a window that needs the run's date to be judged
// (--since after today), or empty when the options stand.
std::string WindowRefusal(const Options& options, const Date& today);
