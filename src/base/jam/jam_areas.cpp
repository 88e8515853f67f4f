#include "base/jam/jam_areas.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <utility>

#include "base/jam/jam_area_files.h"
#include "platform/files.h"
#include "platform/run_end.h"
#include "util/path.h"
#include "util/text.h"

namespace {

bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

[[noreturn]] void RefuseArea(const ControlSettings& settings, const std::string& name, int line) {
  throw RunEnd(ExitRefused,
               "No JAM area [" + name + "] found on Line [" + NumberToText(line) + "] of [" +
                   settings.controlPath + "]",
               EndLook::Beep);
}

// The area a line names, with the path of its header file; the run ends
// when it has none, or has it in two spellings.
Area ResolveLine(const ControlSettings& settings, const ControlLine& line, std::uint32_t place,
                 JamAreaFinder& finder, std::string& headerPath) {
  const JamAreaLine area = ParseJamAreaLine(line.text, settings.basePath);
  if (area.written.empty()) RefuseArea(settings, area.written, line.line);
  const JamAreaFiles files = finder.Find(area.path);
  const JamAreaFile& header = files[JamFile::Header];
  if (header.lookup == NameLookup::Ambiguous)
    throw RunEnd(
        ExitRefused,
        "Unable to open MessageBase: both [" + header.path + "] and [" + header.other + "] exist",
        EndLook::Beep);
  if (header.lookup != NameLookup::Found) RefuseArea(settings, area.written, line.line);
  headerPath = header.path;
  return Area{place, area.tag, area.path};
}

// The header files of the areas taken so far, to find an area listed
// again: by the device and inode their open found where the file layer
// tells them (one look at each file, not one at every pair), else by name.
class SeenHeaders {
 public:
  // Whether header is one seen before; if not, it is seen from now on.
  bool Again(const std::string& header) {
    // A list of one area needs no look at its file.
    if (seen_.empty()) {
      seen_.push_back(Seen{header, false, {}});
      return false;
    }
    if (!firstLooked_) {
      LookAt(seen_[0]);
      if (seen_[0].known) ids_.insert(seen_[0].id);
      firstLooked_ = true;
    }
    Seen next{header, false, {}};
    LookAt(next);
    if (next.known && ids_.contains(next.id)) return true;
    for (const Seen& s : seen_)
      if (!(s.known && next.known) && (s.path == header || SameFile(s.path, header))) return true;
    if (next.known) ids_.insert(next.id);
    seen_.push_back(next);
    return false;
  }

 private:
  struct Seen {
    std::string path;
    bool known = false;
    std::pair<std::uint64_t, std::uint64_t> id{};  // device, inode
  };
  void LookAt(Seen& s) {
    File f;
    if (FileOpenRead(f, s.path) == 0 && f.identityKnown) {
      s.known = true;
      s.id = {f.device, f.inode};
    }
  }

  std::vector<Seen> seen_;
  bool firstLooked_ = false;
  std::set<std::pair<std::uint64_t, std::uint64_t>> ids_;  // of the known ones
};

}  // namespace

bool HoldsJamArea(const std::vector<std::string>& listing) {
  for (const std::string& entry : listing)
    if (entry.size() > 4 && LowerCase(entry.substr(entry.size() - 4)) == ".jhr") return true;
  return false;
}

JamAreaLine ParseJamAreaLine(const std::string& text, const std::string& baseDirectory) {
  JamAreaLine area;
  std::size_t end = 0;
  while (end < text.size() && !IsBlank(text[end])) ++end;
  area.written = text.substr(0, end);
  std::size_t tagStart = end;
  while (tagStart < text.size() && IsBlank(text[tagStart])) ++tagStart;
  std::size_t tagEnd = text.size();
  while (tagEnd > tagStart && IsBlank(text[tagEnd - 1])) --tagEnd;
  area.tag = text.substr(tagStart, tagEnd - tagStart);
  if (!area.written.empty() && area.written[0] == '/') {
    area.path = area.written;
  } else {
    std::string dir = baseDirectory;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    area.path = dir + area.written;
  }
  if (area.tag.empty()) area.tag = UpperCase(LastPathPart(area.written));
  return area;
}

AreaTable JamAreaTable(const ControlSettings& settings) {
  AreaTable table;
  table.words = JamWords;
  JamAreaFinder finder;
  SeenHeaders seen;
  for (const ControlLine& line : settings.areaLines) {
    std::string header;
    Area area =
        ResolveLine(settings, line, static_cast<std::uint32_t>(table.areas.size()), finder, header);
    // An area listed again is counted once, at its first place: twice, it
    // would make every share in the report wrong.
    if (seen.Again(header)) continue;
    table.areas.push_back(std::move(area));
  }
  // A statistic over no area counts nothing, and posted it is an empty
  // message the whole network sees.
  if (table.areas.empty())
    RefuseControlLine(settings.controlPath, "Invalid area list ", "", settings.areaListLine);
  table.listed = table.areas.size();
  return table;
}

Area JamPostArea(const ControlSettings& settings) {
  std::string header;
  JamAreaFinder finder;
  return ResolveLine(settings, settings.postLine, 0, finder, header);
}
