// The end of the process: the chain of termination handlers and the one
// way out. Tests switch the exit into an exception so that a whole run can
// be driven in-process.
#pragma once

using ExitProc = void (*)();

// Puts p at the front of the chain and returns the handler it displaces;
// a handler hands on by calling the one it displaced.
ExitProc SwapExitProc(ExitProc p);

// Runs the chain, finishes the console and ends the process with code.
[[noreturn]] void ProcessExit(int code);

// The run's own EndRun, which the platform calls for a stop request and
// for a run-time error so that they end exactly like any other end.
void SetEndRunHook(void (*hook)(int code));
[[noreturn]] void CallEndRun(int code);

// Test mode: ProcessExit throws RunEnded instead of exiting.
struct RunEnded {
  int code;
};
void ProcessSetThrowOnExit(bool on);
void ResetProcessState();
