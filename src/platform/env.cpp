#include "platform/env.h"

namespace {
const Env* Current = nullptr;
}  // namespace

const Env& PosixEnv() {
  static const Env posix{&PosixFileSystem(), &PosixClock(), &PosixTerminal()};
  return posix;
}

const Env& CurrentEnv() {
  return Current != nullptr ? *Current : PosixEnv();
}

const Env& InstallEnv(const Env& env) {
  const Env& previous = CurrentEnv();
  Current = &env;
  return previous;
}
