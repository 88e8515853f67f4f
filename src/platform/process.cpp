#include "platform/process.h"

#include <cstdlib>

#include "platform/console.h"

namespace {
ExitProc ExitChain = nullptr;
void (*EndRunHook)(int) = nullptr;
bool ThrowOnExit = false;
}  // namespace

ExitProc SwapExitProc(ExitProc p) {
  ExitProc previous = ExitChain;
  ExitChain = p;
  return previous;
}

void ProcessExit(int code) {
  // A handler that ends the run again must not run the chain twice.
  ExitProc head = ExitChain;
  ExitChain = nullptr;
  if (head != nullptr) head();
  if (ThrowOnExit) throw RunEnded{code};
  ConFinish();
  std::exit(code & 0xFF);
}

void SetEndRunHook(void (*hook)(int code)) {
  EndRunHook = hook;
}

void CallEndRun(int code) {
  if (EndRunHook != nullptr) EndRunHook(code);
  ProcessExit(code);
}

void ProcessSetThrowOnExit(bool on) {
  ThrowOnExit = on;
}

void ResetProcessState() {
  ExitChain = nullptr;
}
