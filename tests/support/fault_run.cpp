#include "support/fault_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "base/hudson/base.h"
#include "base/hudson/records.h"
#include "checker/base_checker.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "support/base_fixture.h"
#include "support/in_process.h"
#include "support/lock_holder.h"
#include "support/run_harness.h"
#include "support/screen_text.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

const char* const BaseNames[5] = {"MsgInfo.Bbs", "MsgIdx.Bbs", "MsgHdr.Bbs", "MsgToIdx.Bbs",
                                  "MsgTxt.Bbs"};
enum : std::size_t { Info, Idx, Hdr, ToIdx, Txt };

std::string ReadWhole(const std::string& path) {
  std::vector<unsigned char> b = ReadFileBytes(path);
  return std::string(b.begin(), b.end());
}

bool Shows(const std::string& screen, const std::string& text) {
  return screen.find(text) != std::string::npos;
}

}  // namespace

const char* FileOpName(FileOp op) {
  switch (op) {
    case FileOp::Open:
      return "open";
    case FileOp::Create:
      return "create";
    case FileOp::Read:
      return "read";
    case FileOp::Write:
      return "write";
    case FileOp::Size:
      return "size";
    case FileOp::Sync:
      return "sync";
    case FileOp::Close:
      return "close";
    case FileOp::Delete:
      return "delete";
    case FileOp::Lock:
      return "lock";
    case FileOp::Truncate:
      return "truncate";
    case FileOp::Flock:
      return "flock";
    case FileOp::Stat:
      return "stat";
  }
  return "?";
}

const char* ErrnoName(int err) {
  switch (err) {
    case ENOSPC:
      return "ENOSPC";
    case EIO:
      return "EIO";
    case EACCES:
      return "EACCES";
    default:
      return "errno";
  }
}

std::string FaultText(const PlannedFault& f) {
  std::string s = std::string(FileOpName(f.op)) + " call " + std::to_string(f.nth);
  if (!f.pathPart.empty()) s += " on " + f.pathPart;
  return s + (f.fromNthOn ? " and every later one" : "") + " fails with " + ErrnoName(f.err);
}

int ExpectedRunTimeError(FileOp op, int err) {
  if (err == EACCES) return 5;
  if (op == FileOp::Read) return 100;
  // A failed flush is a write that did not reach the disk.
  if (op == FileOp::Write || op == FileOp::Sync) return 101;
  return err == ENOSPC ? 101 : 162;
}

FaultScene::FaultScene(bool post, bool deleteReport) {
  base = dir.File("msgbase") + "/";
  control = dir.File("run.ctl");
  lines.postOption = post ? "POSTYES" : "POSTNO";
  lines.deleteOption = deleteReport ? "DELYES" : "DELNO";
  lines.basePath = dir.File("msgbase");
  lines.reportPath = dir.File("WRITERS.TXT");
}

void FaultScene::Prepare() {
  std::error_code ec;
  fs::remove_all(base, ec);
  fs::remove(lines.reportPath, ec);
  fs::create_directories(base);
  // A large base is built once and then copied for every run.
  static std::map<int, std::array<std::vector<unsigned char>, 5>> built;
  auto it = built.find(extraMessages);
  if (it == built.end()) {
    if (extraMessages == 0) {
      WriteThreeBoardBase(base);
    } else {
      BaseFixture b(base);
      for (int i = 0; i < 14 + extraMessages; ++i)
        b.Add(1 + i % 3, i + 1, "All", "Writer " + std::to_string(i % 97), "Hello");
      b.Write();
    }
    std::array<std::vector<unsigned char>, 5> files;
    for (std::size_t i = 0; i < 5; ++i) files[i] = ReadFileBytes(base + BaseNames[i]);
    it = built.emplace(extraMessages, files).first;
  } else {
    for (std::size_t i = 0; i < 5; ++i) WriteFileBytes(base + BaseNames[i], it->second[i]);
  }
  WriteExportList(base + "ECHOMAIL.BBS", {0, 1, 2});
  WriteControlFile(control, lines);
  for (std::size_t i = 0; i < 5; ++i) before[i] = ReadFileBytes(base + BaseNames[i]);
  exportBefore = ReadExportList(base + "ECHOMAIL.BBS");
}

