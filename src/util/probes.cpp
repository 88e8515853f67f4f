#include "util/probes.h"

#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/files.h"
#include "util/path.h"

namespace {

constexpr std::size_t TextCapacity = 255;

// A probe name nobody else uses: someone may keep a file of their own under
// "$$$.tmp", and the probe must neither empty it nor delete it. The other
// names are drawn at random, so that probes a killed run left behind never
// use them all up.
std::string ProbeName(int attempt) {
  if (attempt == 0) return ProbeFileName;
  static std::mt19937 draw{std::random_device{}()};
  char name[32];
  std::snprintf(name, sizeof name, "$$$%06x.tmp", static_cast<unsigned>(draw() & 0xFFFFFF));
  return name;
}

// The reason of a failed call: the errno of an open or create when the
// file layer has one, else the meaning of the DOS number.
bool Refused(std::string* reason, int openError, int code) {
  if (reason) *reason = openError != 0 ? SystemErrorText(openError) : DosErrorText(code);
  return false;
}

}  // namespace

bool FileReadable(const std::string& name, std::string* reason) {
  // What opening the empty name gives.
  if (name.empty()) return Refused(reason, ENOENT, DosFileNotFound);
  File f;
  // Reading is all the run does with it: a control file owned by another
  // user, or one nobody may write, is the normal case.
  if (int rc = FileOpenRead(f, name); rc != DosOk) return Refused(reason, f.openError, rc);
  if (int rc = FileClose(f); rc != DosOk) return Refused(reason, f.openError, rc);
  return true;
}

bool OpenReadableText(TextFile& text, const std::string& name, std::string* reason) {
  if (name.empty()) return Refused(reason, ENOENT, DosFileNotFound);
  if (int rc = TextOpenRead(text, name); rc != DosOk)
    return Refused(reason, text.file.openError, rc);
  return true;
}

bool DirHasRoom(std::string directory, std::string* reason) {
  // The empty text is the current directory, where the run creates its
  // report, not the root.
  if (directory.empty()) directory = "./";
  AddTrailingSlash(directory);
  if (directory.back() != '/') directory += '/';
  return DirTakesNewFile(directory, reason);
}

bool DirWritable(std::string directory, std::string* reason) {
  // The empty text is the current directory, where the run creates its
  // report, not the root.
  if (directory.empty()) directory = "./";
  AddTrailingSlash(directory);
  // A 255-character text that AddTrailingSlash left alone still names a
  // directory; probing "dir$$$.tmp" would test its parent instead.
  if (directory.back() != '/') directory += '/';

  // The probe is created exclusively, so "access denied" may just mean the
  // name is taken: another name in the same directory settles it. In a
  // directory that cannot be written every attempt is refused the same way.
  constexpr int Attempts = 16;
  for (int attempt = 0; attempt < Attempts; ++attempt) {
    std::string path = directory + ProbeName(attempt);
    File f;
    int rc = FileCreateNew(f, path);
    if (rc == DosOk) {
      const int closed = FileClose(f);
      const int deleted = FileDelete(path);
      if (closed != DosOk) return Refused(reason, 0, closed);
      if (deleted != DosOk) return Refused(reason, 0, deleted);
      return true;
    }
    if (rc != DosAccessDenied || attempt == Attempts - 1) return Refused(reason, f.openError, rc);
  }
  return false;
}
