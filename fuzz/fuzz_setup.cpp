#include "fuzz_setup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "support/run_harness.h"

void StartFuzzRun() {
  StartInProcessRun();
}

namespace {
std::string Scratch;
void RemoveScratch() {
  std::error_code ec;
  if (!Scratch.empty()) std::filesystem::remove_all(Scratch, ec);
}
}  // namespace

const std::string& ScratchDir() {
  if (Scratch.empty()) {
    std::string pattern = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    pattern += "/mbtally-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) Broken("no scratch directory");
    Scratch = pattern + "/";
    std::atexit(RemoveScratch);
  }
  return Scratch;
}

void WriteScratchFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) Broken("cannot write a scratch file");
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) Broken("cannot write a scratch file");
    done += static_cast<std::size_t>(n);
  }
  close(fd);
}

void Broken(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}
