// The table of formats: the one place that tells the formats apart. It
// finds the base in line 11's directory (or takes the format asked for),
// resolves the control file's area lines into the table of areas the run
// counts, opens the base and checks the area to post into. A third format
// is one more folder under base/ and one more row here.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/base_interface.h"
#include "control/control.h"
#include "platform/file_system.h"

enum class BaseFormat { Hudson, Jam };

struct FormatRow {
  BaseFormat format;
  const char* name;  // as --format names it
  // Whether a listing of line 11's directory shows a base of the format.
  bool (*holdsBase)(const std::vector<std::string>& listing);
  // What the format reads of line 2 before the refusals of lines 3 to 11
  // are raised (Hudson: that it is a number), or nullptr.
  void (*readPostLineFirst)(const ControlSettings& settings);
  // The area lines (line 12 on) as the table of areas, with the format's
  // refusals of a line (RunEnd); lines 1 to 11 are checked already.
  AreaTable (*resolveAreas)(const ControlSettings& settings);
  // Line 2 as the area to post into, checked: its refusal ends the run.
  Area (*postArea)(const ControlSettings& settings);
  // Whether a posting run checks line 2 with the area lines, before the
  // report is written (else when posting starts).
  bool postAreaFirst;
  // Opens the base of the table's areas in directory, read-only for
  // counting; listing is the directory's names as the look found them,
  // stamp that look's own at the directory; post, for a posting run, what
  // it will post into.
  std::unique_ptr<BaseInterface> (*open)(const std::string& directory, BaseAccess access,
                                         const std::vector<std::string>& listing,
                                         const DirStamp& stamp, const AreaTable& areas,
                                         const PostTarget& post);
};

// The format --format names ("hudson", "jam"), or nothing.
std::optional<BaseFormat> FormatNamed(const std::string& name);
const FormatRow& RowOf(BaseFormat format);

// What line 11's directory holds: a base of some format, none, or a
// directory that cannot be read (reason says why).
struct BaseLook {
  enum class Found { Base, None, DirectoryUnreadable } found = Found::None;
  BaseFormat format = BaseFormat::Hudson;  // what the run reads its areas as
  std::string reason;
  std::vector<std::string> listing;
  DirStamp stamp;  // the listing's look at the directory
};

// Looks at directory: with a format asked for, that format, if its base is
// there; else the first row whose base it holds (Hudson before JAM). A
// directory without a base is read as Hudson's, so that its area lines are
// checked as they always were before the run says it found no base.
BaseLook LookForBase(const std::string& directory, std::optional<BaseFormat> asked);
// Whether the run reads line 2 and the area lines as the format of look
// before it refuses a directory without a base. A Hudson control file
// does, so its refusals keep their order (line 2, the board lines, then
// the base); a JAM run, or a control file whose line 2 is no board number
// (a JAM area's path under a mistyped line 11), has no areas to find
// there and is told about the directory instead.
bool ReadsAreaLines(const BaseLook& look, std::optional<BaseFormat> asked,
                    const ControlSettings& settings);
