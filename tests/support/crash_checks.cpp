#include "support/crash_checks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "checker/base_checker.h"
#include "support/base_fixture.h"

void WriteCrashSweepBase(const std::string& base, bool withList) {
  BaseFixture b(base);
  for (int n = 1; n <= 14; ++n) {
    if (n == 7) {
      b.AddDeleted(2, -7);
      continue;
    }
    b.Add(1 + n % 3, n, "All", "Writer " + std::to_string(n % 4), "Hello",
          std::string(static_cast<std::size_t>(100 + 200 * (n % 3)), static_cast<char>('a' + n)));
  }
  b.Write();
  if (withList) WriteExportList(base + "ECHOMAIL.BBS", {0, 1, 2});
}

namespace {

enum : std::size_t { InfoFile, Idx, Hdr, ToIdx, Txt };
const char* const Names[5] = {"MsgInfo.Bbs", "MsgIdx.Bbs", "MsgHdr.Bbs", "MsgToIdx.Bbs",
                              "MsgTxt.Bbs"};

MsgIdxRec IndexAt(const BaseSnapshot& s, std::size_t slot) {
  MsgIdxRec r;
  DecodeMsgIdx(s.files[Idx].data() + slot * MsgIdxSize, r);
  return r;
}

// The highest number, live or deleted, the index holds.
int HighestEver(const BaseSnapshot& s) {
  int high = 0;
  for (std::size_t i = 0; i < s.Slots(); ++i) high = std::max(high, std::abs(IndexAt(s, i).msgNum));
  return high;
}

int HighestLive(const BaseSnapshot& s) {
  int high = 0;
  for (std::size_t i = 0; i < s.Slots(); ++i) high = std::max<int>(high, IndexAt(s, i).msgNum);
  return high;
}

// The info record once it counts one more message of board.
MsgInfoRec Counted(MsgInfoRec info, int board) {
  ++info.totalMsgs;
  ++info.activeMsgs[static_cast<std::size_t>(board - 1)];
  ++info.highMsg;
  if (info.totalMsgs == 1 || info.lowMsg == 0) info.lowMsg = info.highMsg;
  return info;
}

bool SameInfo(const MsgInfoRec& a, const MsgInfoRec& b) {
  return a.lowMsg == b.lowMsg && a.highMsg == b.highMsg && a.totalMsgs == b.totalMsgs &&
         a.activeMsgs == b.activeMsgs;
}

std::vector<std::uint16_t> Entries(const std::vector<unsigned char>& list) {
  std::vector<std::uint16_t> e;
  for (std::size_t at = 0; at + 2 <= list.size(); at += 2)
    e.push_back(static_cast<std::uint16_t>(list[at] | (list[at + 1] << 8)));
  return e;
}

// The new slot's header: its number, board and text where a store puts them.
void CheckNewHeader(const BaseSnapshot& before, const BaseSnapshot& after, std::size_t slot,
                    int number, int board, const char* what, std::vector<std::string>& problems) {
  if (after.files[Hdr].size() < (slot + 1) * MsgHdrSize) {
    problems.push_back(std::string(what) + ": no header in slot " + std::to_string(slot));
    return;
  }
  MsgHdrRec h;
  DecodeMsgHdr(after.files[Hdr].data() + slot * MsgHdrSize, h);
  if (h.msgNum != number || h.board != board)
    problems.push_back(std::string(what) + ": header holds message " + std::to_string(h.msgNum) +
                       " of board " + std::to_string(h.board) + ", wanted " +
                       std::to_string(number) + " of board " + std::to_string(board));
  const std::size_t firstFree = (before.files[Txt].size() + MsgTxtSize - 1) / MsgTxtSize;
  if (h.numBlocks == 0 || h.startBlock < firstFree)
    problems.push_back(std::string(what) + ": text starts at block " +
                       std::to_string(h.startBlock) + ", inside the text that was there");
}

}  // namespace

BaseSnapshot BaseSnapshot::Of(const std::string& dir) {
  BaseSnapshot s;
  const std::string d = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  for (std::size_t i = 0; i < 5; ++i) s.files[i] = ReadFileBytes(d + Names[i]);
  s.echomail = ReadFileBytes(d + "ECHOMAIL.BBS");
  return s;
}

MsgInfoRec BaseSnapshot::Info() const {
  MsgInfoRec r;
  if (files[InfoFile].size() >= static_cast<std::size_t>(MsgInfoSize))
    DecodeMsgInfo(files[InfoFile].data(), r);
  return r;
}

std::size_t BaseSnapshot::Slots() const {
  return files[Idx].size() / MsgIdxSize;
}

const char* CrashStateName(CrashState state) {
  switch (state) {
    case CrashState::Before:
      return "as before";
    case CrashState::OrphanRecords:
      return "records past the index";
    case CrashState::NumberSkipped:
      return "number skipped";
    case CrashState::StoredNotListed:
      return "stored and counted, not listed";
    case CrashState::StoredAndListed:
      return "stored and listed";
  }
  return "?";
}

