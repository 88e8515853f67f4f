#include "driver/run.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>

#include "base/base_interface.h"
#include "base/formats/formats.h"
#include "control/control.h"
#include "driver/options.h"
#include "env/environment.h"
#include "look/look.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/run_end.h"
#include "platform/text_file.h"
#include "post/post.h"
#include "stats/rank.h"
#include "stats/ranking_files.h"
#include "stats/report.h"
#include "stats/scan.h"
#include "stats/tally.h"
#include "util/calendar.h"
#include "util/code_page.h"
#include "util/path.h"
#include "util/probes.h"
#include "util/text.h"
#include "util/version.h"

namespace {

// Everything one run makes, from start-up to the exit code. A fresh
// context is a fresh run: nothing of it lives anywhere else.
struct RunContext {
  Options options;
  std::vector<std::string> environmentLines;
  Date today{};
  std::string dateText;  // DD-MM-YYYY of the run's start
  TallyTable tally;      // the one the run counts into, of whichever kind
  RankTable rank;
  ControlSettings settings;
  const FormatRow* format = nullptr;  // the base's row of the table of formats
  AreaTable areas;
  std::optional<Area> postArea;  // line 2, once checked
  std::unique_ptr<BaseInterface> base;
  // A CSV or web page that could not be written: the run's end, once the
  // report has been posted as it would have been without them.
  std::optional<RunEnd> sideFileFailure;
  // The report as written, open for the post to read back.
  TextFile writtenReport;
  // Messages counted that the exclusions leave in the ranking.
  std::int64_t countedLeft = 0;
  std::string windowText;  // " from A to B", or empty without a window
  // The row the phase that draws its own refusal began on (see WriteQuietEnd).
  int phaseRow = 1;
};

constexpr const char* HelpText =
    "Usage: mbtally [OPTION]... CONTROL-FILE\n"
    "       mbtally --help | --version\n"
    "\n"
    "Counts who received, who wrote or which subjects were used most in the boards\n"
    "of a Hudson message base or in JAM areas, writes a top-N report and can post\n"
    "it into the base.\n"
    "The screen shows the progress on the terminal; without one, the final screen\n"
    "goes to standard error.\n"
    "\n"
    "The control file holds one setting per line:\n"
    "   1  system name                    7  positions to list (0 to 32767)\n"
    "   2  board to post into (1 to 200)  8  report file path\n"
    "   3  sender of the posted report    9  DELYES or DELNO (delete after posting)\n"
    "   4  receiver of the posted report 10  POSTYES or POSTNO (POSTNO writes the\n"
    "   5  FidoNet address z:n/n.p           report and posts nothing)\n"
    "   6  TO, FROM or SUBJECT           11  message base directory\n"
    "                                    12  on: boards to count (1 to 200), 0 ends\n"
    "In JAM areas, line 2 and the lines from 12 on each name an area: its path\n"
    "without extension (relative to line 11 or absolute), then optionally its echo\n"
    "tag, as in \"fidonet.stats FIDO.STATS\"; the list ends at the end of the file.\n"
    "\n"
    "Options (before or after the control file; -- ends them):\n"
    "  --check           the dry run: print what the run would do and exit;\n"
    "                    writes, posts and locks nothing\n"
    "  -q, --quiet       no screen, and nothing written when all went well; a\n"
    "                    failure still writes its reason on standard error\n"
    "  --days N          count only the N whole days before today (1 to 32767)\n"
    "  --since DATE      count only messages written on or after DATE (YYYY-MM-DD)\n"
    "  --until DATE      with --since: and on or before DATE\n"
    "  --exclude NAME    leave NAME (a name or subject, any letter case) out of the\n"
    "                    ranking; may be given more than once\n"
    "  --csv FILE        also write the ranking as CSV (rank,name,count,share);\n"
    "                    FILE - is standard output\n"
    "  --html FILE       also write the ranking as a web page with a bar chart\n"
    "  --format F        read line 11's directory as a hudson or a jam base\n"
    "                    (without it: as the files found there tell)\n"
    "  --echotoss FILE   a post into a JAM area also lists the area's tag in FILE\n"
    "\n"
    "A posting run whose window or exclusions leave no message counted posts\n"
    "nothing and ends with exit code 1.\n"
    "\n"
    "Example: mbtally /etc/mbtally/writers.ctl\n"
    "Weekly:  mbtally --days 7 --exclude \"Statistics Robot\" /etc/mbtally/writers.ctl\n"
    "Cron:    mbtally --quiet --days 7 /etc/mbtally/writers.ctl\n"
    "Web:     mbtally --html /var/www/html/writers.html /etc/mbtally/writers.ctl\n"
    "\n"
    "Exit codes: 0 done as asked; 1 refused or gave up (the screen says why);\n"
    "2 to 203 a run-time error (the screen names it); 255 stopped by a signal.\n"
    "\n"
    "More in mbtally(1); a systemd timer and a crontab line to run it every week\n"
    "in /usr/share/doc/mbtally/examples/ (the Debian package).\n";

// --help and --version draw no screen; a standard output that cannot take
// the text is a failed write.
int PrintOnStandardOutput(const std::string& text) {
  const bool written = std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
  return written ? ExitDone : RtDiskWrite;
}

// The CSV asked for on standard output (--csv -), for a pipe.
void WriteOnStandardOutput(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    ThrowRunTimeError(RtDiskWrite, "standard output");
}

// A text a user chose (a path, a name) as a line shows it: a control byte
// as "?", so it can neither break the line nor reach the terminal.
std::string Printable(std::string s) {
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 32 || c == 0x7F) c = '?';
  return s;
}

