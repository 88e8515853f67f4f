#include "driver/options.h"

#include <string_view>

#include "util/calendar.h"

namespace {

constexpr const char* HelpPointer = " (see mbtally --help)";

// A parameter as the refusal shows it: a line feed or an escape typed into
// it must not break the one line or reach the terminal.
std::string Shown(std::string_view s) {
  std::string shown(s);
  // The cast keeps bytes from 128 up, as in UTF-8 names, from counting as negative and turning
  // into question marks.
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 32 || c == 0x7F) c = '?';
  return shown;
}

// Starts from fresh Options, so settings read before the bad one are dropped.
Options Refusal(const std::string& why) {
  Options o;
  o.command = Command::Refused;
  o.error = "mbtally: " + why;
  return o;
}

// YYYY-MM-DD, and only a day the calendar has.
std::optional<Date> ParseDay(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  int field[3] = {0, 0, 0};
  // The dashes move on to the next field: 2024-03-09 gives 2024, 3 and 9.
  for (std::size_t i = 0, f = 0; i < s.size(); ++i) {
    if (i == 4 || i == 7) {
      ++f;
      continue;
    }
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    field[f] = field[f] * 10 + (s[i] - '0');
  }
  if (!IsCalendarDate(field[0], field[1], field[2])) return std::nullopt;
  return Date{field[0], field[1], field[2]};
}

// Digits only; anything longer than five digits is out of range anyway.
std::optional<std::int32_t> ParseDays(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::int64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
    // Checked at every digit, so n never passes 327679 and cannot overflow; leading zeros are
    // accepted, 007 being 7.
    if (n > MaxWindowDays) return std::nullopt;
  }
  if (n < 1) return std::nullopt;
  return static_cast<std::int32_t>(n);
}

enum class Takes { Nothing, Value };

struct Known {
  std::string_view name;
  Takes takes;
};

constexpr Known KnownOptions[] = {
    {"--check", Takes::Nothing}, {"--quiet", Takes::Nothing}, {"-q", Takes::Nothing},
    {"--since", Takes::Value},   {"--until", Takes::Value},   {"--days", Takes::Value},
    {"--exclude", Takes::Value}, {"--csv", Takes::Value},     {"--html", Takes::Value},
    {"--help", Takes::Nothing},  {"-h", Takes::Nothing},      {"--version", Takes::Nothing},
    {"-V", Takes::Nothing},      {"--format", Takes::Value},  {"--echotoss", Takes::Value},
};

std::string DayText(const Date& d) {
  const auto digits = [](int v, std::size_t width) {
    std::string t = std::to_string(v);
    return std::string(t.size() < width ? width - t.size() : 0, '0') + t;
  };
  return digits(d.year, 4) + "-" + digits(d.month, 2) + "-" + digits(d.day, 2);
}

const Known* Find(std::string_view name) {
  for (const Known& k : KnownOptions)
    if (k.name == name) return &k;
  return nullptr;
}

}  // namespace

Options ParseOptions(const std::vector<std::string>& args) {
  Options o;
  if (args.empty()) {
    o.command = Command::Usage;
    return o;
  }
  std::vector<std::string> files;  // parameters that are not options
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (optionsEnded || arg.empty() || arg[0] != '-') {
      // Named before anything is read: the run would otherwise do one of
      // the two things the line seems to ask and leave the other undone.
      if (!files.empty())
        return Refusal("unexpected parameter " + Shown(arg) + " after the control file " +
                       Shown(files.front()) + " (see mbtally --help)");
      files.push_back(arg);
      continue;
    }

    // --name=value is the same as --name value.
    const std::size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
    const std::string name = arg.substr(0, equals);
    const Known* known = Find(name);
    if (known == nullptr) return Refusal("unknown option " + Shown(name) + HelpPointer);
    std::optional<std::string> value;
    if (equals != std::string::npos) value = arg.substr(equals + 1);
    if (known->takes == Takes::Nothing) {
      if (value) return Refusal(name + " takes no value" + HelpPointer);
    } else if (!value) {
      if (i + 1 >= args.size()) return Refusal(name + " needs a value" + HelpPointer);
      value = args[++i];
    }

    if (name == "--help" || name == "-h") {
      o.command = Command::Help;
      return o;
    }
    if (name == "--version" || name == "-V") {
      o.command = Command::Version;
      return o;
    }
    if (name == "--check") {
      o.check = true;
    } else if (name == "--quiet" || name == "-q") {
      o.quiet = true;
    } else if (name == "--since" || name == "--until") {
      std::optional<Date>& day = name == "--since" ? o.since : o.until;
      if (day) return Refusal(name + " given twice");
      day = ParseDay(*value);
      if (!day) return Refusal(name + " " + Shown(*value) + " is not a date written YYYY-MM-DD");
    } else if (name == "--days") {
      if (o.days) return Refusal("--days given twice");
      o.days = ParseDays(*value);
      if (!o.days)
        return Refusal("--days " + Shown(*value) + " is not a number of days from 1 to " +
                       std::to_string(MaxWindowDays));
    } else if (name == "--format") {
      if (o.format) return Refusal("--format given twice");
      o.format = FormatNamed(*value);
      if (!o.format) return Refusal("--format " + Shown(*value) + " is not hudson or jam");
    } else if (name == "--exclude") {
      // An empty name is a real text: the empty subject.
      o.excluded.push_back(*value);
    } else {
      std::string& path = name == "--csv"    ? o.csvPath
                          : name == "--html" ? o.htmlPath
                                             : o.echoTossPath;
      if (!path.empty()) return Refusal(name + " given twice");
      if (value->empty()) return Refusal(name + " needs a file name" + HelpPointer);
      path = *value;
    }
    if (o.since && o.days) return Refusal("--since and --days cannot be used together");
  }
  // An end without a beginning: the window would silently start at the
  // base's first message.
  if (o.until && !o.since) return Refusal("--until " + DayText(*o.until) + " needs --since");
  if (o.since && o.until && DateKey(*o.since) > DateKey(*o.until))
    return Refusal("--since " + DayText(*o.since) + " is after --until " + DayText(*o.until));
  if (files.empty()) return Refusal(std::string("no control file given") + HelpPointer);
  o.controlPath = files.front();
  return o;
}

std::string WindowRefusal(const Options& options, const Date& today) {
  // A window that starts tomorrow counts nothing, and a posted ranking of
  // nothing is no statistic.
  if (options.since && DateKey(*options.since) > DateKey(today))
    return "mbtally: --since " + DayText(*options.since) + " is after today, " + DayText(today);
  return "";
}

std::optional<CountedDays> CountedDaysOf(const Options& options, const Date& today) {
  if (options.days)
    // Whole days, today left out: a weekly run at any hour counts the
    // seven days before it, and the next week's run the seven after them.
    return CountedDays{DateOfDayNumber(DayNumber(today) - *options.days),
                       DateOfDayNumber(DayNumber(today) - 1)};
  if (options.since && options.until) return CountedDays{*options.since, *options.until};
  if (options.since) return CountedDays{*options.since, today, true};
  return std::nullopt;
}
