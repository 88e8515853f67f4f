#include "driver/run.h"

#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>

#include "control/control.h"
#include "env/environment.h"
#include "look/look.h"
#include "msgbase/base.h"
#include "msgbase/file_names.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/run_end.h"
#include "post/post.h"
#include "stats/rank.h"
#include "stats/report.h"
#include "stats/scan.h"
#include "stats/tally.h"
#include "util/probes.h"
#include "util/text.h"
#include "util/version.h"

namespace {

// Everything one run makes, from start-up to the exit code. A fresh
// context is a fresh run: nothing of it lives anywhere else.
struct RunContext {
  std::vector<std::string> args;
  std::vector<std::string> environmentLines;
  std::string dateText;  // DD-MM-YYYY of the run's start
  ReservedTallies tallies;
  RankTable rank;
  ControlSettings settings;
  std::optional<MessageBase> base;
};

constexpr const char* HelpText =
    "Usage: mbtally CONTROL-FILE\n"
    "       mbtally --help | --version\n"
    "\n"
    "Counts who received, who wrote or which subjects were used most in the boards\n"
    "of a Hudson message base, writes a top-N report and can post it into the base.\n"
    "The screen shows the progress on the terminal; without one, the final screen\n"
    "goes to standard error.\n"
    "\n"
    "The control file holds one setting per line:\n"
    "   1  system name                    7  positions to list (0 to 32767)\n"
    "   2  board to post into (1 to 200)  8  report file path\n"
    "   3  sender of the posted report    9  DELYES or DELNO (delete after posting)\n"
    "   4  receiver of the posted report 10  POSTYES or POSTNO (POSTNO: a dry run)\n"
    "   5  FidoNet address z:n/n.p       11  message base directory\n"
    "   6  TO, FROM or SUBJECT           12  on: boards to count (1 to 200), 0 ends\n"
    "\n"
    "Example: mbtally /etc/mbtally/writers.ctl\n"
    "\n"
    "Exit codes: 0 done as asked; 1 refused or gave up (the screen says why);\n"
    "2 to 203 a run-time error (the screen names it); 255 stopped by a signal.\n";

// --help and --version draw no screen; a standard output that cannot take
// the text is a failed write.
int PrintOnStandardOutput(const std::string& text) {
  const bool written = std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
  return written ? ExitDone : RtDiskWrite;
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
  console::Write("Example: MBTALLY C:\\RA\\MBTALLY\\MBTALLY.CTL");
  console::EndLine();
}

// Not cut to DOS's 67 characters: a longer directory is common here, and a
// cut one would probe some other directory than the report's.
std::string ReportDirectoryOf(const std::string& reportPath) {
  std::string::size_type slash = reportPath.rfind('/');
  if (slash == std::string::npos) return "";
  return reportPath.substr(0, slash + 1);
}

[[noreturn]] void Refuse(const std::string& line) {
  throw RunEnd(ExitRefused, line, EndLook::Beep);
}

std::string DateTextOf(const Date& date) {
  return PadToTwoDigits(static_cast<std::uint16_t>(date.day)) + "-" +
         PadToTwoDigits(static_cast<std::uint16_t>(date.month)) + "-" + NumberToText(date.year);
}

// Start-up up to the banner: the date, the tables, the hidden cursor.
void StartRun(RunContext& ctx) {
  ctx.environmentLines = EnvironmentLines(DetectEnvironment());
  ctx.dateText = DateTextOf(GetDate());
  // The screen has not been cleared yet when the memory is not there.
  if (MemoryRefusalPlanned() || !ReserveTallies(ctx.tallies)) ThrowRunTimeError(RtOutOfMemory, "");
  ReserveRankTable(ctx.rank);
  HideCursor();
  ShowBanner(VersionText, ctx.environmentLines);
}

void CheckDirectories(const ControlSettings& settings) {
  if (!DirWritable(ReportDirectoryOf(settings.reportPath)))
    Refuse("Unable to create [" + settings.reportPath + "]");
  // A typo or a directory one level too high would otherwise become a new,
  // empty base that gets the post while the real one gets nothing.
  const BaseFilesFound found = LookForBaseFiles(settings.basePath);
  if (found == BaseFilesFound::DirectoryUnreadable)
    Refuse("Unable to open MessageBase in [" + settings.basePath + "]");
  if (found == BaseFilesFound::None) Refuse("No message base found in [" + settings.basePath + "]");
  // Counting only reads the base: a read-only copy or snapshot will do.
  if (settings.postReport && !DirWritable(settings.basePath))
    Refuse("Unable to open MessageBase in [" + settings.basePath + "]");
}

// A report written over a file of the base, an export list, the semaphore
// or the control file would destroy it, and DELYES would then delete it.
void CheckReportPath(const RunContext& ctx, const std::string& controlPath) {
  const std::string& report = ctx.settings.reportPath;
  if (ctx.base->NamesFileOfBase(report))
    Refuse("Unable to create [" + report + "]: it names a file of the message base");
  if (SameFile(report, controlPath))
    Refuse("Unable to create [" + report + "]: it names the control file");
  if (IsSymbolicLink(report)) Refuse("Unable to create [" + report + "]: it is a symbolic link");
}

// The same, asked of the report as opened, before anything is cut or
// written: a link or rename slipped in since the check above must not make
// the report overwrite a file of the base.
void CheckOpenedReport(const RunContext& ctx, const std::string& controlPath, const File& report) {
  const std::string& path = ctx.settings.reportPath;
  if (ctx.base->IsFileOfBase(report))
    Refuse("Unable to create [" + path + "]: it names a file of the message base");
  if (SameFile(report, controlPath))
    Refuse("Unable to create [" + path + "]: it names the control file");
}

// The statistics: scan, ranking and report, with rows 5 to 10.
void RunStatistics(RunContext& ctx, const std::string& controlPath) {
  const ControlSettings& settings = ctx.settings;
  console::GotoXY(1, screen_row::FirstStatus);
  StatusLine("Creating " + std::string(KindWord(settings.kind)) + " Top " +
             NumberToText(settings.topN));
  StatusLine("Using Control-File [" + controlPath + "]");

  ScanResult scan =
      ScanBase(*ctx.base, settings.kind, settings.boards, std::move(ctx.tallies.Of(settings.kind)));
  RankInto(scan.tally, settings.topN, ctx.rank);

  console::GotoXY(1, screen_row::Progress);
  WriteStatusMarker();
  console::Write("Creating [" + settings.reportPath + "] ");
  console::SetColour(ColourBlinkWhite);
  console::Write("...");
  console::ClearEol();
  const ReportFacts facts{settings.kind, settings.systemName, ctx.dateText, settings.topN,
                          scan.messagesScanned};
  const std::int32_t selected =
      WriteReport(settings.reportPath, facts, ctx.rank,
                  [&](const File& report) { CheckOpenedReport(ctx, controlPath, report); });
  console::EndLine();

  console::EndLine();
  StatusLine("Scanned " + NumberToText(scan.messagesScanned) + " message's in " +
             NumberToText(scan.boardCursor - 1) + " boards, selected " + NumberToText(selected) +
             " message's");
  console::EndLine();
}

void PostAndDelete(RunContext& ctx) {
  const ControlSettings& settings = ctx.settings;
  WriteStatusMarker();
  console::Write((settings.deleteReport ? "Deleting [" : "Created [") + settings.reportPath + "]");
  console::EndLine();
  console::SetColour(ColourWhite);
  console::EndLine();

  if (settings.postReport) {
    const PostResult post = PostReport(settings, *ctx.base);
    if (post.outcome == PostOutcome::BaseStayedLocked) {
      ShowBanner(VersionText, ctx.environmentLines);
      console::EndLine();
      throw RunEnd(ExitRefused, "Unable to lock message base in " + settings.basePath,
                   EndLook::BeepStatus);
    }
    ctx.base->Close();
    // On the row left blank below "Writing message ...": a log then names
    // the message.
    console::GotoXY(1, console::Screen.cursorRow - 1);
    StatusLine(StoredText(ctx.base->stored));
    console::EndLine();
  } else {
    StatusLine("Message Posting Disabled");
    console::EndLine();
  }
  if (settings.deleteReport) CheckIo(FileDelete(settings.reportPath), settings.reportPath);
}

void Run(RunContext& ctx) {
  StartRun(ctx);
  if (ctx.args.empty()) {
    ShowUsage();
    throw RunEnd(ExitRefused);
  }
  const std::string& controlPath = ctx.args[0];
  ctx.settings = ReadControlFile(controlPath);
  CheckDirectories(ctx.settings);
  ctx.base.emplace(ctx.settings.basePath,
                   ctx.settings.postReport ? BaseAccess::ReadWrite : BaseAccess::ReadOnly);
  CheckReportPath(ctx, controlPath);
  RunStatistics(ctx, controlPath);
  PostAndDelete(ctx);
  console::Write("MBTALLY v" + std::string(VersionText) + " finished.");
  console::EndLine();
  console::EndLine();
}

}  // namespace

