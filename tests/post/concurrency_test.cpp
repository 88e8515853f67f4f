// Several real mbtally runs at once against one base (posting runs and
// scans) while another process appends messages under the lock the way a
// BBS does: every message is stored once with a number of its own, every
// run ends with 0, and the base stays sound.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "checker/base_checker.h"
#include "msgbase/lock.h"
#include "msgbase/records.h"
#include "support/base_fixture.h"
#include "support/control_writer.h"
#include "support/temp_dir.h"

namespace {

// Starts mbtally without a controlling terminal; its final screen goes to
// errFile.
pid_t Launch(const std::string& control, const std::string& cwd, const std::string& errFile) {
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

bool Locked(int fd, short type, bool wait) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = LockOffset;
  fl.l_len = 1;
  int r = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
  if (r != 0 && errno == EINVAL) r = fcntl(fd, wait ? F_SETLKW : F_SETLK, &fl);
  return r == 0;
}

bool PutAt(int fd, off_t at, const unsigned char* p, std::size_t n) {
  return pwrite(fd, p, n, at) == static_cast<ssize_t>(n);
}

off_t SizeOf(int fd) {
  struct stat st {};
  fstat(fd, &st);
  return st.st_size;
}

// One message appended as a BBS appends it: the byte-407 lock, the text
// block, header, receiver index and index record, the info record, the
// export entry, and the lock released. sawSemaphore is set when a run was
// waiting for the lock meanwhile (its semaphore was there).
bool AppendLikeABbs(const std::string& base, int n, bool& sawSemaphore) {
  int info = open((base + "MsgInfo.Bbs").c_str(), O_RDWR);
  int idx = open((base + "MsgIdx.Bbs").c_str(), O_RDWR);
  int hdr = open((base + "MsgHdr.Bbs").c_str(), O_RDWR);
  int toIdx = open((base + "MsgToIdx.Bbs").c_str(), O_RDWR);
  int txt = open((base + "MsgTxt.Bbs").c_str(), O_RDWR);
  int echo = open((base + "ECHOMAIL.BBS").c_str(), O_RDWR | O_CREAT, 0644);
  bool ok = info >= 0 && idx >= 0 && hdr >= 0 && toIdx >= 0 && txt >= 0 && echo >= 0 &&
            Locked(info, F_WRLCK, true);
  if (ok) {
    sawSemaphore = access((base + SemaphoreName).c_str(), F_OK) == 0;
    unsigned char rec[MsgInfoSize];
    ok = pread(info, rec, sizeof rec, 0) == MsgInfoSize;
    MsgInfoRec i;
    DecodeMsgInfo(rec, i);
    const off_t slot = SizeOf(idx) / MsgIdxSize;
    const off_t block = SizeOf(txt) / MsgTxtSize;
    MsgHdrRec h;
    h.msgNum = static_cast<std::int16_t>(i.highMsg + 1);
    h.board = 7;
    h.msgAttr = AttrEchoPending;
    h.startBlock = static_cast<std::uint16_t>(block);
    h.numBlocks = 1;
    h.whoFrom = "BBS Caller";
    h.whoTo = "All";
    h.subject = "Line noise " + std::to_string(n);
    h.postDate = "03-05-94";
    h.postTime = "12:00";
    unsigned char t[MsgTxtSize], hb[MsgHdrSize], tb[MsgToIdxSize], ib[MsgIdxSize];
    EncodeMsgTxt(MsgTxtRec{"Hello from the BBS\r"}, t);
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
    sawSemaphore = sawSemaphore || access((base + SemaphoreName).c_str(), F_OK) == 0;
    Locked(info, F_UNLCK, false);
  }
  for (int fd : {info, idx, hdr, toIdx, txt, echo})
    if (fd >= 0) close(fd);
  return ok;
}

TEST(Concurrency, PostsScansAndABbsAtOnce) {
  constexpr int Rounds = 3;
  constexpr int Posters = 6;
  constexpr int Scanners = 3;
  constexpr int BbsMessages = 25;  // per round

  TempDir dir;
  const std::string base = dir.File("msgbase") + "/";
  mkdir(base.c_str(), 0755);
  WriteThreeBoardBase(base);
  WriteExportList(base + "ECHOMAIL.BBS", {0, 1, 2});

  std::vector<std::string> controls;
  for (int k = 0; k < Posters + Scanners; ++k) {
    ControlLines l;
    const bool posts = k < Posters;
    l.postFrom = "Robot " + std::to_string(k);
    l.postOption = posts ? "POSTYES" : "POSTNO";
    l.deleteOption = posts ? "DELYES" : "DELNO";
    l.reportPath = dir.File("report" + std::to_string(k) + ".txt");
    l.basePath = dir.File("msgbase");
    l.boards = {"1", "2", "3", "5", "7"};
    controls.push_back(dir.File("run" + std::to_string(k) + ".ctl"));
    WriteControlFile(controls.back(), l);
  }

  int runs = 0, waitsSeen = 0;
  for (int round = 0; round < Rounds; ++round) {
    pid_t bbs = fork();
    if (bbs == 0) {
      // Exits with how often a run was seen waiting (its semaphore there
      // while the BBS held the lock), or 255 when an append failed.
      int seen = 0;
      for (int n = 0; n < BbsMessages; ++n) {
        bool saw = false;
        if (!AppendLikeABbs(base, round * BbsMessages + n, saw)) _exit(255);
        seen += saw ? 1 : 0;
        usleep(2000);
      }
      _exit(seen);
    }
    std::vector<pid_t> pids;
    for (std::size_t k = 0; k < controls.size(); ++k)
      pids.push_back(Launch(controls[k], dir.Path(), dir.File("err" + std::to_string(k))));
    for (std::size_t k = 0; k < pids.size(); ++k, ++runs) {
      const int code = WaitExit(pids[k]);
      std::vector<unsigned char> err = ReadFileBytes(dir.File("err" + std::to_string(k)));
      EXPECT_EQ(code, 0) << "round " << round << ", run " << k << ":\n"
                         << std::string(err.begin(), err.end());
    }
    const int seen = WaitExit(bbs);
    EXPECT_LE(seen, BbsMessages) << "the BBS could not append";
    waitsSeen += seen;
  }

  // Every message once, each with its own number, in a sound base, and
  // every one listed; no run left its semaphore behind.
  EXPECT_EQ(CheckBase(base, {true, true}), std::vector<std::string>{});
  EXPECT_FALSE(PathExists(base + SemaphoreName));
  const std::vector<MsgHdrRec> headers = ReadHeaderFile(base);
  std::map<std::string, int> postedBy;
  int bbsMessages = 0;
  for (std::size_t s = 14; s < headers.size(); ++s) {
    if (headers[s].whoFrom == "BBS Caller")
      ++bbsMessages;
    else
      ++postedBy[headers[s].whoFrom];
  }
  EXPECT_EQ(bbsMessages, Rounds * BbsMessages);
  for (int k = 0; k < Posters; ++k) EXPECT_EQ(postedBy["Robot " + std::to_string(k)], Rounds) << k;
  EXPECT_EQ(headers.size(), 14u + Rounds * (Posters + BbsMessages));
  EXPECT_EQ(ReadExportList(base + "ECHOMAIL.BBS").size(), 3u + Rounds * (Posters + BbsMessages))
      << "every new message is listed for export";
  std::cout << "[ runs     ] " << runs << " mbtally runs (" << Rounds * Posters << " posting, "
            << Rounds * Scanners << " scanning) beside " << Rounds * BbsMessages
            << " messages a BBS appended; the BBS found a run waiting for the lock during "
            << waitsSeen << " of its appends\n";
}

}  // namespace