int RefuseOnStandardError(const std::string& line, int code) {
  std::fputs((line + "\n").c_str(), stderr);
  std::fflush(stderr);
  return code;
}

void ShowUsage() {
  ErrorBeep();
  console::SetColour(ColourLightRed);
  console::Write("Invalid number of parameters found!");
  console::EndLine();
  console::EndLine();
  console::SetColour(ColourWhite);
  console::Write("Syntax:");
  console::EndLine();
  console::EndLine();
  console::Write("MBTALLY <CONTROL-FILE>");
  console::EndLine();
  console::EndLine();
  console::Write("<CONTROL-FILE> Complete path and filename of the Control File to use.");
  console::EndLine();
  console::EndLine();
  console::Write("Example: MBTALLY /etc/mbtally/writers.ctl");
  console::EndLine();
  console::EndLine();
  // The options, before or after the control file; --help says what each does.
  console::Write("Options: --check --quiet --days N --since DATE --until DATE --exclude NAME");
  console::EndLine();
  console::Write("         --csv FILE|- --html FILE --help --version (see mbtally --help)");
  console::EndLine();
}

[[noreturn]] void Refuse(const std::string& line) {
  throw RunEnd(ExitRefused, line, EndLook::Beep);
}

// DD-MM-YYYY: the year always in four digits, so that year 1 is no "1".
std::string DateTextOf(const Date& date) {
  std::string year = NumberToText(date.year);
  if (year.size() < 4) year.insert(0, 4 - year.size(), '0');
  return PadToTwoDigits(static_cast<std::uint16_t>(date.day)) + "-" +
         PadToTwoDigits(static_cast<std::uint16_t>(date.month)) + "-" + year;
}

// Start-up up to the banner: the date, the tables, the hidden cursor.
void StartRun(RunContext& ctx) {
  ctx.environmentLines = EnvironmentLines(DetectEnvironment());
  ctx.today = GetDate();
  ctx.dateText = DateTextOf(ctx.today);
  // The screen has not been cleared yet when the memory is not there. A
  // table is the same for every kind, so the one the run needs is
  // reserved before the control file says which kind that is.
  if (!ReserveTallyTable(ctx.tally)) ThrowRunTimeError(RtOutOfMemory, "");
  ReserveRankTable(ctx.rank);
  HideCursor();
  ShowBanner(VersionText, ctx.environmentLines);
}

// writable: for a run the permissions and the room for a new file, for a
// check the permissions alone. The reason is the system's words, so a cron
// log says what to mend.
void CheckDirectories(const ControlSettings& settings, const BaseLook& look,
                      bool (*writable)(std::string, std::string*)) {
  std::string why;
  if (!writable(DirectoryPart(settings.reportPath), &why))
    Refuse("Unable to create [" + settings.reportPath + "] (" + why + ")");
  // A typo or a directory one level too high would otherwise become a new,
  // empty base that gets the post while the real one gets nothing.
  if (look.found == BaseLook::Found::DirectoryUnreadable)
    Refuse("Unable to open MessageBase in [" + settings.basePath + "] (" + look.reason + ")");
  if (look.found == BaseLook::Found::None)
    Refuse("No message base found in [" + settings.basePath + "]");
  // Counting only reads the base: a read-only copy or snapshot will do.
  if (settings.postReport && !writable(settings.basePath, &why))
    Refuse("Unable to open MessageBase in [" + settings.basePath + "] (" + why + ")");
}

