#pragma once
// The base's files are named in one spelling by DOS programs and may lie on
// Linux in any letter case: names are looked up without regard to it.

#include <span>
#include <string>
#include <vector>

enum class NameLookup { Found, Missing, Ambiguous };

// The names of a format's own files in the spelling the format gives them
// (the five Hudson files): the ones whose letter case a new file follows.
using FileNames = std::span<const char* const>;

// dir is empty or ends in '/'. On Found, path is the file's real path; on
// Missing, the path to create it under: in lower case when every file of
// dir named in spellingFrom is, in upper case when every one is, else in
// the given spelling; on Ambiguous, path and other name two spellings that
// both exist.
[[nodiscard]] NameLookup FindFileCaseless(const std::string& dir, const std::string& name,
                                          std::string& path, std::string& other,
                                          FileNames spellingFrom);
// The same in a listing of dir (DirectoryListing), for several names with
// one look at the directory.
[[nodiscard]] NameLookup FindInListing(const std::vector<std::string>& listing,
                                       const std::string& dir, const std::string& name,
                                       std::string& path, std::string& other,
                                       FileNames spellingFrom);
// Whether entry is one of names in any letter case.
[[nodiscard]] bool IsOneOf(const std::string& entry, FileNames names);
