// Paths as the run takes them apart: the separator is '/', a directory is
// kept with its trailing '/' and the current directory is "".
#pragma once

#include <string>

// Ends path in one '/', unless that would take it past the 255 characters
// of a text.
void AddTrailingSlash(std::string& path);
// What follows the last '/': the name of the file.
std::string LastPathPart(const std::string& path);
// Up to and including the last '/'; empty (the current directory) without.
std::string DirectoryPart(const std::string& path);