// Every file the run writes, with its path as given; the CSV on standard
// output is none.
std::vector<std::string> OutputPaths(const ControlSettings& settings, const Options& options) {
  std::vector<std::string> paths{settings.reportPath};
  if (!options.csvPath.empty() && options.csvPath != CsvToStandardOutput)
    paths.push_back(options.csvPath);
  if (!options.htmlPath.empty()) paths.push_back(options.htmlPath);
  return paths;
}

// In a directory every user may write and that is not sticky, another user
// renames or links whatever he likes over the file between any two calls:
// a root job's report would land where he chooses, and be posted as his.
// Asked before anything is written.
void RefuseSharedDirectories(const ControlSettings& settings, const Options& options) {
  for (const std::string& path : OutputPaths(settings, options)) {
    const std::string shared = DirectoryWritableByAll(path);
    if (!shared.empty())
      Refuse("Unable to create [" + path + "]: [" + shared + "] is writable by every user");
  }
}

// The CSV's and the page's directories, as a check asks the report's:
// a real run would otherwise end on them after the report was written.
void CheckSideFileDirectories(const Options& options) {
  for (const std::string* path : {&options.csvPath, &options.htmlPath}) {
    if (path->empty() || *path == CsvToStandardOutput) continue;
    std::string why;
    if (!DirAllowsCreating(DirectoryPart(*path), &why))
      Refuse("Unable to create [" + *path + "] (" + why + ")");
  }
}

bool DirLooksWritable(std::string directory, std::string* reason) {
  return DirAllowsCreating(directory, reason);
}

// A report written over a file of the base, an export list, the semaphore
// or the control file would destroy it, and DELYES would then delete it.
void CheckReportPath(const BaseInterface& base, const ControlSettings& settings,
                     const std::string& controlPath) {
  const std::string& report = settings.reportPath;
  if (base.NamesFileOfBase(report))
    Refuse("Unable to create [" + report + "]: it names a file of the message base");
  if (SameFile(report, controlPath))
    Refuse("Unable to create [" + report + "]: it names the control file");
  if (IsSymbolicLink(report)) Refuse("Unable to create [" + report + "]: it is a symbolic link");
}

// The same, asked of the report as opened, before anything is cut or
// written: a link or rename slipped in since the check above must not make
// the report overwrite a file of the base.
// The CSV and the page are checked the same way, and may not have become
// the report either.
void CheckOpenedOutput(const RunContext& ctx, const std::string& controlPath,
                       const std::string& path, const File& opened) {
  if (ctx.base->IsFileOfBase(opened))
    Refuse("Unable to create [" + path + "]: it names a file of the message base");
  if (SameFile(opened, controlPath))
    Refuse("Unable to create [" + path + "]: it names the control file");
  if (path != ctx.settings.reportPath && SameFile(opened, ctx.settings.reportPath))
    Refuse("Unable to create [" + path + "]: it names the report");
}

// The CSV and the page get the same checks, by name, and may not be the
// report (the posted text would be theirs) or each other.
void CheckSideFilePaths(const BaseInterface& base, const ControlSettings& settings,
                        const Options& options) {
  const auto same = [](const std::string& a, const std::string& b) {
    return a == b || SameFile(a, b);
  };
  for (const std::string* path : {&options.csvPath, &options.htmlPath}) {
    if (path->empty() || *path == CsvToStandardOutput) continue;
    const std::string start = "Unable to create [" + *path + "]: it names ";
    if (base.NamesFileOfBase(*path)) Refuse(start + "a file of the message base");
    if (same(*path, options.controlPath)) Refuse(start + "the control file");
    if (same(*path, settings.reportPath)) Refuse(start + "the report");
  }
  if (!options.csvPath.empty() && same(options.csvPath, options.htmlPath))
    Refuse("Unable to create [" + options.htmlPath + "]: it names the CSV file");
}

