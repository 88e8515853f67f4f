// What the kill loops of both formats share: the real program started,
// killed at a random moment of its post, and timed.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>

using KillLoopClock = std::chrono::steady_clock;

// A number the environment sets for a longer loop (the figures of the
// reliability notes), else fallback.
inline long EnvNumber(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::strtol(v, nullptr, 10) : fallback;
}

inline long long Micros(KillLoopClock::duration d) {
  return std::chrono::duration_cast<std::chrono::microseconds>(d).count();
}

// The size of the file at path, -1 when it is not there.
inline off_t SizeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

inline bool Finished(pid_t pid, int& status) {
  return waitpid(pid, &status, WNOHANG) == pid;
}
