// The names of the Hudson base's files, each spelled once, as the DOS
// programs that share the base spell them (found on disk in any case).
#pragma once

#include "base/file_names.h"

inline constexpr const char* MsgInfoName = "MsgInfo.Bbs";
inline constexpr const char* MsgIdxName = "MsgIdx.Bbs";
inline constexpr const char* MsgHdrName = "MsgHdr.Bbs";
inline constexpr const char* MsgToIdxName = "MsgToIdx.Bbs";
inline constexpr const char* MsgTxtName = "MsgTxt.Bbs";
inline constexpr const char* SemaphoreName = "MbUnLock.Now";
inline constexpr const char* NetmailListName = "NETMAIL.BBS";
inline constexpr const char* EchomailListName = "ECHOMAIL.BBS";

// The five base files, in the order HudsonState keeps them: a directory
// holding any of them is a Hudson base, and their letter case is the one
// a new file of the directory gets.
inline constexpr const char* HudsonBaseFiles[] = {MsgInfoName, MsgIdxName, MsgHdrName, MsgToIdxName,
                                                  MsgTxtName};
inline constexpr int HudsonBaseFileCount = 5;
// What the base's other programs make beside them.
inline constexpr const char* HudsonSideFiles[] = {SemaphoreName, EchomailListName, NetmailListName};

inline FileNames HudsonFiles() {
  return HudsonBaseFiles;
}