// The phases a run and its check share, from the control file to the
// checks of the paths the run will write: the control file read, the
// base found and its format's reading of the area lines (with line 2 for
// a format that checks it first), the directories, the base opened
// (for writing only by a posting run that is no check) and the report's,
// CSV's and page's paths checked against it.
void ReadControlAndOpenBase(RunContext& ctx, bool (*writable)(std::string, std::string*),
                            bool checkOnly) {
  const std::string& controlPath = ctx.options.controlPath;
  ctx.settings = ReadControlLines(controlPath);
  const ControlSettings& settings = ctx.settings;
  // A refused line of the first eleven may leave line 11's directory
  // unread: the format is then the one asked for, else Hudson's.
  BaseLook look;
  bool readAreas = true;
  if (settings.fault && !settings.baseDirectoryRead) {
    look.format = ctx.options.format.value_or(BaseFormat::Hudson);
  } else {
    look = LookForBase(settings.basePath, ctx.options.format);
    // Without a base, the directory checks below refuse the run.
    readAreas = ReadsAreaLines(look, ctx.options.format, settings);
  }
  ctx.format = &RowOf(look.format);
  if (readAreas && ctx.format->readPostLineFirst != nullptr)
    ctx.format->readPostLineFirst(settings);
  RaiseControlFault(settings);
  if (readAreas) {
    ctx.areas = ctx.format->resolveAreas(settings);
    if (settings.postReport && ctx.format->postAreaFirst)
      ctx.postArea = ctx.format->postArea(settings);
  }
  RefuseSharedDirectories(settings, ctx.options);
  CheckDirectories(settings, look, writable);
  if (checkOnly) CheckSideFileDirectories(ctx.options);
  const BaseAccess access =
      settings.postReport && !checkOnly ? BaseAccess::ReadWrite : BaseAccess::ReadOnly;
  PostTarget post;
  if (settings.postReport && ctx.postArea) post.area = &*ctx.postArea;
  post.echoToss = ctx.options.echoTossPath;
  ctx.base = ctx.format->open(settings.basePath, access, look.listing, look.stamp, ctx.areas, post);
  CheckReportPath(*ctx.base, settings, controlPath);
  CheckSideFilePaths(*ctx.base, settings, ctx.options);
}

// Line 2 as the area to post into, checked when posting starts (or
// before, by a format that checks it with the area lines).
const Area& PostArea(RunContext& ctx) {
  if (!ctx.postArea) ctx.postArea = ctx.format->postArea(ctx.settings);
  return *ctx.postArea;
}

// The window of days the options ask for, and how the report names it.
struct Window {
  std::optional<DateWindow> days;
  std::string from, to;  // DD-MM-YYYY
};

Window WindowOf(const Options& options, const Date& today) {
  Window w;
  const std::optional<CountedDays> counted = CountedDaysOf(options, today);
  if (!counted) return w;
  // An open window counts every later date a message carries too.
  w.days = DateWindow{DateKey(counted->first),
                      counted->open ? DateKey(Date{9999, 12, 31}) : DateKey(counted->last)};
  w.from = DateTextOf(counted->first);
  w.to = DateTextOf(counted->last);
  return w;
}

// How many counted messages the exclusions leave in the ranking: an entry
// two exclusions name is left out once.
std::int64_t CountedLeft(const TallyTable& tally, std::int32_t scanned,
                         const std::vector<std::string>& excluded) {
  std::vector<std::int32_t> entries;
  std::int64_t left = scanned;
  for (const std::string& text : excluded) {
    const std::int32_t entry = TallyFind(tally, text);
    if (entry == 0 || std::find(entries.begin(), entries.end(), entry) != entries.end()) continue;
    entries.push_back(entry);
    left -= tally.entries[static_cast<std::size_t>(entry)].count;
  }
  return left;
}

// The messages of the tally one excluded text leaves out.
std::int32_t ExcludedCount(const TallyTable& tally, const std::string& text) {
  const std::int32_t entry = TallyFind(tally, text);
  return entry == 0 ? 0 : tally.entries[static_cast<std::size_t>(entry)].count;
}

// Names and subjects arrive in the terminal's UTF-8; the base holds them
// in its code page.
std::vector<std::string> ExcludedInCodePage(const Options& options) {
  std::vector<std::string> texts;
  for (const std::string& name : options.excluded) texts.push_back(Cp437FromUtf8(name));
  return texts;
}