RunResult RunScene(FaultScene& scene, const std::vector<PlannedFault>& faults) {
  StartInProcessRun();
  TestClock().Set(Date{1994, 3, 5}, TimeOfDay{9, 7, 0, 0});
  // A plan fails one call, its nth: plans for each later count fail the
  // rest (a run makes fewer than 500 calls of any op).
  for (const PlannedFault& f : faults)
    for (int nth = f.nth; nth <= (f.fromNthOn ? f.nth + 500 : f.nth); ++nth)
      TestFiles().InjectFault(f.op, nth, f.err, f.pathPart);
  RunResult r;
  r.exitCode = RunProgramInProcess({scene.control});
  for (std::size_t op = 0; op < FileOpKinds; ++op)
    r.calls[op] = TestFiles().OpCount(static_cast<FileOp>(op));
  for (int row = 1; row <= console::ScreenRows; ++row) r.screen += ScreenRowText(row);
  return r;
}

CleanOutcome CleanRunOf(bool post, bool deleteReport, int extraMessages) {
  CleanOutcome c;
  {
    FaultScene s(post, deleteReport);
    s.extraMessages = extraMessages;
    s.Prepare();
    RunResult r = RunScene(s);
    if (r.exitCode != 0)
      throw std::runtime_error("the clean run ended with " + std::to_string(r.exitCode));
    c.calls = r.calls;
    auto headers = ReadRawRecords(s.base, "MsgHdr.Bbs", MsgHdrSize);
    std::size_t slotsBefore = s.before[Hdr].size() / MsgHdrSize;
    if (headers.size() > slotsBefore) {
      c.newHeader = headers[slotsBefore];
      c.newBody = ReadMessageBody(s.base, ReadHeaderFile(s.base)[slotsBefore]);
    }
    c.infoAfter = ReadFileBytes(s.base + "MsgInfo.Bbs");
  }
  FaultScene keep(post, false);
  keep.extraMessages = extraMessages;
  keep.Prepare();
  if (RunScene(keep).exitCode != 0)
    throw std::runtime_error("the clean run that keeps the report failed");
  c.report = ReadWhole(keep.lines.reportPath);
  return c;
}

