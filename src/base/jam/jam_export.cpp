#include "base/jam/jam_export.h"

#include <vector>

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

}  // namespace

std::string AbsoluteAreaPath(const std::string& path, const std::string& cwd) {
  const std::string whole = !path.empty() && path[0] == '/' ? path : cwd + path;
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= whole.size()) {
    std::size_t slash = whole.find('/', at);
    if (slash == std::string::npos) slash = whole.size();
    const std::string part = whole.substr(at, slash - at);
    if (part == "..") {
      // Above the root is the root, as the system takes it.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = slash + 1;
  }
  std::string result;
  for (const std::string& p : parts) result += "/" + p;
  return result.empty() ? "/" : result;
}

std::string EchomailEntry(const std::string& areaPath, std::uint32_t number) {
  return areaPath + " " + std::to_string(number) + "\r\n";
}

bool EchoTossLists(std::string_view log, std::string_view tag) {
  const std::string_view wanted = Trimmed(tag);
  std::size_t at = 0;
  while (at < log.size()) {
    std::size_t end = log.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = log.size();
    if (SameIgnoringCase(Trimmed(log.substr(at, end - at)), wanted)) return true;
    at = end + 1;
  }
  return false;
}

std::string LineToAppend(std::string_view existing, const std::string& line) {
  // A last line without its end (a list cut while written, a log written
  // by hand) would run into the new one: the new line must be read apart.
  if (!existing.empty() && existing.back() != '\n' && existing.back() != '\r') return "\r\n" + line;
  return line;
}