// The statistics: scan, ranking and report, with rows 5 to 10.
void RunStatistics(RunContext& ctx, const std::string& controlPath) {
  const ControlSettings& settings = ctx.settings;
  const Window window = WindowOf(ctx.options, ctx.today);
  console::GotoXY(1, screen_row::FirstStatus);
  StatusLine("Creating " + std::string(KindWord(settings.kind)) + " Top " +
             NumberToText(settings.topN));
  StatusLine("Using Control-File [" + controlPath + "]");

  ScanResult scan =
      ScanBase(*ctx.base, settings.kind, ctx.areas, std::move(ctx.tally), {}, window.days);
  const std::vector<std::string> excluded = ExcludedInCodePage(ctx.options);
  RankInto(scan.tally, settings.topN, ctx.rank, excluded);
  ctx.countedLeft = CountedLeft(scan.tally, scan.messagesScanned, excluded);
  if (window.days) ctx.windowText = " from " + window.from + " to " + window.to;

  console::GotoXY(1, screen_row::Progress);
  WriteStatusMarker();
  console::Write("Creating [" + settings.reportPath + "] ");
  console::SetColour(ColourBlinkWhite);
  console::Write("...");
  console::ClearEol();
  const ReportFacts facts{settings.kind,        settings.systemName, ctx.dateText, settings.topN,
                          scan.messagesScanned, window.from,         window.to};
  const auto checkedAs = [&](const std::string& path) {
    return [&ctx, &controlPath, &path](const File& opened) {
      CheckOpenedOutput(ctx, controlPath, path, opened);
    };
  };
  // A posting run keeps the report open: the post reads back what was
  // written here, whatever is renamed over its name meanwhile.
  const std::int32_t selected =
      WriteReport(settings.reportPath, facts, ctx.rank, checkedAs(settings.reportPath),
                  settings.postReport ? &ctx.writtenReport : nullptr);
  try {
    const Options& options = ctx.options;
    if (options.csvPath == CsvToStandardOutput)
      WriteOnStandardOutput(RankingCsvText(facts, ctx.rank));
    else if (!options.csvPath.empty())
      WriteRankingCsv(options.csvPath, facts, ctx.rank, checkedAs(options.csvPath));
    if (!options.htmlPath.empty())
      WriteRankingPage(options.htmlPath, facts, ctx.rank, checkedAs(options.htmlPath));
  } catch (const RunEnd& failed) {
    // A refusal (a link, a file of the base) ends the run before the post;
    // only a file that could not be written waits for it.
    if (failed.ExitCode() == ExitRefused) throw;
    ctx.sideFileFailure = failed;
  }
  console::EndLine();

  console::EndLine();
  StatusLine("Scanned " + NumberToText(scan.messagesScanned) + " message's in " +
             NumberToText(static_cast<std::int32_t>(ctx.areas.listed)) + " " +
             ctx.areas.words.plural + ", selected " + NumberToText(selected) + " message's");
  console::EndLine();
}

void PostAndDelete(RunContext& ctx) {
  const ControlSettings& settings = ctx.settings;
  // A ranking of nothing is no statistic for the network: the report stays.
  const bool nothingCounted =
      ctx.countedLeft == 0 && (!ctx.windowText.empty() || !ctx.options.excluded.empty());
  const bool deleting = settings.deleteReport && !(settings.postReport && nothingCounted);
  WriteStatusMarker();
  console::Write((deleting ? "Deleting [" : "Created [") + settings.reportPath + "]");
  console::EndLine();
  console::SetColour(ColourWhite);
  console::EndLine();

  if (settings.postReport) {
    if (nothingCounted)
      throw RunEnd(ExitRefused, "Message not posted: no message counted" + ctx.windowText,
                   EndLook::BeepStatus);
    const Area& area = PostArea(ctx);
    const PostResult post =
        PostReport(settings, *ctx.base, area, ctx.areas.words, ctx.writtenReport);
    if (post.outcome == PostOutcome::BaseStayedLocked) {
      ShowBanner(VersionText, ctx.environmentLines);
      console::EndLine();
      throw RunEnd(ExitRefused, "Unable to lock message base in " + settings.basePath,
                   EndLook::BeepStatus);
    }
    ctx.base->Close();
    // On the row left blank below "Writing message ...": a log then names
    // the message.
    console::GotoXY(1, console::Screen().cursorRow - 1);
    StatusLine(StoredText(*ctx.base->Stored()));
    console::EndLine();
  } else {
    StatusLine("Message Posting Disabled");
    console::EndLine();
  }
  if (settings.deleteReport) CheckIo(FileDelete(settings.reportPath), settings.reportPath);
}

