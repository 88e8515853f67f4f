#include "util/path.h"

namespace {
// A Pascal string's room: a longer path would be cut where DOS code kept it.
constexpr std::size_t TextCapacity = 255;
}  // namespace

void AddTrailingSlash(std::string& path) {
  if (!path.empty() && path.back() == '/') return;
  if (path.size() >= TextCapacity) return;
  path += '/';
}

std::string LastPathPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DirectoryPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}