std::vector<std::string> CheckAfterFault(FaultScene& scene, const CleanOutcome& clean,
                                         const RunResult& run, const PlannedFault& f) {
  std::vector<std::string> v;
  const std::string& screen = run.screen;
  const std::string reportPath = scene.lines.reportPath;
  const bool post = scene.lines.postOption == "POSTYES";
  const bool del = scene.lines.deleteOption == "DELYES";

  // The lock is free for the next writer, and the base is closed.
  if (!OtherProcessCanLock(scene.base + "MsgInfo.Bbs"))
    v.push_back("another process cannot take the lock");
  if (!OpenDescriptorsUnder(scene.base).empty()) v.push_back("a file of the base is still open");

  // The message is wholly there or not at all.
  std::array<std::vector<unsigned char>, 5> after;
  for (std::size_t i = 0; i < 5; ++i) after[i] = ReadFileBytes(scene.base + BaseNames[i]);
  const std::size_t slotsBefore = scene.before[Idx].size() / MsgIdxSize;
  const std::size_t slotsAfter = after[Idx].size() / MsgIdxSize;
  bool stored = false;
  // A disk that refuses every write from some point on also refuses
  // writing the info record back when the message is taken back: it then
  // counts a message that is not there, a skipped number and counts one
  // too high, which is harmless and what a crash at that point leaves.
  bool skippedNumber = false;
  if (slotsAfter == slotsBefore) {
    skippedNumber = f.fromNthOn && f.op == FileOp::Write && after[Info] != scene.before[Info] &&
                    after[Info] == clean.infoAfter;
    for (std::size_t i = 0; i < 5; ++i)
      if (after[i] != scene.before[i] && !(i == Info && skippedNumber))
        v.push_back(std::string(BaseNames[i]) + " changed, but no message was stored");
  } else if (slotsAfter == slotsBefore + 1) {
    stored = true;
    for (std::size_t i = Idx; i <= Txt; ++i)
      if (!StartsWith(after[i], scene.before[i]))
        v.push_back(std::string(BaseNames[i]) + ": records before the new message changed");
    auto headers = ReadRawRecords(scene.base, "MsgHdr.Bbs", MsgHdrSize);
    if (headers.size() <= slotsBefore || headers[slotsBefore] != clean.newHeader)
      v.push_back("the new header differs from the clean run's");
    else if (ReadMessageBody(scene.base, ReadHeaderFile(scene.base)[slotsBefore]) != clean.newBody)
      v.push_back("the new message's text differs from the clean run's");
    if (after[Info] != clean.infoAfter) v.push_back("MsgInfo.Bbs differs from the clean run's");
  } else {
    v.push_back(std::to_string(slotsAfter - slotsBefore) + " slots were added");
  }
  for (const std::string& p : CheckBase(scene.base, {!skippedNumber, true}))
    v.push_back("checker: " + p);

  // No export list loses an entry, and a stored message is always listed:
  // the list is opened before the first write, and a store is taken back
  // until its entry is written.
  const std::vector<std::uint16_t> list = ReadExportList(scene.base + "ECHOMAIL.BBS");
  if (!StartsWith(list, scene.exportBefore)) v.push_back("ECHOMAIL.BBS lost or changed an entry");
  const std::size_t added =
      list.size() >= scene.exportBefore.size() ? list.size() - scene.exportBefore.size() : 0;
  if (stored) {
    if (!(added == 1 && list.back() == slotsBefore))
      v.push_back("the stored message is not listed in ECHOMAIL.BBS");
  } else if (added != 0) {
    v.push_back("ECHOMAIL.BBS lists a message that was not stored");
  }

  const bool reportThere = PathExists(reportPath);
  const std::string report = reportThere ? ReadWhole(reportPath) : "";
  const bool finished = Shows(screen, "MBTALLY v2.7 finished.");
  if (run.exitCode != 0 && run.exitCode != 1) {
    const int want = ExpectedRunTimeError(f.op, f.err);
    if (run.exitCode != want)
      v.push_back("exit code " + std::to_string(run.exitCode) + ", wanted " + std::to_string(want));
    const std::string line = "Run-time error " + std::to_string(run.exitCode) + ": " +
                             DosErrorText(run.exitCode) + " on " + scene.dir.Path();
    if (!Shows(screen, line)) v.push_back("no line \"" + line + "...\" on the screen");
    if (finished) v.push_back("the closing line is shown after a run-time error");
    // The report stays as far as it was written; once it was written
    // whole (posting), it stays whole.
    const bool reportFailed = Shows(screen, " on " + reportPath);
    if (reportThere && clean.report.compare(0, report.size(), report) != 0)
      v.push_back("the report holds lines the clean run did not write");
    if (reportThere && !reportFailed && report != clean.report)
      v.push_back("the report was cut short");
    if (stored && report != clean.report)
      v.push_back("the message was stored but the report is gone");
  } else if (finished) {
    if (run.exitCode != 0) v.push_back("a finished run ended with " + std::to_string(run.exitCode));
    if (post && !stored) v.push_back("the run finished without storing the message");
    if (del && reportThere) v.push_back("the report was not deleted");
    if (!del && report != clean.report) v.push_back("the report differs from the clean run's");
  } else {
    // Ends the run decides on itself, each for a failure it tests.
    const bool controlGone = Shows(screen, "Unable to open Control-File [");
    const bool dirRefused =
        Shows(screen, "Unable to create [") || Shows(screen, "Unable to open MessageBase in [");
    const bool postRefused = Shows(screen, "Message not posted: ");
    if (controlGone) {
      if (f.op != FileOp::Open && f.op != FileOp::Close)
        v.push_back("the control file was refused after a " + std::string(FileOpName(f.op)) +
                    " failure");
    } else if (dirRefused) {
      if (f.op != FileOp::Create && f.op != FileOp::Close && f.op != FileOp::Delete)
        v.push_back("a directory was refused after a " + std::string(FileOpName(f.op)) +
                    " failure");
    } else if (postRefused) {
      // The one post refusal a failing call can cause: an export list that
      // can be neither opened nor created.
      if (f.op != FileOp::Create || !Shows(screen, "ECHOMAIL.BBS cannot be opened for writing"))
        v.push_back("a post was refused after a " + std::string(FileOpName(f.op)) + " failure");
    } else {
      v.push_back("exit code " + std::to_string(run.exitCode) +
                  " without a closing line or a known message");
    }
    if (run.exitCode != 1) v.push_back("an end the run decided on itself did not exit with 1");
    if (stored) v.push_back("a message was stored in a run that ended early");
    if (postRefused) {
      if (report != clean.report) v.push_back("the report of a refused post was not kept whole");
    } else if (reportThere) {
      v.push_back("a report exists after a run that ended before writing it");
    }
  }
  return v;
}

int RunWithFileSizeLimit(const FaultScene& scene, std::size_t limit, const std::string& errFile) {
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    signal(SIGXFSZ, SIG_IGN);
    rlimit rl{limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    int fd =
        open(errFile.empty() ? "/dev/null" : errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    execl(MBTALLY_BINARY, MBTALLY_BINARY, scene.control.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
