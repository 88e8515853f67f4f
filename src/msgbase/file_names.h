#pragma once
// The base's files are named in one spelling by DOS programs and may lie on
// Linux in any letter case: names are looked up without regard to it.

#include <string>
#include <vector>

enum class NameLookup { Found, Missing, Ambiguous };

// dir is empty or ends in '/'. On Found, path is the file's real path; on
// Missing, the path to create it under: in lower case when every base file
// of dir is, in upper case when every one is, else in the given spelling;
// on Ambiguous, path and other name two spellings that both exist.
[[nodiscard]] NameLookup FindFileCaseless(const std::string& dir, const std::string& name,
                                          std::string& path, std::string& other);
// The same in a listing of dir (DirectoryListing), for several names with
// one look at the directory.
[[nodiscard]] NameLookup FindInListing(const std::vector<std::string>& listing,
                                       const std::string& dir, const std::string& name,
                                       std::string& path, std::string& other);

// Whether dir holds a message base: at least one of the five base files in
// any letter case. reason, when given, gets why a directory is unreadable;
// listing, when given, the names the look found (for OpenMessageBase).
enum class BaseFilesFound { Some, None, DirectoryUnreadable };
[[nodiscard]] BaseFilesFound LookForBaseFiles(const std::string& dir, std::string* reason = nullptr,
                                              std::vector<std::string>* listing = nullptr);
