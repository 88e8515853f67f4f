#include "base/file_names.h"

#include "platform/files.h"
#include "util/text.h"

namespace {

// A file the base's other programs open under one spelling only: a tosser
// that keeps msginfo.bbs reads echomail.bbs and mbunlock.now, never
// ECHOMAIL.BBS. The format's files that are there tell which spelling that is.
std::string SpellingForNew(const std::vector<std::string>& listing, const std::string& name,
                           FileNames spellingFrom) {
  bool any = false, allLower = true, allUpper = true;
  for (const std::string& entry : listing) {
    if (!IsOneOf(entry, spellingFrom)) continue;
    any = true;
    allLower = allLower && entry == LowerCase(entry);
    allUpper = allUpper && entry == UpperCase(entry);
  }
  if (!any) return name;
  if (allLower) return LowerCase(name);
  if (allUpper) return UpperCase(name);
  return name;
}

}  // namespace

bool IsOneOf(const std::string& entry, FileNames names) {
  const std::string lower = LowerCase(entry);
  for (const char* name : names)
    if (lower == LowerCase(name)) return true;
  return false;
}

NameLookup FindInListing(const std::vector<std::string>& listing, const std::string& dir,
                         const std::string& name, std::string& path, std::string& other,
                         FileNames spellingFrom) {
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
  if (matches.empty()) {
    path = dir + SpellingForNew(listing, name, spellingFrom);
    return NameLookup::Missing;
  }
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
                            std::string& other, FileNames spellingFrom) {
  return FindInListing(DirectoryListing(dir), dir, name, path, other, spellingFrom);
}
