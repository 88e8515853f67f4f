// Checks a JAM area on disk against what every reader of it relies on,
// with the format's record codecs only, and reports each problem as one
// text line. Also built into the tool check_base.
#pragma once

#include <string>
#include <vector>

struct JamCheckResult {
  std::vector<std::string> problems;  // empty when the area is sound
  // What is worth knowing but no fault: ActiveMsgs is kept late or not at
  // all by some writers, so a count that disagrees with the live messages
  // is reported here.
  std::vector<std::string> notes;
  long long live = 0;  // index records leading to a header without DELETED
};

// The area named by its path without extension (its files found in any
// letter case of their extensions). The checks:
//  - .jhr exists, holds the 1024-byte fixed header with its signature;
//    .jdx and .jdt exist once .jhr holds more than that; no file of the
//    four exists in two spellings;
//  - .jdx holds whole 8-byte records;
//  - every record but a removed one (0xFFFFFFFF) points at a header that
//    lies whole inside .jhr, past the fixed header, with its signature,
//    and no two records at one header;
//  - every such header's subfields lie inside its SubfieldLen and the file,
//    and fill it exactly;
//  - its text (TxtOffset, TxtLen) lies inside .jdt;
//  - its MessageNumber is BaseMsgNum + its index place.
JamCheckResult CheckJamArea(const std::string& area);
