// The outside world as the run sees it: the file layer, the clock and the
// terminal. main gives the run the POSIX one; a test gives it one whose
// parts it controls (tests/support/test_env.h).
#pragma once

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/terminal.h"

struct Env {
  FileSystem* files;
  Clock* clock;
  Terminal* terminal;
};

// The operating system's files and clock, and the controlling terminal.
const Env& PosixEnv();

// The environment the free functions of this layer (FileOpenRead, GetDate,
// DelayMs, ...) go through. One pointer for the whole process, as the
// screen and the stop flag a signal handler sets are one: the layers above
// call those functions without being handed anything. Until something is
// installed it is PosixEnv().
const Env& CurrentEnv();
// Makes env the current one and gives the one it replaces; env must
// outlive its time as the current one.
const Env& InstallEnv(const Env& env);

// env installed for a scope, the one before put back at its end: a run
// installs the environment it was given for its duration.
class ScopedEnv {
 public:
  explicit ScopedEnv(const Env& env) : previous_(InstallEnv(env)) {}
  ~ScopedEnv() { InstallEnv(previous_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const Env& previous_;
};
