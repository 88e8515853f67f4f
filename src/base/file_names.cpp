#include "base/file_names.h"

#include "platform/files.h"
#include "util/text.h"

namespace {

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The names' comparison in any letter case, made in place: a listing is
// looked through for several names, and a lower-cased copy of every entry
// for every look cost more than the rest of the look.
bool SameCaseless(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size(); ++i)
    if (b[i] == '\0' || LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return b[i] == '\0';
}

bool HasLetterIn(const std::string& s, char from, char to) {
  for (const char c : s)
    if (c >= from && c <= to) return true;
  return false;
}

// A file the base's other programs open under one spelling only: a tosser
// that keeps msginfo.bbs reads echomail.bbs and mbunlock.now, never
// ECHOMAIL.BBS. The format's files that are there tell which spelling that is.
std::string SpellingForNew(const std::vector<std::string>& listing, const std::string& name,
                           FileNames spellingFrom) {
  bool any = false, allLower = true, allUpper = true;
  for (const std::string& entry : listing) {
    if (!IsOneOf(entry, spellingFrom)) continue;
    any = true;
    allLower = allLower && !HasLetterIn(entry, 'A', 'Z');
    allUpper = allUpper && !HasLetterIn(entry, 'a', 'z');
  }
  if (!any) return name;
  if (allLower) return LowerCase(name);
  if (allUpper) return UpperCase(name);
  return name;
}

}  // namespace

bool IsOneOf(const std::string& entry, FileNames names) {
  for (const char* name : names)
    if (SameCaseless(entry, name)) return true;
  return false;
}

NameLookup FindInListing(const std::vector<std::string>& listing, const std::string& dir,
                         const std::string& name, std::string& path, std::string& other,
                         FileNames spellingFrom) {
  path = dir + name;
  other.clear();
  // The first two spellings found: a third changes nothing.
  const std::string* first = nullptr;
  const std::string* second = nullptr;
  bool exact = false;
  for (const std::string& entry : listing) {
    if (!SameCaseless(entry, name.c_str())) continue;
    if (entry == name) exact = true;
    if (first == nullptr)
      first = &entry;
    else if (second == nullptr)
      second = &entry;
  }
  if (first == nullptr) {
    path = dir + SpellingForNew(listing, name, spellingFrom);
    return NameLookup::Missing;
  }
  if (exact) return NameLookup::Found;
  path = dir + *first;
  if (second == nullptr) return NameLookup::Found;
  other = dir + *second;
  return NameLookup::Ambiguous;
}

NameLookup FindFileCaseless(const std::string& dir, const std::string& name, std::string& path,
                            std::string& other, FileNames spellingFrom) {
  return FindInListing(DirectoryListing(dir), dir, name, path, other, spellingFrom);
}
