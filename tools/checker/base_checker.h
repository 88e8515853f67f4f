// Checks a message base on disk against what every reader of it relies on,
// with the record codecs only, and reports each problem as one text line.
// Also built as the tool check_base.
#pragma once

#include <string>
#include <vector>

struct BaseCheckOptions {
  // The info record agrees with the live slots (totalMsgs, lowMsg, highMsg,
  // activeMsgs) and each receiver-index name with its header: true only of
  // a base written by this program and writers that keep the same rules.
  // A base another program packed or renumbered need not agree.
  bool countsAgree = false;
  // Every live message waiting for export as echomail (attribute bit 5,
  // not netmail) is listed in ECHOMAIL.BBS: true only of a base whose
  // writers all list what they store and whose list no mail processor has
  // taken in since.
  bool listsComplete = false;
};

// Problems of the base in dir (the files found in any letter case); empty
// when the base is sound. The checks:
//  - all five files exist; MsgInfo.Bbs holds a whole record (or is empty);
//    the slot files hold whole records, MsgHdr.Bbs and MsgToIdx.Bbs as many
//    as MsgIdx.Bbs or one more (what a store cut off by a crash leaves and
//    the next store writes over);
//  - every live index entry has a header with the same number and board;
//  - no message number is live in two slots;
//  - every header's text blocks lie inside MsgTxt.Bbs, and no two live
//    messages share a block;
//  - the export lists ("ECHOMAIL.BBS", "NETMAIL.BBS") hold whole 16-bit
//    entries, each the slot of a stored message, none twice.
std::vector<std::string> CheckBase(const std::string& dir, const BaseCheckOptions& options = {});
