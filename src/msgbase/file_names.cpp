#include "msgbase/file_names.h"

#include "platform/files.h"
#include "util/text.h"

NameLookup FindInListing(const std::vector<std::string>& listing, const std::string& dir,
                         const std::string& name, std::string& path, std::string& other) {
  path = dir + name;
  other.clear();
  std::string wanted = LowerCase(name);
  std::vector<std::string> matches;
  bool exact = false;
  for (const std::string& entry : listing) {
    if (LowerCase(entry) != wanted) continue;
    if (entry == name) exact = true;
    matches.push_back(entry);
  }
  if (matches.empty()) return NameLookup::Missing;
  if (exact) return NameLookup::Found;
  if (matches.size() == 1) {
    path = dir + matches[0];
    return NameLookup::Found;
  }
  path = dir + matches[0];
  other = dir + matches[1];
  return NameLookup::Ambiguous;
}

NameLookup FindFileCaseless(const std::string& dir, const std::string& name, std::string& path,
                            std::string& other) {
  return FindInListing(DirectoryListing(dir), dir, name, path, other);
}
