#include "msgbase/file_names.h"

#include "msgbase/base.h"
#include "platform/files.h"
#include "util/text.h"

namespace {

bool IsBaseFileName(const std::string& entry) {
  const std::string lower = LowerCase(entry);
  for (const char* name : {MsgInfoName, MsgIdxName, MsgHdrName, MsgToIdxName, MsgTxtName})
    if (lower == LowerCase(name)) return true;
  return false;
}

// A file the base's other programs open under one spelling only: a tosser
// that keeps msginfo.bbs reads echomail.bbs and mbunlock.now, never
// ECHOMAIL.BBS. The base files that are there tell which spelling that is.
std::string SpellingForNew(const std::vector<std::string>& listing, const std::string& name) {
  bool any = false, allLower = true, allUpper = true;
  for (const std::string& entry : listing) {
    if (!IsBaseFileName(entry)) continue;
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
  if (matches.empty()) {
    path = dir + SpellingForNew(listing, name);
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
                            std::string& other) {
  return FindInListing(DirectoryListing(dir), dir, name, path, other);
}

BaseFilesFound LookForBaseFiles(const std::string& dir, std::string* reason,
                                std::vector<std::string>* listing) {
  std::vector<std::string> own;
  std::vector<std::string>& names = listing != nullptr ? *listing : own;
  if (!ListDirectory(dir, names, reason)) return BaseFilesFound::DirectoryUnreadable;
  for (const std::string& entry : names)
    if (IsBaseFileName(entry)) return BaseFilesFound::Some;
  return BaseFilesFound::None;
}