int RunMbTally(const std::vector<std::string>& args) {
  if (!args.empty()) {
    if (args[0] == "--help" || args[0] == "-h") return PrintOnStandardOutput(HelpText);
    if (args[0] == "--version" || args[0] == "-V")
      return PrintOnStandardOutput("mbtally " + std::string(VersionText) + "\n");
  }
  console::Start();
  int code = ExitDone;
  {
    RunContext ctx;
    ctx.args = args;
    std::optional<RunEnd> end;
    try {
      Run(ctx);
    } catch (const RunEnd& e) {
      end = e;
    } catch (const std::bad_alloc&) {
      // Past the tables reserved at start-up the heap can still refuse.
      end = RunEnd(RtOutOfMemory, RunTimeErrorLine(RtOutOfMemory, ""));
    }
    if (end) {
      code = end->ExitCode();
      try {
        ShowRunEnd(*end);
        // A rerun after an end that reads as "nothing posted" would post a
        // second copy.
        if (ctx.base && ctx.base->hasStored)
          StatusLine(StoredText(ctx.base->stored) +
                     (code == ExitStopped ? " before the stop" : ""));
      } catch (const RunEnd& stop) {
        code = stop.ExitCode();  // a stop while the end was being shown
      }
    }
  }  // the base takes back what it must and closes here
  ShowCursor();
  console::Finish(code != ExitDone);
  return code;
}
