// The four files of a JAM area, found on a file system that tells letter
// cases apart. An area is named by its path without extension; tossers and
// BBSes write the extensions in either case, so each is looked up without
// regard to it (the name before it is the area's own and taken as given).
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "base/file_names.h"

enum class JamFile { Header, Text, Index, LastRead };  // .jhr .jdt .jdx .jlr
inline constexpr std::size_t JamFileCount = 4;
// "jhr", "jdt", "jdx", "jlr".
const char* JamExtension(JamFile file);

struct JamAreaFile {
  // Found: path is the file's real path. Missing: path is where to create
  // it, in the case of the area's other extensions (upper only when every
  // one there is upper case, else lower). Ambiguous: two spellings exist,
  // path and other; the lower-case one would be used, were it one of them.
  NameLookup lookup = NameLookup::Missing;
  std::string path;
  std::string other;
};

struct JamAreaFiles {
  std::string dir;   // the area's directory: empty or ending in '/'
  std::string name;  // the last part of the area's path
  std::array<JamAreaFile, JamFileCount> files;

  const JamAreaFile& operator[](JamFile f) const { return files[static_cast<std::size_t>(f)]; }
  bool Exists(JamFile f) const { return (*this)[f].lookup == NameLookup::Found; }
  // The first of the four found in two spellings, or nullptr.
  const JamAreaFile* Ambiguous() const;
};

// area: a path without extension ("dir/fidonet.stats", "local"). listing:
// the names in the area's directory (DirectoryListing of JamAreaFiles::dir),
// for several areas of one directory with one look at it.
JamAreaFiles FindJamAreaFilesInListing(const std::vector<std::string>& listing,
                                       const std::string& area);
// The same, listing the directory itself.
JamAreaFiles FindJamAreaFiles(const std::string& area);

// The areas of a run, found with one listing of each directory they lie
// in: a run over a hundred areas of one directory reads it once, not a
// hundred times.
class JamAreaFinder {
 public:
  JamAreaFiles Find(const std::string& area);

 private:
  std::map<std::string, std::vector<std::string>> listings_;  // by directory
};
// The directory part of an area's path, empty or ending in '/'.
std::string JamAreaDir(const std::string& area);