void Run(RunContext& ctx) {
  StartRun(ctx);
  if (ctx.options.command == Command::Usage) {
    ctx.phaseRow = console::Screen().cursorRow;
    ShowUsage();
    throw RunEnd(ExitRefused);
  }
  const std::string& controlPath = ctx.options.controlPath;
  ctx.phaseRow = console::Screen().cursorRow;
  ReadControlAndOpenBase(ctx, DirHasRoom, false);
  RunStatistics(ctx, controlPath);
  PostAndDelete(ctx);
  if (ctx.sideFileFailure) throw *ctx.sideFileFailure;
  console::Write("MBTALLY v" + std::string(VersionText) + " finished.");
  console::EndLine();
  console::EndLine();
}

// What the screen model holds from row on, its rows joined: the message a
// phase drew itself before it ended the run.
std::string ModelText(int fromRow = 1) {
  const console::ScreenModel& screen = console::Screen();
  // A row the text ran onto from the row above goes on in the middle of a
  // word: the row above is taken whole, blanks at its end included.
  const auto ranOnto = [&screen, fromRow](int row) {
    return row > fromRow && row <= console::ScreenRows && screen.continued[row - 1] &&
           !screen.goesOnAfterBlank[row - 1];
  };
  std::string text;
  for (int row = fromRow; row <= console::ScreenRows; ++row) {
    std::string bytes;
    for (const console::ScreenCell& cell : screen.cells[row - 1])
      bytes.push_back(static_cast<char>(cell.ch));
    if (!ranOnto(row + 1))
      while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == '\0')) bytes.pop_back();
    if (bytes.empty()) continue;
    if (!ranOnto(row) && !text.empty() && text.back() != ' ') text += ' ';
    text += Utf8FromCp437(bytes);
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// What the check prints: one fact a line, texts of the control file in
// UTF-8 like everything else on standard output.
std::string CheckText(const RunContext& ctx, const Window& window, const ScanResult& scan) {
  const Options& options = ctx.options;
  const ControlSettings& settings = ctx.settings;
  const AreaWords& words = ctx.areas.words;
  // A name or path a user chose must not send escape sequences to the
  // terminal: control bytes show as "?", the rest in UTF-8.
  const auto shown = [](const std::string& cp437) { return Utf8FromCp437(Printable(cp437)); };
  std::string out = "Control file: " + shown(options.controlPath) + "\n";
  out += "Kind: " + std::string(KindInfoOf(settings.kind).keyword) + " (" +
         shown(ReportTitle(settings.kind, settings.topN)) + ")\n";
  out += "Positions: " + NumberToText(settings.topN);
  if (settings.topN > RankLimit) out += " (" + NumberToText(RankLimit) + " listed at most)";
  out += "\nReport: " + shown(settings.reportPath) + "\n";
  if (window.days)
    out += "Window: messages written from " + window.from + " to " + window.to + "\n";
  for (const std::string& name : options.excluded) {
    const std::int32_t left = ExcludedCount(scan.tally, Cp437FromUtf8(name));
    out += "Exclude: " + Utf8FromCp437(Printable(Cp437FromUtf8(name))) + " (" + NumberToText(left) +
           (left == 0 ? " messages, it matches nothing)\n" : " messages)\n");
  }
  if (options.csvPath == CsvToStandardOutput)
    out += "CSV: standard output\n";
  else if (!options.csvPath.empty())
    out += "CSV: " + shown(options.csvPath) + "\n";
  if (!options.htmlPath.empty()) out += "HTML: " + shown(options.htmlPath) + "\n";
  if (settings.postReport)
    out += "Post: yes, " + std::string(words.word) + " " + shown(ctx.postArea->label) + ", from " +
           shown(settings.postFrom) + ", to " + shown(settings.postTo) + ", address " +
           shown(settings.systemAddress) + "\n";
  if (settings.postReport && ctx.base)
    if (const std::optional<PostPreview> p =
            ctx.base->PreviewPost(*ctx.postArea, options.echoTossPath)) {
      if (p->number) out += "Post number: " + std::to_string(*p->number) + "\n";
      for (const std::string& list : p->lists) out += "Export list: " + shown(list) + "\n";
    }
  if (!settings.postReport) out += "Post: no\n";
  out += std::string("Delete report: ") + (settings.deleteReport ? "yes" : "no") + "\n";
  for (std::size_t i = 0; i < ctx.areas.listed; ++i)
    out += std::string(words.title) + " " + shown(ctx.areas.areas[i].label) + ": " +
           NumberToText(scan.counted[i]) + " messages\n";
  out += "Total: " + NumberToText(scan.messagesScanned) + " messages in " +
         NumberToText(static_cast<std::int32_t>(ctx.areas.listed)) + " " + words.plural + "\n";
  const std::int64_t left =
      CountedLeft(scan.tally, scan.messagesScanned, ExcludedInCodePage(options));
  if (settings.postReport && left == 0 && (window.days || !options.excluded.empty()))
    out += "The run would post nothing: no message counted\n";
  return out;
}

