// A message base made up from a seed: the same options always give the
// same five files, byte for byte. Used by the make_base tool, the bundled
// sample and the large-base test, so that all of them share one idea of
// what a lived-in base looks like.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/hudson/records.h"

struct BaseGenOptions {
  std::uint64_t seed = 1;
  int liveMessages = 3000;
  int deletedSlots = 400;
  int boards = 8;                // boards 1..boards
  int writers = 200;             // distinct writer names
  int receivers = 150;           // distinct receiver names ("All" and "Sysop" among them)
  int subjects = 600;            // distinct subjects, the empty one not included
  int textBytes = 400;           // average body of a message, before its control lines
  int emptySubjectPerMille = 3;  // live messages with an empty or all-blank subject
  int highestNumber = 32767;     // numbers given out stay at or below it
};

// One slot of the base, in slot order.
struct GenSlot {
  MsgIdxRec idx;
  MsgHdrRec hdr;
  std::string text;  // the whole message text: control lines, body, tear and origin
};

struct GeneratedBase {
  std::vector<GenSlot> slots;
  MsgInfoRec info;
  std::int32_t textBlocks = 0;  // blocks of MsgTxt.Bbs
};

// Checks the options against the limits of the format; empty when they fit.
std::string CheckBaseGenOptions(const BaseGenOptions& options);

// The base for the options; the options must have passed the check. Fails
// (gives an empty base and sets error) only when the texts would need more
// blocks than a header can address.
GeneratedBase GenerateBase(const BaseGenOptions& options, std::string& error);

// What a tally tells apart of a name or subject: its first 35 characters
// without the blanks around them, with the letters A to Z in lower case.
std::string GenKeyOf(const std::string& text);

// Writes the five files into dir (created when missing), replacing files of
// the same names. Refuses, without writing, a directory that already holds
// one of the names in another letter case, since that would split the base
// into two sets of files. Empty on success, else what went wrong.
std::string WriteBase(const GeneratedBase& base, const std::string& dir);
