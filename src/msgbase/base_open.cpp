#include "driver/console_ops.h"
#include "driver/end_run.h"
#include "msgbase/base.h"
#include "msgbase/lock.h"
#include "msgbase/store.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/run_error.h"

MessageBaseRec MessageBase;

namespace {

ExitProc PreviousExitProc = nullptr;
bool ExitHandlerRunning = false;

void MessageBaseExitHandler() {
  // Guards against a chain that holds this handler twice (a test that
  // reset the base but not the process): handing on to itself would loop.
  if (ExitHandlerRunning) return;
  struct Running {
    Running() { ExitHandlerRunning = true; }
    ~Running() { ExitHandlerRunning = false; }
  } running;
  CloseMessageBase();
  if (PreviousExitProc != nullptr) PreviousExitProc();
}

std::string LastPathPart(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

[[noreturn]] void RefuseTwoSpellings(const std::string& path, const std::string& other) {
  // Using either file would split one base into two sets of files that
  // the BBS and the mail processors would see differently.
  ErrorBeep();
  ConSetColour(ColourWhite);
  ConWrite("Unable to open MessageBase: both [" + path + "] and [" + other + "] exist");
  ConEndLine();
  EndRun(0);
}

void OpenBaseFile(FileRec& f, const char* name) {
  // Open or create in one step, never truncating: another program may
  // create the file between a look and a create.
  std::string path = BaseFilePath(name);
  CheckIo(FileOpenOrCreate(f, path), path);
}

}  // namespace

std::string BaseFilePath(const std::string& name) {
  std::string path;
  std::string other;
  NameLookup found = FindFileCaseless(MessageBase.BaseDirectory, name, path, other);
  if (found == NameLookup::Ambiguous) {
    if (LastPathPart(path) == name) return path;
    if (LastPathPart(other) == name) return other;
    RefuseTwoSpellings(path, other);
  }
  return path;
}

void OpenMessageBase(const std::string& directory) {
  if (!MessageBase.ExitHandlerInstalled) {
    ExitProc displaced = SwapExitProc(MessageBaseExitHandler);
    if (displaced != MessageBaseExitHandler) PreviousExitProc = displaced;
    MessageBase.ExitHandlerInstalled = true;
  }
  if (MessageBase.BaseOpen) return;

  // DOS kept "C:" and "C:\" as they were; here any directory text names
  // a directory, so it always gets its separator. The whole text is kept:
  // the semaphore and the export lists must land beside the base files.
  std::string dir = directory;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  MessageBase.BaseDirectory = dir;

  OpenBaseFile(MessageBase.infoFile, MsgInfoName);
  OpenBaseFile(MessageBase.idxFile, MsgIdxName);
  OpenBaseFile(MessageBase.hdrFile, MsgHdrName);
  OpenBaseFile(MessageBase.toIdxFile, MsgToIdxName);
  OpenBaseFile(MessageBase.txtFile, MsgTxtName);

  std::int64_t size = 0;
  CheckIo(FileSize(MessageBase.infoFile, size), MessageBase.infoFile.path);
  if (size < MsgInfoSize) {
    MessageBase.info = MsgInfoRec{};
    WriteMsgInfo();
  } else {
    ReadMsgInfo();
  }
  MessageBase.BaseOpen = true;
}

void CloseMessageBase() {
  if (!MessageBase.BaseOpen) return;
  // A message half written is taken back while other writers are still
  // kept out.
  UndoPendingStore();
  if (MessageBase.BaseLocked) UnlockMessageBase();
  // All five are closed and the base marked closed before a failure is
  // reported, so that the exit handler does not close them a second time.
  int failure = 0;
  std::string failedPath;
  for (FileRec* f : {&MessageBase.infoFile, &MessageBase.idxFile, &MessageBase.hdrFile,
                     &MessageBase.toIdxFile, &MessageBase.txtFile}) {
    std::string path = f->path;
    int code = FileClose(*f);
    if (code != 0 && failure == 0) {
      failure = code;
      failedPath = path;
    }
  }
  MessageBase.BaseOpen = false;
  CheckIo(failure, failedPath);
}

void ClearMsgHeader(MsgHdrRec& header) {
  header = MsgHdrRec{};
}

void ReadMsgInfo() {
  unsigned char buf[MsgInfoSize];
  std::size_t got = 0;
  FileRec& f = MessageBase.infoFile;
  CheckIo(FileReadAt(f, 0, buf, sizeof buf, got), f.path);
  if (got != sizeof buf) CheckIo(RtDiskRead, f.path);
  DecodeMsgInfo(buf, MessageBase.info);
}

void WriteMsgInfo() {
  unsigned char buf[MsgInfoSize];
  EncodeMsgInfo(MessageBase.info, buf);
  FileRec& f = MessageBase.infoFile;
  CheckIo(FileWriteAt(f, 0, buf, sizeof buf), f.path);
}

void ResetMessageBaseState() {
  for (FileRec* f : {&MessageBase.infoFile, &MessageBase.idxFile, &MessageBase.hdrFile,
                     &MessageBase.toIdxFile, &MessageBase.txtFile}) {
    if (f->fd >= 0) FileClose(*f);
  }
  MessageBase = MessageBaseRec{};
  PreviousExitProc = nullptr;
  ExitHandlerRunning = false;
}
