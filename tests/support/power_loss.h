// A run cut off by a power loss at each of its file calls in turn, on the
// file system in memory (memory_files.h): what was written but not synced
// is gone, and the machine comes back with what its disk held. For any
// format: the caller gives the scene, the run and what must hold after.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/memory_files.h"
#include "support/test_env.h"

// Where the power went, and what the run had shown by then.
struct PowerCut {
  long call = 0;     // 1-based, counted as the test environment counts
  FileCallRec what;  // that call, which never happened
  // The dirty files the system is taken to have written back whole just
  // before (empty: nothing unsynced reached the disk).
  std::set<std::string> writtenBack;
  // The screen's rows as they were when the power went, one per line:
  // what the run had told its user (a "stored" line there is a promise).
  std::string screen;

  bool Showed(const std::string& text) const { return screen.find(text) != std::string::npos; }
  // "power loss at call 12 (write MsgHdr.Bbs), MsgIdx.Bbs written back".
  std::string Text() const;
};

struct PowerLossPlan {
  // Fills a fresh file system with the scene: the base, the control file.
  std::function<void(MemoryFiles& files)> setup;
  // One run on the test environment's file layer, which then goes to the
  // scene's file system: an in-process run already started
  // (StartInProcessRun), so run must not start one again. Its exit code.
  std::function<int()> run;
  // What must hold after the cut: files is the machine after the reboot,
  // installed as the test environment's layer (a next run can go on it).
  // Every violation goes to problems.
  std::function<void(const PowerCut& cut, MemoryFiles& files, std::vector<std::string>& problems)>
      check;
  // Besides nothing unsynced reaching the disk, every order the system
  // could have written the dirty files back in: each subset of them
  // written back whole (when more than MaxSubsetFiles are dirty: none,
  // each one alone, all).
  bool writebackOrders = false;
};
inline constexpr std::size_t MaxSubsetFiles = 6;

struct PowerLossSweep {
  std::vector<FileCallRec> calls;  // the run's calls without a power loss
  int cleanExitCode = -1;
  long cuts = 0;  // reboots judged
  // The cut of each judged reboot, in order (call, then subset).
  std::vector<PowerCut> judged;
  // Each violation, led by the cut's Text().
  std::vector<std::string> problems;
};

// The run once without a power loss (traced: how many calls, and what
// each is), then for every k from 1 to that count: a fresh scene, the
// power lost at call k, and check on each reboot of what the disk held.
// The test environment's layer is the POSIX one again afterwards.
PowerLossSweep SweepPowerLoss(const PowerLossPlan& plan);

// One run of the plan with the power lost at call k (0: never): the
// machine after the loss, and where it went (call 0 when the run ended
// before call k). The layer is the POSIX one again afterwards.
struct PoweredOffRun {
  std::unique_ptr<MemoryFiles> files;  // powered off when the power went
  PowerCut cut;
  std::vector<std::string> dirtyAtCut;  // files with unsynced changes then
  int exitCode = -1;
};
PoweredOffRun RunWithPowerLossAt(const PowerLossPlan& plan, long k);
