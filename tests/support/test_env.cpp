#include "support/test_env.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

void FaultInjectionFiles::InjectFault(FileOp op, int nth, int err, const std::string& pathPart) {
  faults_.push_back(Fault{op, nth, err, pathPart});
}

void FaultInjectionFiles::ClearFaults() {
  faults_.clear();
}

void FaultInjectionFiles::PlanCrashAt(long k) {
  crashAt_ = k;
}

void FaultInjectionFiles::PlanSignalAt(long k, int sig) {
  signalAt_ = k;
  signalNumber_ = sig;
}

void FaultInjectionFiles::PlanActionAt(FileOp op, const std::string& pathPart,
                                       std::function<void()> action) {
  actions_.push_back(Action{op, pathPart, std::move(action)});
}

void FaultInjectionFiles::PlanActionAtCall(long k, std::function<void()> action) {
  actionAt_ = k;
  actionAtCall_ = std::move(action);
}

void FaultInjectionFiles::Trace(bool on) {
  tracing_ = on;
}

void FaultInjectionFiles::Reset() {
  faults_.clear();
  actions_.clear();
  for (int& c : opCounts_) c = 0;
  callCount_ = 0;
  trace_.clear();
  crashAt_ = 0;
  signalAt_ = 0;
  signalNumber_ = 0;
  actionAt_ = 0;
  actionAtCall_ = nullptr;
}

void FaultInjectionFiles::Count(FileOp op, const std::string& path) {
  ++opCounts_[static_cast<int>(op)];
  ++callCount_;
  if (tracing_) trace_.push_back(FileCallRec{op, path});
  if (callCount_ == actionAt_ && actionAtCall_) {
    const std::function<void()> action = std::move(actionAtCall_);
    actionAtCall_ = nullptr;
    action();
  }
  if (callCount_ == signalAt_) ::kill(::getpid(), signalNumber_);
  if (callCount_ == crashAt_) {
    ::kill(::getpid(), SIGKILL);
    ::_exit(128 + SIGKILL);  // not reached: SIGKILL cannot be caught
  }
}

int FaultInjectionFiles::Planned(FileOp op, const std::string& path) {
  Count(op, path);
  for (auto a = actions_.begin(); a != actions_.end(); ++a) {
    if (a->op != op || path.find(a->pathPart) == std::string::npos) continue;
    const std::function<void()> action = std::move(a->action);
    actions_.erase(a);
    action();
    break;
  }
  for (Fault& f : faults_) {
    if (f.op != op) continue;
    if (!f.pathPart.empty() && path.find(f.pathPart) == std::string::npos) continue;
    ++f.seen;
    if (f.nth == 0 || f.seen == f.nth) return f.err;
  }
  return 0;
}

int FaultInjectionFiles::Open(File& f, const std::string& path, OpenMode mode) {
  const FileOp op = OpOfOpen(mode);
  if (const int e = Planned(op, path)) {
    ReleaseHeld(f);
    f.path = path;
    // An empty file is no open of a name: nothing to tell of why.
    if (mode != OpenMode::Empty) f.openError = e;
    return DosErrorFromErrno(e, op);
  }
  return Inner().Open(f, path, mode);
}

int FaultInjectionFiles::Read(File& f, void* buf, std::size_t n, std::size_t& got) {
  if (const int e = Planned(FileOp::Read, f.path)) {
    got = 0;
    return DosErrorFromErrno(e, FileOp::Read);
  }
  return Inner().Read(f, buf, n, got);
}

int FaultInjectionFiles::ReadAt(File& f, std::int64_t offset, void* buf, std::size_t n,
                                std::size_t& got) {
  if (const int e = Planned(FileOp::Read, f.path)) {
    got = 0;
    return DosErrorFromErrno(e, FileOp::Read);
  }
  return Inner().ReadAt(f, offset, buf, n, got);
}

int FaultInjectionFiles::Write(File& f, const void* buf, std::size_t n) {
  if (const int e = Planned(FileOp::Write, f.path)) return DosErrorFromErrno(e, FileOp::Write);
  const int e = Inner().Write(f, buf, n);
  NoteWrite(f);
  return e;
}

int FaultInjectionFiles::WriteAt(File& f, std::int64_t offset, const void* buf, std::size_t n) {
  if (const int e = Planned(FileOp::Write, f.path)) return DosErrorFromErrno(e, FileOp::Write);
  const int e = Inner().WriteAt(f, offset, buf, n);
  NoteWrite(f);
  return e;
}

