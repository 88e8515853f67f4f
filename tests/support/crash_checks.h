// What must hold of a base after a post that was cut off at any point (a
// planned crash, a real kill -9), and after the next post on it: the rules
// the crash tests and the kill loop judge by.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/hudson/records.h"
#include "checker/base_checker.h"

// The base the crash sweeps post into: fourteen messages over three
// boards, one of them deleted, texts of one to three blocks; with
// withList, an ECHOMAIL.BBS that lists the first three slots.
void WriteCrashSweepBase(const std::string& base, bool withList);

// The base's five files and its echomail list, byte for byte.
struct BaseSnapshot {
  std::array<std::vector<unsigned char>, 5> files;  // info, index, headers, receivers, text
  std::vector<unsigned char> echomail;              // empty when missing

  static BaseSnapshot Of(const std::string& dir);
  MsgInfoRec Info() const;
  std::size_t Slots() const;  // whole index records
};

// Where a cut-off post left the base, in the order a post gets there.
enum class CrashState {
  Before,           // nothing of the message was written
  OrphanRecords,    // text, header or receiver record past the index's end
  NumberSkipped,    // the info record counts it, the index does not have it
  StoredNotListed,  // in the index and counted, but not in ECHOMAIL.BBS
  StoredAndListed,  // the whole message
};
inline constexpr int CrashStateCount = 5;
const char* CrashStateName(CrashState state);

// Judges after against before, one post of board into it cut off at any
// point: no live number above highMsg, no number live twice, no record of
// an earlier message changed, no export entry lost, the checker finds
// nothing; the info record as before or counting exactly the one message.
// Every violation goes to problems.
CrashState JudgeCutOffPost(const BaseSnapshot& before, const BaseSnapshot& after,
                           const std::string& dir, int board, std::vector<std::string>& problems);

// Judges the next post, which must have run to its end on the base that
// before shows: one message more, in the slot after the index's end, with
// highMsg + 1 for its number (above every number the index ever held),
// listed last in ECHOMAIL.BBS; every earlier record as before; the checker
// finds nothing with options (a number skipped leaves the counts one too
// high for good, a message stored but not listed stays unlisted).
void JudgeNextPost(const BaseSnapshot& before, const BaseSnapshot& after, const std::string& dir,
                   int board, const BaseCheckOptions& options, std::vector<std::string>& problems);
// The checker's options for the next post after one cut off in state.
BaseCheckOptions OptionsAfter(CrashState state);
