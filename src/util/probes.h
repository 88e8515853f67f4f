// Yes-or-no probes that let the run refuse early with a clear message.
#pragma once

#include <string>

#include "platform/text_file.h"

inline constexpr const char* ProbeFileName = "$$$.tmp";

// A regular file that can be opened for reading. When it cannot, reason
// (if given) gets the system's words for why ("no such file or directory").
[[nodiscard]] bool FileReadable(const std::string& name, std::string* reason = nullptr);
// The same asked by opening name as text to read and keeping it open, so
// that the file found readable is the one read, with one open.
[[nodiscard]] bool OpenReadableText(TextFile& text, const std::string& name,
                                    std::string* reason = nullptr);
// A file can be created and removed in directory; reason as above.
[[nodiscard]] bool DirWritable(std::string directory, std::string* reason = nullptr);
// A file may be created in directory and its file system has an inode for
// it, asked without creating anything: what the probe above finds out, in
// two calls where it takes a create, a close and a delete, and nothing left
// behind by a run killed in the middle. Reason as above.
[[nodiscard]] bool DirHasRoom(std::string directory, std::string* reason = nullptr);