int FaultInjectionFiles::Size(File& f, std::int64_t& size) {
  if (const int e = Planned(FileOp::Size, f.path)) return DosErrorFromErrno(e, FileOp::Size);
  return Inner().Size(f, size);
}

int FaultInjectionFiles::Sync(File& f) {
  if (const int e = Planned(FileOp::Sync, f.path)) return DosErrorFromErrno(e, FileOp::Sync);
  return Inner().Sync(f);
}

int FaultInjectionFiles::Truncate(File& f, std::int64_t size) {
  // A cut that fails reads as a failed write.
  if (const int e = Planned(FileOp::Truncate, f.path)) return DosErrorFromErrno(e, FileOp::Write);
  const int e = Inner().Truncate(f, size);
  NoteWrite(f);
  return e;
}

int FaultInjectionFiles::Close(File& f) {
  if (!f.IsOpen()) return Inner().Close(f);
  // The descriptor is closed whatever the plan says, as a failed close
  // still closes it.
  const int planned = Planned(FileOp::Close, f.path);
  const int code = Inner().Close(f);
  if (code != DosOk) return code;
  return planned ? DosErrorFromErrno(planned, FileOp::Close) : DosOk;
}

int FaultInjectionFiles::Delete(const std::string& path) {
  if (const int e = Planned(FileOp::Delete, path)) return DosErrorFromErrno(e, FileOp::Delete);
  return Inner().Delete(path);
}

int FaultInjectionFiles::ByteLock(File& f, std::int64_t offset, bool lock) {
  if (const int e = Planned(FileOp::Lock, f.path))
    return (e == EAGAIN || e == EACCES) ? DosLockViolation : NoSuchLock;
  return Inner().ByteLock(f, offset, lock);
}

int FaultInjectionFiles::WholeFileLock(File& f, bool lock) {
  if (const int e = Planned(FileOp::Flock, f.path))
    return (e == EWOULDBLOCK || e == EAGAIN) ? DosLockViolation : NoSuchLock;
  return Inner().WholeFileLock(f, lock);
}

bool FaultInjectionFiles::IsSymbolicLink(const std::string& path) {
  if (Planned(FileOp::Stat, path) != 0) return false;
  return Inner().IsSymbolicLink(path);
}

bool FaultInjectionFiles::SameFile(const std::string& a, const std::string& b) {
  if (Planned(FileOp::Stat, a) != 0) return false;
  return Inner().SameFile(a, b);
}

bool FaultInjectionFiles::SameFile(const File& f, const std::string& path) {
  if (Planned(FileOp::Stat, f.path) != 0) return false;
  return Inner().SameFile(f, path);
}

bool FaultInjectionFiles::SameFile(const File& a, const File& b) {
  if (Planned(FileOp::Stat, a.path) != 0) return false;
  return Inner().SameFile(a, b);
}

IdentityLook FaultInjectionFiles::IdentityOf(const std::string& path, FileId& id) {
  // Failed as SameFile fails: the path is then not the file it is compared with.
  if (Planned(FileOp::Stat, path) != 0) return IdentityLook::NotFound;
  return Inner().IdentityOf(path, id);
}

bool FaultInjectionFiles::DirAllowsCreating(const std::string& dir, std::string* reason) {
  if (const int e = Planned(FileOp::Stat, dir)) {
    if (reason) *reason = SystemErrorText(e);
    return false;
  }
  return Inner().DirAllowsCreating(dir, reason);
}

// Planned as the create it stands for: a failure planned for a create in
// dir is what this answers.
bool FaultInjectionFiles::DirTakesNewFile(const std::string& dir, std::string* reason) {
  if (const int e = Planned(FileOp::Create, dir)) {
    if (reason) *reason = SystemErrorText(e);
    return false;
  }
  return Inner().DirTakesNewFile(dir, reason);
}

bool FaultInjectionFiles::ListDirectory(const std::string& dir, std::vector<std::string>& names,
                                        std::string* reason) {
  // Counted and traced, so that a crash can come here; never failed, as
  // a plan names the files the listing finds.
  Count(FileOp::Stat, dir);
  return Inner().ListDirectory(dir, names, reason);
}

bool FaultInjectionFiles::ListDirectoryStamped(const std::string& dir,
                                               std::vector<std::string>& names, std::string* reason,
                                               DirStamp& stamp) {
  Count(FileOp::Stat, dir);
  return Inner().ListDirectoryStamped(dir, names, reason, stamp);
}

