#include "driver/run.h"

#include "control/control.h"
#include "driver/console_ops.h"
#include "driver/end_run.h"
#include "driver/run_memory.h"
#include "env/environment.h"
#include "msgbase/base.h"
#include "msgbase/msg_text.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/run_error.h"
#include "post/post.h"
#include "stats/counters.h"
#include "stats/rank.h"
#include "stats/scan.h"
#include "util/probes.h"
#include "util/text.h"

namespace {

void ShowUsage() {
  ErrorBeep();
  ConSetColour(ColourLightRed);
  ConWrite("Invalid number of parameters found!");
  ConEndLine();
  ConEndLine();
  ConSetColour(ColourWhite);
  ConWrite("Syntax:");
  ConEndLine();
  ConEndLine();
  ConWrite("MBTALLY <CONTROL-FILE>");
  ConEndLine();
  ConEndLine();
  ConWrite("<CONTROL-FILE> Complete path and filename of the Control File to use.");
  ConEndLine();
  ConEndLine();
  ConWrite("Example: MBTALLY C:\\RA\\MBTALLY\\MBTALLY.CTL");
  ConEndLine();
}

// Not cut to DOS's 67 characters: a longer directory is common here, and a
// cut one would probe some other directory than the report's.
std::string ReportDirectoryOf(const std::string& reportPath) {
  std::string::size_type slash = reportPath.rfind('/');
  if (slash == std::string::npos) return "";
  return reportPath.substr(0, slash + 1);
}

[[noreturn]] void RefuseRun(const std::string& text) {
  ErrorBeep();
  ConWrite(text);
  ConEndLine();
  EndRun(0);
}

}  // namespace

int RunMbTally(int argc, char** argv) {
  ConsoleStart();
  SetEndRunHook(EndRun);
  DetectEnvironment();
  DateRec today = GetDate();
  if (!ReserveRunMemory()) RunTimeError(RtOutOfMemory, "");
  HideCursor();
  VersionText = "2.7";
  DateText = PadToTwoDigits(static_cast<std::uint16_t>(today.day)) + "-" +
             PadToTwoDigits(static_cast<std::uint16_t>(today.month)) + "-" +
             NumberToText(today.year);
  ShowBanner(VersionText);

  if (argc < 2) {
    ShowUsage();
    EndRun(0);
  }
  const std::string controlPath = argv[1];
  ReadControlFile(controlPath);
  const ControlSettingsRec& cs = ControlSettings;

  if (!DirWritable(ReportDirectoryOf(cs.ReportPath)))
    RefuseRun("Unable to create [" + UpperCase(cs.ReportPath) + "]");
  if (!DirWritable(cs.BasePath))
    RefuseRun("Unable to open MessageBase in [" + UpperCase(cs.BasePath) + "]");
  OpenMessageBase(cs.BasePath);

  ConGotoXY(1, 5);
  StatusLine("Creating " + UpperCase(cs.KindWord) + " Top " + NumberToText(cs.TopN));
  StatusLine("Using Control-File [" + UpperCase(controlPath) + "]");
  ScanBase();
  RankTallies();
  ConEndLine();
  StatusLine("Scanned " + NumberToText(RunCounters.MessagesScanned) + " message's in " +
             NumberToText(RunCounters.BoardCursor - 1) + " boards, selected " +
             NumberToText(RunCounters.MessagesSelected) + " message's");
  ConEndLine();

  const bool deleteReport = UpperCase(cs.DeleteOption) == "DELYES";
  const bool postReport = UpperCase(cs.PostOption) == "POSTYES";
  WriteStatusMarker();
  ConWrite((deleteReport ? "Deleting [" : "Created [") + UpperCase(cs.ReportPath) + "]");
  ConEndLine();
  ConSetColour(ColourWhite);
  ConEndLine();

  if (postReport) {
    PostReport();
  } else {
    StatusLine("Message Posting Disabled");
    ConEndLine();
  }
  if (deleteReport) CheckIo(FileDelete(cs.ReportPath), cs.ReportPath);

  ConWrite("MBTALLY v" + VersionText + " finished.");
  ConEndLine();
  ConEndLine();
  EndRun(0);
}

void ResetRunState() {
  ResetProcessState();
  ResetClockState();
  ResetEnvironment();
  ResetControlSettings();
  ResetMessageBaseState();
  ResetMsgTextState();
  ResetScanState();
  SetRunMemoryFails(false);
  VersionText.clear();
  DateText.clear();
}
