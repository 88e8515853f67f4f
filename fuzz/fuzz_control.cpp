// The control file reader over any bytes: it either fills ControlSettings
// with checked values or ends the run with 0 (its own message) or 106.
#include <cstdint>
#include <string>

#include "control/control.h"
#include "fuzz_setup.h"
#include "platform/process.h"
#include "util/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = ScratchDir() + "fuzz.ctl";
  WriteScratchFile(path, data, size);
  StartFuzzRun();
  try {
    ReadControlFile(path);
  } catch (const RunEnded& end) {
    if (end.code != 0 && end.code != 106) Broken("the reader ended with another code");
    return 0;
  }
  const ControlSettingsRec& c = ControlSettings;
  const std::string kind = UpperCase(c.KindText);
  const std::string del = UpperCase(c.DeleteOption);
  const std::string post = UpperCase(c.PostOption);
  if (kind != "TO" && kind != "FROM" && kind != "SUBJECT") Broken("an unchecked kind");
  if (del != "DELYES" && del != "DELNO") Broken("an unchecked delete option");
  if (post != "POSTYES" && post != "POSTNO") Broken("an unchecked post option");
  if (del == "DELYES" && post == "POSTNO") Broken("a report that is not posted would be deleted");
  if (c.SystemName.size() > 80 || c.PostFrom.size() > 255 || c.PostTo.size() > 255 ||
      c.SystemAddress.size() > 255 || c.KindText.size() > 10 || c.ReportPath.size() > 80 ||
      c.BasePath.size() > 80 || c.ReportTitle.size() > 35)
    Broken("a text longer than its field");
  // The list ends at its first 0: the scan never reads past it.
  if (c.Boards[0] != 0) Broken("entry 0 of the board list is used");
  return 0;
}
