// Yes-or-no probes that let the run refuse early with a clear message.
#pragma once

#include <string>

inline constexpr const char* ProbeFileName = "$$$.tmp";

// A regular file that can be opened for reading.
bool FileReadable(const std::string& name);
bool DirWritable(std::string directory);
void AddTrailingSlash(std::string& path);  // the separator here is '/'