CrashState JudgeCutOffPost(const BaseSnapshot& before, const BaseSnapshot& after,
                           const std::string& dir, int board, std::vector<std::string>& problems) {
  for (const std::string& p : CheckBase(dir, {false, false})) problems.push_back("checker: " + p);
  for (std::size_t i = Idx; i <= Txt; ++i)
    if (!StartsWith(after.files[i], before.files[i]))
      problems.push_back(std::string(Names[i]) + ": a record of an earlier message changed");
  if (!StartsWith(after.echomail, before.echomail))
    problems.push_back("ECHOMAIL.BBS lost or changed an entry");

  const MsgInfoRec info = after.Info();
  if (HighestLive(after) > info.highMsg)
    problems.push_back("live number " + std::to_string(HighestLive(after)) + " above highMsg " +
                       std::to_string(info.highMsg));
  const bool counted = SameInfo(info, Counted(before.Info(), board));
  if (!counted && after.files[InfoFile] != before.files[InfoFile])
    problems.push_back("MsgInfo.Bbs is neither as before nor counting the one message");

  const std::size_t slots = before.Slots();
  const std::vector<std::uint16_t> listBefore = Entries(before.echomail);
  const std::vector<std::uint16_t> list = Entries(after.echomail);
  CrashState state;
  if (after.Slots() == slots + 1) {
    const MsgIdxRec r = IndexAt(after, slots);
    const int number = before.Info().highMsg + 1;
    if (r.msgNum != number || r.board != board)
      problems.push_back("the new index record holds message " + std::to_string(r.msgNum) +
                         ", wanted " + std::to_string(number));
    if (!counted) problems.push_back("a message in the index that the info record does not count");
    CheckNewHeader(before, after, slots, number, board, "the stored message", problems);
    const bool listed = list.size() == listBefore.size() + 1 && list.back() == slots;
    if (!listed && list.size() != listBefore.size())
      problems.push_back("ECHOMAIL.BBS got an entry that is not the new slot");
    state = listed ? CrashState::StoredAndListed : CrashState::StoredNotListed;
  } else if (after.Slots() == slots) {
    if (list.size() != listBefore.size()) problems.push_back("an entry for a message not stored");
    const bool orphans = after.files[Hdr].size() > before.files[Hdr].size() ||
                         after.files[ToIdx].size() > before.files[ToIdx].size() ||
                         after.files[Txt].size() > before.files[Txt].size();
    for (std::size_t i : {Hdr, ToIdx}) {
      const std::size_t size = i == Hdr ? MsgHdrSize : MsgToIdxSize;
      if (after.files[i].size() > (slots + 1) * size)
        problems.push_back(std::string(Names[i]) + " grew by more than one record");
    }
    if (after.files[Hdr].size() > before.files[Hdr].size() &&
        after.files[Hdr].size() == (slots + 1) * MsgHdrSize)
      CheckNewHeader(before, after, slots, before.Info().highMsg + 1, board, "the orphan header",
                     problems);
    state = counted   ? CrashState::NumberSkipped
            : orphans ? CrashState::OrphanRecords
                      : CrashState::Before;
  } else {
    problems.push_back(std::to_string(static_cast<long>(after.Slots()) - static_cast<long>(slots)) +
                       " slots added by one post");
    state = CrashState::Before;
  }
  return state;
}

BaseCheckOptions OptionsAfter(CrashState state) {
  return {state != CrashState::NumberSkipped, state != CrashState::StoredNotListed};
}

void JudgeNextPost(const BaseSnapshot& before, const BaseSnapshot& after, const std::string& dir,
                   int board, const BaseCheckOptions& options, std::vector<std::string>& problems) {
  for (const std::string& p : CheckBase(dir, options))
    problems.push_back("next post, checker: " + p);
  const std::size_t slots = before.Slots();
  if (after.Slots() != slots + 1) {
    problems.push_back("the next post left " + std::to_string(after.Slots()) + " slots, wanted " +
                       std::to_string(slots + 1));
    return;
  }
  // The slot files up to the index's end; what lay past it was the
  // remnant of a cut-off store, which the next store writes over.
  const std::size_t keep[5] = {0, slots * MsgIdxSize, slots * MsgHdrSize, slots * MsgToIdxSize,
                               before.files[Txt].size()};
  for (std::size_t i = Idx; i <= Txt; ++i) {
    const std::size_t n = std::min(keep[i], before.files[i].size());
    if (after.files[i].size() < n ||
        !std::equal(before.files[i].begin(), before.files[i].begin() + static_cast<long>(n),
                    after.files[i].begin()))
      problems.push_back(std::string("next post: ") + Names[i] +
                         ": a record of an earlier message changed");
  }
  if (!StartsWith(after.echomail, before.echomail))
    problems.push_back("next post: ECHOMAIL.BBS lost or changed an entry");
  const MsgIdxRec r = IndexAt(after, slots);
  const int number = before.Info().highMsg + 1;
  if (r.msgNum != number || r.board != board)
    problems.push_back("next post: message " + std::to_string(r.msgNum) + " in board " +
                       std::to_string(r.board) + ", wanted " + std::to_string(number));
  if (r.msgNum <= HighestEver(before))
    problems.push_back("next post: number " + std::to_string(r.msgNum) + " was given out before");
  if (!SameInfo(after.Info(), Counted(before.Info(), board)))
    problems.push_back("next post: the info record does not count exactly the new message");
  CheckNewHeader(before, after, slots, number, board, "next post", problems);
  const std::vector<std::uint16_t> list = Entries(after.echomail);
  if (list.size() != Entries(before.echomail).size() + 1 || list.back() != slots)
    problems.push_back("next post: the message is not listed last in ECHOMAIL.BBS");
}
