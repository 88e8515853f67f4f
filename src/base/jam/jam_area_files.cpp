#include "base/jam/jam_area_files.h"

#include "platform/files.h"
#include "util/text.h"

namespace {

constexpr const char* Extensions[JamFileCount] = {"jhr", "jdt", "jdx", "jlr"};

// An entry of the listing that is the area's name, a dot and some spelling
// of one of the four extensions; its extension's text, or empty.
std::string AreaExtension(const std::string& entry, const std::string& name) {
  if (entry.size() != name.size() + 4 || entry.compare(0, name.size(), name) != 0 ||
      entry[name.size()] != '.')
    return {};
  std::string ext = entry.substr(name.size() + 1);
  const std::string lower = LowerCase(ext);
  for (const char* known : Extensions)
    if (lower == known) return ext;
  return {};
}

}  // namespace

const char* JamExtension(JamFile file) {
  return Extensions[static_cast<std::size_t>(file)];
}

const JamAreaFile* JamAreaFiles::Ambiguous() const {
  for (const JamAreaFile& f : files)
    if (f.lookup == NameLookup::Ambiguous) return &f;
  return nullptr;
}

std::string JamAreaDir(const std::string& area) {
  const std::size_t slash = area.rfind('/');
  return slash == std::string::npos ? std::string() : area.substr(0, slash + 1);
}

JamAreaFiles FindJamAreaFilesInListing(const std::vector<std::string>& listing,
                                       const std::string& area) {
  JamAreaFiles out;
  out.dir = JamAreaDir(area);
  out.name = area.substr(out.dir.size());
  // Only the area's own files, so that the case-blind look-up below never
  // takes "FIDONET.STATS.JHR" for "fidonet.stats.jhr": the name is the
  // area's, only its extension varies.
  std::vector<std::string> own;
  bool anyExt = false, allUpper = true;
  for (const std::string& entry : listing) {
    const std::string ext = AreaExtension(entry, out.name);
    if (ext.empty()) continue;
    own.push_back(entry);
    anyExt = true;
    allUpper = allUpper && ext == UpperCase(ext);
  }
  const bool upperForNew = anyExt && allUpper;
  for (std::size_t i = 0; i < JamFileCount; ++i) {
    JamAreaFile& f = out.files[i];
    f.lookup = FindInListing(own, out.dir, out.name + "." + Extensions[i], f.path, f.other, {});
    if (f.lookup == NameLookup::Missing)
      f.path = out.dir + out.name + "." + (upperForNew ? UpperCase(Extensions[i]) : Extensions[i]);
  }
  return out;
}

JamAreaFiles FindJamAreaFiles(const std::string& area) {
  return FindJamAreaFilesInListing(DirectoryListing(JamAreaDir(area)), area);
}

JamAreaFiles JamAreaFinder::Find(const std::string& area) {
  const std::string dir = JamAreaDir(area);
  auto listed = listings_.find(dir);
  if (listed == listings_.end()) listed = listings_.emplace(dir, DirectoryListing(dir)).first;
  return FindJamAreaFilesInListing(listed->second, area);
}
