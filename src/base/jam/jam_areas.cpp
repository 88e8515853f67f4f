#include "base/jam/jam_areas.h"

#include <cstddef>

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
                 std::string& headerPath) {
  const JamAreaLine area = ParseJamAreaLine(line.text, settings.basePath);
  if (area.written.empty()) RefuseArea(settings, area.written, line.line);
  const JamAreaFiles files = FindJamAreaFiles(area.path);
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
  std::vector<std::string> headers;  // of the areas listed so far
  for (const ControlLine& line : settings.areaLines) {
    std::string header;
    Area area = ResolveLine(settings, line, static_cast<std::uint32_t>(table.areas.size()), header);
    // An area listed again is counted once, at its first place: twice, it
    // would make every share in the report wrong.
    bool again = false;
    for (const std::string& seen : headers)
      again = again || seen == header || SameFile(seen, header);
    if (again) continue;
    headers.push_back(header);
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
  return ResolveLine(settings, settings.postLine, 0, header);
}
