// Whole runs with planned file failures, and what must hold after each:
// the right run-time error, the lock released, the report kept, and a base
// where a message is wholly there or not at all.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/control_writer.h"
#include "support/temp_dir.h"

struct PlannedFault {
  FileOp op;
  int nth;  // 1-based, counted over the calls of op whose path holds pathPart
  int err;  // errno
  std::string pathPart;
  // Every call from the nth on fails, as on a disk that stays full.
  bool fromNthOn = false;
};

const char* FileOpName(FileOp op);
const char* ErrnoName(int err);
std::string FaultText(const PlannedFault& f);

// The run-time error a failed call of op with err must end the run with.
int ExpectedRunTimeError(FileOp op, int err);

// One setting: the three-board base with an export list of three entries,
// and a control file; each Run starts from a fresh copy of both.
struct FaultScene {
  ControlLines lines;  // reportPath and basePath are filled in by Prepare()
  TempDir dir;
  std::string base;  // with its trailing '/'
  std::string control;
  // More messages after the three boards' (spread over them), for runs
  // that read the index and the headers in several blocks.
  int extraMessages = 0;

  explicit FaultScene(bool post = true, bool deleteReport = true);
  // Fresh base and control file, and a snapshot of the base's files.
  void Prepare();
  std::string FilePath(const std::string& name) const { return base + name; }

  std::array<std::vector<unsigned char>, 5> before;  // the five base files
  std::vector<std::uint16_t> exportBefore;
};

struct RunResult {
  int exitCode = -1;
  std::string screen;                    // the 25 rows of 80 bytes, joined
  std::array<int, FileOpKinds> calls{};  // calls per FileOp during the run
};

// An in-process run of the scene (after Prepare) with the faults planned.
RunResult RunScene(FaultScene& scene, const std::vector<PlannedFault>& faults = {});

// What a run without faults left: the stored message and the report.
struct CleanOutcome {
  std::array<int, FileOpKinds> calls{};
  std::vector<unsigned char> newHeader;  // the new slot's record
  std::string newBody;                   // its text
  std::vector<unsigned char> infoAfter;  // MsgInfo.Bbs
  std::string report;                    // the report file as written
};
// Two clean runs of a scene like this one: one as configured (for the
// counts and the stored message), one that keeps the report.
CleanOutcome CleanRunOf(bool post, bool deleteReport, int extraMessages = 0);

// Every violation of what must hold after a run with fault f; empty when
// all holds.
std::vector<std::string> CheckAfterFault(FaultScene& scene, const CleanOutcome& clean,
                                         const RunResult& run, const PlannedFault& f);

// The real program on the scene's control file, without a terminal and with
// the kernel's file size limit at limit bytes; standard error goes to
// errFile (or nowhere when empty). Gives the exit code, or -1.
int RunWithFileSizeLimit(const FaultScene& scene, std::size_t limit, const std::string& errFile);
