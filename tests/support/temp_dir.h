// A fresh directory for one test, removed with everything in it when the
// test is done.
#pragma once

#include <string>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Without a trailing '/'.
  const std::string& Path() const { return path_; }
  // Path() + "/" + name.
  std::string File(const std::string& name) const;
  // Path() with its trailing '/', the form the base directory is kept in.
  std::string Dir() const { return path_ + "/"; }

 private:
  std::string path_;
};
