#include "base/formats/formats.h"

#include "base/hudson/base.h"
#include "base/hudson/hudson_areas.h"
#include "base/jam/jam_areas.h"
#include "base/jam/jam_base.h"
#include "platform/files.h"

namespace {

std::unique_ptr<BaseInterface> OpenHudson(const std::string& directory, BaseAccess access,
                                          const std::vector<std::string>& listing,
                                          const DirStamp& stamp, const AreaTable&,
                                          const PostTarget&) {
  return std::make_unique<MessageBase>(directory, access, &listing, &stamp);
}

std::unique_ptr<BaseInterface> OpenJam(const std::string& directory, BaseAccess access,
                                       const std::vector<std::string>&, const DirStamp&,
                                       const AreaTable& areas, const PostTarget& post) {
  return std::make_unique<JamBase>(areas, access, directory, post);
}

void ReadHudsonPostLine(const ControlSettings& settings) {
  HudsonPostBoard(settings);
}

// In the order a directory is told apart by: a directory with a Hudson
// file is a Hudson base whatever else it holds.
const FormatRow Rows[] = {
    {BaseFormat::Hudson, "hudson", HoldsHudsonBase, ReadHudsonPostLine, HudsonAreaTable,
     HudsonPostArea, false, OpenHudson},
    {BaseFormat::Jam, "jam", HoldsJamArea, nullptr, JamAreaTable, JamPostArea, true, OpenJam},
};

}  // namespace

std::optional<BaseFormat> FormatNamed(const std::string& name) {
  for (const FormatRow& row : Rows)
    if (name == row.name) return row.format;
  return std::nullopt;
}

const FormatRow& RowOf(BaseFormat format) {
  for (const FormatRow& row : Rows)
    if (row.format == format) return row;
  return Rows[0];
}

BaseLook LookForBase(const std::string& directory, std::optional<BaseFormat> asked) {
  BaseLook look;
  if (!ListDirectoryStamped(directory, look.listing, &look.reason, look.stamp)) {
    look.found = BaseLook::Found::DirectoryUnreadable;
    look.format = asked.value_or(BaseFormat::Hudson);
    return look;
  }
  if (asked) {
    look.format = *asked;
    look.found =
        RowOf(*asked).holdsBase(look.listing) ? BaseLook::Found::Base : BaseLook::Found::None;
    return look;
  }
  for (const FormatRow& row : Rows) {
    if (row.holdsBase(look.listing)) {
      look.found = BaseLook::Found::Base;
      look.format = row.format;
      return look;
    }
  }
  look.found = BaseLook::Found::None;
  look.format = BaseFormat::Hudson;
  return look;
}

bool ReadsAreaLines(const BaseLook& look, std::optional<BaseFormat> asked,
                    const ControlSettings& settings) {
  if (look.found == BaseLook::Found::Base) return true;
  if (asked) return *asked == BaseFormat::Hudson;
  return HudsonPostLineIsNumber(settings);
}
