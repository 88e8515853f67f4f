// JAM areas for the posting tests: made with a few messages in a few
// lines, read back record by record, and a directory kept byte for byte
// to compare with after a post.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/jam/jam_records.h"

struct JamAreaShape {
  std::string dir;  // with its trailing '/'
  std::string name = "fido.stats";
  bool upper = false;  // the extensions in upper case
  std::uint32_t baseMsgNum = 1;
  int messages = 0;  // written as a tosser would, before any post
  bool jdt = true, jdx = true, jlr = true;
};

// Makes the area and gives its path without extension. The fixed header's
// other fields and reserved bytes hold values of their own, which a post
// must keep.
std::string MakeJamArea(const JamAreaShape& shape);
// The path of one of the area's files: area + "." + ext in the case asked.
std::string JamPath(const std::string& area, const std::string& ext, bool upper);

// One message read back through the index, as any reader finds it.
struct JamReadMessage {
  JamIndexRecord index;
  JamMsgHeader header;
  std::vector<std::pair<std::uint16_t, std::string>> subfields;  // LoID, data
  std::string text;
};
struct JamReadArea {
  JamFixedHeader fixed;
  std::vector<JamReadMessage> messages;  // in index order
  // What is wrong: a record pointing outside .jhr, a header without its
  // signature or with subfields or text outside their files, a number
  // that disagrees with the index place. Empty for a sound area.
  std::vector<std::string> problems;
};
JamReadArea ReadJamArea(const std::string& area, bool upper);

// Every file of dir (not below it), by name.
using DirSnapshot = std::map<std::string, std::vector<unsigned char>>;
DirSnapshot SnapshotDir(const std::string& dir);
// The differences between two snapshots, one line each; empty when equal.
std::vector<std::string> SnapshotDiff(const DirSnapshot& before, const DirSnapshot& after);

// Where a post cut off (a kill, a power loss) left the area, in the order
// a post gets there.
enum class JamCut {
  Before,            // nothing of the message written
  Unreachable,       // text or header past what the index reaches
  IndexedNotListed,  // visible to readers, in no list yet
  ListedNotCounted,  // listed, the fixed header not yet counting it
  Whole,
};
inline constexpr int JamCutCount = 5;
const char* JamCutName(JamCut cut);

// Judges the area (a path without extension, its files lower case, with
// echomail.jam and echotoss.log beside it) after a cut, against its
// directory before the post and after the same post uncut: each file
// only grew towards what the uncut post wrote (the fixed header as before
// or as the uncut post left it), each part only once the one before it is
// whole, and the JAM checker finds nothing. Every violation goes to
// problems.
JamCut JudgeJamCut(const std::string& area, const DirSnapshot& before, const DirSnapshot& clean,
                   const DirSnapshot& after, std::vector<std::string>& problems);
