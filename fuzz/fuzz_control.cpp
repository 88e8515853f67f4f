// The control file reader over any bytes, with the Hudson format's reading
// of its area lines: it either gives checked settings or ends the run by
// its own decision (its message) or with error 106.
#include <cstdint>
#include <string>

#include "base/hudson/hudson_areas.h"
#include "base/hudson/records.h"
#include "control/control.h"
#include "fuzz_setup.h"
#include "platform/run_end.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = ScratchDir() + "fuzz.ctl";
  WriteScratchFile(path, data, size);
  StartFuzzRun();
  ControlSettings c;
  AreaTable boards;
  try {
    c = ReadControlLines(path);
    HudsonPostBoard(c);
    RaiseControlFault(c);
    boards = HudsonAreaTable(c);
  } catch (const RunEnd& end) {
    if (end.ExitCode() != ExitRefused && end.ExitCode() != 106)
      Broken("the reader ended with another code");
    return 0;
  }
  if (c.kind != StatKind::To && c.kind != StatKind::From && c.kind != StatKind::Subject)
    Broken("an unchecked kind");
  if (c.deleteReport && !c.postReport) Broken("a report that is not posted would be deleted");
  if (c.systemName.size() > 80 || c.postFrom.size() > 255 || c.postTo.size() > 255 ||
      c.systemAddress.size() > 255 || c.reportPath.size() > 255 || c.basePath.size() > 255 ||
      ReportTitle(c.kind, c.topN).size() > 35)
    Broken("a text longer than its field");
  // The list ends at its first 0: the scan never reads past it.
  if (boards.listed > BoardListCapacity) Broken("more boards than the list holds");
  for (std::size_t i = 0; i < boards.listed; ++i)
    if (HudsonBoardOf(boards.areas[i]) <= 0) Broken("a 0 inside the board list");
  return 0;
}
