#include "support/peer_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/hudson/lock.h"
#include "base/hudson/records.h"

namespace {

bool PutAt(int fd, off_t at, const unsigned char* p, std::size_t n) {
  return pwrite(fd, p, n, at) == static_cast<ssize_t>(n);
}

off_t SizeOf(int fd) {
  struct stat st {};
  fstat(fd, &st);
  return st.st_size;
}

}  // namespace

bool AppendAsAPeer(const std::string& dir, LockKind kind, const std::string& from, int n,
                   int holdMs, bool* sawSemaphore) {
  const auto lookForSemaphore = [&] {
    if (sawSemaphore != nullptr && access((dir + SemaphoreName).c_str(), F_OK) == 0)
      *sawSemaphore = true;
  };
  int info = open((dir + "MsgInfo.Bbs").c_str(), O_RDWR);
  int idx = open((dir + "MsgIdx.Bbs").c_str(), O_RDWR);
  int hdr = open((dir + "MsgHdr.Bbs").c_str(), O_RDWR);
  int toIdx = open((dir + "MsgToIdx.Bbs").c_str(), O_RDWR);
  int txt = open((dir + "MsgTxt.Bbs").c_str(), O_RDWR);
  int echo = open((dir + "ECHOMAIL.BBS").c_str(), O_RDWR | O_CREAT, 0644);
  bool ok = info >= 0 && idx >= 0 && hdr >= 0 && toIdx >= 0 && txt >= 0 && echo >= 0 &&
            LockFd(info, kind, true, true) == 0;
  if (ok) {
    lookForSemaphore();
    unsigned char rec[MsgInfoSize];
    ok = pread(info, rec, sizeof rec, 0) == MsgInfoSize;
    MsgInfoRec i;
    DecodeMsgInfo(rec, i);
    if (holdMs > 0) usleep(static_cast<useconds_t>(holdMs) * 1000);
    const off_t slot = SizeOf(idx) / MsgIdxSize;
    const off_t block = (SizeOf(txt) + MsgTxtSize - 1) / MsgTxtSize;
    MsgHdrRec h;
    h.msgNum = static_cast<std::int16_t>(i.highMsg + 1);
    h.board = 7;
    h.msgAttr = AttrEchoPending;
    h.startBlock = static_cast<std::uint16_t>(block);
    h.numBlocks = 1;
    h.whoFrom = from;
    h.whoTo = "All";
    h.subject = "Line noise " + std::to_string(n);
    h.postDate = "03-05-94";
    h.postTime = "12:00";
    unsigned char t[MsgTxtSize], hb[MsgHdrSize], tb[MsgToIdxSize], ib[MsgIdxSize];
    EncodeMsgTxt(MsgTxtRec{"Hello from " + from + "\r"}, t);
    EncodeMsgHdr(h, hb);
    EncodeMsgToIdx(MsgToIdxRec{h.whoTo}, tb);
    EncodeMsgIdx(MsgIdxRec{h.msgNum, h.board}, ib);
    ok = ok && PutAt(txt, block * MsgTxtSize, t, sizeof t) &&
         PutAt(hdr, slot * MsgHdrSize, hb, sizeof hb) &&
         PutAt(toIdx, slot * MsgToIdxSize, tb, sizeof tb) &&
         PutAt(idx, slot * MsgIdxSize, ib, sizeof ib);
    ++i.highMsg;
    ++i.totalMsgs;
    ++i.activeMsgs[h.board - 1];
    EncodeMsgInfo(i, rec);
    ok = ok && PutAt(info, 0, rec, sizeof rec);
    unsigned char entry[2] = {static_cast<unsigned char>(slot & 0xFF),
                              static_cast<unsigned char>(slot >> 8)};
    ok = ok && PutAt(echo, SizeOf(echo) / 2 * 2, entry, 2);
    lookForSemaphore();
    LockFd(info, kind, false);
  }
  for (int fd : {info, idx, hdr, toIdx, txt, echo})
    if (fd >= 0) close(fd);
  return ok;
}

pid_t LaunchMbTally(const std::string& control, const std::string& cwd,
                    const std::string& errFile) {
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    if (chdir(cwd.c_str()) != 0) _exit(120);
    int null = open("/dev/null", O_WRONLY);
    int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, 1);
    dup2(err, 2);
    execl(MBTALLY_BINARY, MBTALLY_BINARY, control.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

int WaitExit(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
