// The environment of a test: the POSIX file layer behind a decorator that
// counts, traces and fails its calls as a test plans, a clock that a test
// sets and that counts the delays asked of it, and the terminal a test
// picks. Installed as the process's current environment by its first use
// (every test program's tests begin with ResetTestEnv, each_test.cpp);
// RunProgramInProcess hands it to the run, which installs it again.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/env.h"
#include "platform/file_system.h"
#include "platform/terminal.h"

// One call of the file layer, as a trace records it.
struct FileCallRec {
  FileOp op;
  std::string path;
};

// Wraps a file layer (the POSIX one) in the spirit of a fault-injection
// environment: every call is counted (1-based, from the last Reset), and
// what is planned for its number or its op and path happens before the
// wrapped layer is asked.
class FaultInjectionFiles final : public ForwardingFileSystem {
 public:
  explicit FaultInjectionFiles(FileSystem& base) : ForwardingFileSystem(base) {}

  // The layer the calls go on to: the POSIX one, or a test's own (a file
  // system in memory that can lose its power, memory_files.h). Reset keeps
  // it; ResetTestEnv puts the POSIX one back.
  void UseLayer(FileSystem& base) { UseInner(base); }

  // The nth call (1-based, counted from the plan) of op whose path contains
  // pathPart fails with errno err; nth 0 means every such call.
  void InjectFault(FileOp op, int nth, int err, const std::string& pathPart = "");
  void ClearFaults();
  // A planned crash: call k ends the process on the spot, before the call
  // does anything, the way kill -9 does: no handler runs, nothing is taken
  // back, unlocked or flushed by the program; the kernel closes the files
  // and drops the locks.
  void PlanCrashAt(long k);
  // Call k first sends the process signal sig: a stop that arrives there.
  void PlanSignalAt(long k, int sig);
  // The first call of op whose path contains pathPart first runs action:
  // what another process does at that very moment (a link swapped in
  // before an open).
  void PlanActionAt(FileOp op, const std::string& pathPart, std::function<void()> action);
  // Call k first runs action, before anything planned for it and before
  // the layer is asked: a power loss at that very call.
  void PlanActionAtCall(long k, std::function<void()> action);
  // With tracing on, the op and path of every call since the last Reset,
  // in order (call k is entry k - 1): what a planned crash at k interrupts.
  void Trace(bool on);
  const std::vector<FileCallRec>& Calls() const { return trace_; }
  int OpCount(FileOp op) const { return opCounts_[static_cast<int>(op)]; }
  long CallCount() const { return callCount_; }
  // No plans, no counts, no trace.
  void Reset();
  // Forgets the files' times kept for the fake clock (see ModifiedSecond).
  void ForgetWriteTimes() { writtenSecond_.clear(); }

  int Open(File& f, const std::string& path, OpenMode mode) override;
  int Read(File& f, void* buf, std::size_t n, std::size_t& got) override;
  int ReadAt(File& f, std::int64_t offset, void* buf, std::size_t n, std::size_t& got) override;
  int Write(File& f, const void* buf, std::size_t n) override;
  int WriteAt(File& f, std::int64_t offset, const void* buf, std::size_t n) override;
  int Size(File& f, std::int64_t& size) override;
  int Sync(File& f) override;
  int Truncate(File& f, std::int64_t size) override;
  int Close(File& f) override;
  int Delete(const std::string& path) override;
  int ByteLock(File& f, std::int64_t offset, bool lock) override;
  int WholeFileLock(File& f, bool lock) override;
  bool IsSymbolicLink(const std::string& path) override;
  bool SameFile(const std::string& a, const std::string& b) override;
  bool SameFile(const File& f, const std::string& path) override;
  bool SameFile(const File& a, const File& b) override;
  IdentityLook IdentityOf(const std::string& path, FileId& id) override;
  bool DirAllowsCreating(const std::string& dir, std::string* reason) override;
  bool DirTakesNewFile(const std::string& dir, std::string* reason) override;
  bool ListDirectory(const std::string& dir, std::vector<std::string>& names,
                     std::string* reason) override;
  bool ListDirectoryStamped(const std::string& dir, std::vector<std::string>& names,
                            std::string* reason, DirStamp& stamp) override;
  bool DirectoryUnchanged(const std::string& dir, const DirStamp& stamp) override;
  // With the fake clock on, the fake second of the last write or cut
  // through this layer to the file's path, 0 when there was none or the
  // file was changed since by other means: the system keeps the real time,
  // which a fake clock in 1994 would never pass. Otherwise the file's own
  // time.
  int ModifiedSecond(File& f, std::int64_t& second) override;
  std::string DirectoryWritableByAll(const std::string& path) override;