// What a run of the control file would do, on standard output: the same
// phases and the same refusals as the run up to the scan, with the base
// opened for reading only, the directories asked without a probe and no
// lock taken. Nothing is drawn; phases that write to the screen write to
// the model.
int CheckRun(const Options& options) {
  console::ClearModel();
  std::string text;
  RunContext ctx;
  ctx.options = options;
  const std::optional<RunEnd> end = EndOf([&] {
    ReadControlAndOpenBase(ctx, DirLooksWritable, true);
    if (ctx.settings.postReport) {
      PostArea(ctx);
      CheckPostAddress(ctx.settings);
    }
    const Window window = WindowOf(options, GetDate());
    if (!ReserveTallyTable(ctx.tally)) ThrowRunTimeError(RtOutOfMemory, "");
    const ScanResult scan =
        ScanBase(*ctx.base, ctx.settings.kind, ctx.areas, std::move(ctx.tally), {}, window.days);
    text = CheckText(ctx, window, scan);
  });
  if (end)
    return RefuseOnStandardError(
        end->Line().empty() ? ModelText() : Utf8FromCp437(Printable(end->Line())), end->ExitCode());
  return PrintOnStandardOutput(text);
}

}  // namespace

// The end of a quiet run on standard error: its line whole, with its
// reason, then the stored message when there is one.
void WriteQuietEnd(const RunContext& ctx, const RunEnd& end) {
  std::string line = end.Line();
  if (line.empty() && end.ExitCode() == ExitStopped) line = "Stopped by a signal";
  std::string text = line.empty() ? ModelText(ctx.phaseRow) : Utf8FromCp437(Printable(line));
  if (const std::optional<StoredMessage> stored = ctx.base ? ctx.base->Stored() : std::nullopt)
    text += "\n" + StoredText(*stored) + (end.ExitCode() == ExitStopped ? " before the stop" : "");
  RefuseOnStandardError(text, end.ExitCode());
}

int RunMbTally(const std::vector<std::string>& args, const Env& given) {
  const Options options = ParseOptions(args);
  // A quiet run's screen is a model only: nothing drawn, nothing at the end.
  Env quietEnv = given;
  quietEnv.terminal = &SilentTerminal();
  const ScopedEnv installed(options.quiet ? quietEnv : given);
  switch (options.command) {
    case Command::Help:
      return PrintOnStandardOutput(HelpText);
    case Command::Version:
      return PrintOnStandardOutput("mbtally " + std::string(VersionText) + "\n");
    case Command::Refused:
      return RefuseOnStandardError(options.error, ExitRefused);
    case Command::Usage:
    case Command::Run:
      break;
  }
  if (options.command == Command::Run) {
    const std::string refusal = WindowRefusal(options, GetDate());
    if (!refusal.empty()) return RefuseOnStandardError(refusal, ExitRefused);
  }
  if (options.check) return CheckRun(options);
  console::Start();
  int code = ExitDone;
  {
    RunContext ctx;
    ctx.options = options;
    const std::optional<RunEnd> end = EndOf([&] { Run(ctx); });
    if (end && options.quiet) {
      code = end->ExitCode();
      WriteQuietEnd(ctx, *end);
    } else if (end) {
      code = end->ExitCode();
      try {
        ShowRunEnd(*end);
        // A rerun after an end that reads as "nothing posted" would post a
        // second copy.
        if (const std::optional<StoredMessage> stored =
                ctx.base ? ctx.base->Stored() : std::nullopt)
          StatusLine(StoredText(*stored) + (code == ExitStopped ? " before the stop" : ""));
      } catch (const RunEnd& stop) {
        code = stop.ExitCode();  // a stop while the end was being shown
      }
    }
  }  // the base takes back what it must and closes here
  ShowCursor();
  console::Finish(code != ExitDone);
  return code;
}