// A failed look says nothing of the directory: it is listed again.
bool FaultInjectionFiles::DirectoryUnchanged(const std::string& dir, const DirStamp& stamp) {
  if (Planned(FileOp::Stat, dir) != 0) return false;
  return Inner().DirectoryUnchanged(dir, stamp);
}

// Passed on uncounted: the call numbers the plans of the other tests name
// stay those of the calls they were written for.
namespace {
// The time the disk gives the file's name: a file the test itself wrote
// again since has another.
std::int64_t RealChangeNs(const File& f) {
  std::error_code error;
  const auto written = std::filesystem::last_write_time(f.path, error);
  if (error) return -1;
  return static_cast<std::int64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(written.time_since_epoch()).count());
}
}  // namespace

int FaultInjectionFiles::ModifiedSecond(File& f, std::int64_t& second) {
  if (!TestClock().Fake()) return Inner().ModifiedSecond(f, second);
  if (!f.IsOpen()) return DosBadHandle;
  // A file changed since by the test itself (a fixture written again)
  // stands as the test made it: changed before the fake clock's time.
  const auto written = writtenSecond_.find(f.path);
  const bool ours = written != writtenSecond_.end() && written->second.layer == &Inner() &&
                    written->second.realNs == RealChangeNs(f);
  second = ours ? written->second.fakeSecond : 0;
  return DosOk;
}

void FaultInjectionFiles::NoteWrite(const File& f) {
  if (TestClock().Fake())
    writtenSecond_[f.path] = WriteTime{TestClock().UtcNowMs() / 1000, RealChangeNs(f), &Inner()};
}

std::string FaultInjectionFiles::DirectoryWritableByAll(const std::string& path) {
  return Inner().DirectoryWritableByAll(path);
}

namespace {
constexpr std::int64_t MsPerDay = 86400LL * 1000;

std::int64_t DaysSinceEpoch(Date date) {
  std::int64_t days = 0;
  for (int y = 1970; y < date.year; ++y) days += DaysInYear(y);
  for (int y = date.year; y < 1970; ++y) days -= DaysInYear(y);
  for (int m = 1; m < date.month; ++m) days += DaysInMonth(m, date.year);
  return days + date.day - 1;
}
}  // namespace

void SettableClock::Set(Date date, TimeOfDay time) {
  date_ = date;
  msOfDay_ = ((time.hour * 60LL + time.minute) * 60 + time.second) * 1000 + time.hundredths * 10;
}

void SettableClock::AdvanceMs(std::int64_t ms) {
  msOfDay_ += ms;
  while (msOfDay_ >= MsPerDay) {
    msOfDay_ -= MsPerDay;
    if (++date_.day > DaysInMonth(date_.month, date_.year)) {
      date_.day = 1;
      if (++date_.month > 12) {
        date_.month = 1;
        ++date_.year;
      }
    }
  }
}

Date SettableClock::Today() {
  return fake_ ? date_ : PosixClock().Today();
}

std::int64_t SettableClock::MsOfDay() {
  return fake_ ? msOfDay_ : PosixClock().MsOfDay();
}

std::int64_t SettableClock::UtcNowMs() {
  return fake_ ? DaysSinceEpoch(date_) * MsPerDay + msOfDay_ : PosixClock().UtcNowMs();
}

void SettableClock::Sleep(int ms) {
  sleptMs_ += ms;
  if (fake_)
    AdvanceMs(ms);
  else
    PosixClock().Sleep(ms);
}

namespace {

struct TestParts {
  FaultInjectionFiles files{PosixFileSystem()};
  SettableClock clock;
  Env env{&files, &clock, &PosixTerminal()};
  TestParts() { InstallEnv(env); }
};

TestParts& Parts() {
  static TestParts parts;
  return parts;
}
}  // namespace

const Env& TestEnv() {
  return Parts().env;
}

FaultInjectionFiles& TestFiles() {
  return Parts().files;
}

SettableClock& TestClock() {
  return Parts().clock;
}

Terminal& ModelOnlyTerminal() {
  // The quiet run's terminal is this one: it draws nothing, and the model
  // is the run's as always.
  return SilentTerminal();
}

void UseTerminal(Terminal& terminal) {
  Parts().env.terminal = &terminal;
}

void ResetTestEnv() {
  TestParts& parts = Parts();
  parts.files.Reset();
  parts.files.UseLayer(PosixFileSystem());
  parts.files.ForgetWriteTimes();
  parts.clock = SettableClock{};
  parts.env.terminal = &PosixTerminal();
}