 private:
  struct Fault {
    FileOp op;
    int nth;
    int err;
    std::string pathPart;
    int seen = 0;
  };
  struct Action {
    FileOp op;
    std::string pathPart;
    std::function<void()> action;
  };
  // Notes the fake clock's second as f's last change (see ModifiedSecond).
  void NoteWrite(const File& f);
  // Counts the call and carries out the crash, signal or trace planned
  // for its number.
  void Count(FileOp op, const std::string& path);
  // The same, then the action and the errno of a fault planned for it, or 0.
  int Planned(FileOp op, const std::string& path);

  std::vector<Fault> faults_;
  std::vector<Action> actions_;
  int opCounts_[FileOpKinds] = {};
  long callCount_ = 0;
  long crashAt_ = 0;   // 0: no crash planned
  long signalAt_ = 0;  // 0: no signal planned
  long actionAt_ = 0;  // 0: no action planned for a call number
  std::function<void()> actionAtCall_;
  int signalNumber_ = 0;
  bool tracing_ = false;
  std::vector<FileCallRec> trace_;
  // For each path written through this layer with the fake clock on: the
  // fake second of the last write and the file's real time after it.
  struct WriteTime {
    std::int64_t fakeSecond, realNs;
    const FileSystem* layer;  // a write to another layer's file of that name is not this one
  };
  std::map<std::string, WriteTime> writtenSecond_;
};

// The system's clock or a fake one, which starts on 1994-03-05 at
// midnight, takes its date and time of day as local time and as UTC
// alike, and which a delay moves on instead of sleeping. Either way it
// adds up the delays asked of it.
class SettableClock final : public Clock {
 public:
  void UseFake(bool on) { fake_ = on; }
  bool Fake() const { return fake_; }
  void Set(Date date, TimeOfDay time);
  void AdvanceMs(std::int64_t ms);
  // Delays and sleeps asked for since the last ForgetSleeps.
  std::int64_t SleptMs() const { return sleptMs_; }
  void ForgetSleeps() { sleptMs_ = 0; }

  Date Today() override;
  std::int64_t MsOfDay() override;
  std::int64_t UtcNowMs() override;
  void Sleep(int ms) override;

 private:
  bool fake_ = false;
  Date date_{1994, 3, 5};
  std::int64_t msOfDay_ = 0;
  std::int64_t sleptMs_ = 0;
};

// A terminal that shows nothing and writes nowhere, not even to standard
// error: the run's screen stays a model for the test to read.
Terminal& ModelOnlyTerminal();

// The one test environment of the process and its parts, installed as the
// current environment by the first call.
const Env& TestEnv();
FaultInjectionFiles& TestFiles();
SettableClock& TestClock();
// The test environment as at the start of the process: the POSIX file
// layer, no plans, counts or trace, the system's clock (the fake one back on 1994-03-05 at
// midnight), the POSIX terminal.
void ResetTestEnv();
// The terminal of the test environment: at first the POSIX one, as for the
// program; StartInProcessRun makes it ModelOnlyTerminal().
void UseTerminal(Terminal& terminal);
