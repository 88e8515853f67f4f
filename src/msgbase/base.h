// The one open message base of a run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/records.h"
#include "platform/files.h"

// A store that has begun to write and is not yet counted in the info
// record: the four files' sizes and the info as they were before it, so
// that a run ending in between can take the message back under the lock.
struct PendingStoreRec {
  bool active = false;
  std::int64_t txtSize = 0, hdrSize = 0, toIdxSize = 0, idxSize = 0;
  MsgInfoRec info;
};

struct MessageBaseRec {
  std::string BaseDirectory;  // with its trailing '/', kept whole; empty: the current directory
  FileRec infoFile, idxFile, hdrFile, toIdxFile, txtFile;
  MsgInfoRec info;
  bool BaseOpen = false;
  bool BaseLocked = false;
  bool ExitHandlerInstalled = false;
  PendingStoreRec PendingStore;
};

extern MessageBaseRec MessageBase;

inline constexpr const char* MsgInfoName = "MsgInfo.Bbs";
inline constexpr const char* MsgIdxName = "MsgIdx.Bbs";
inline constexpr const char* MsgHdrName = "MsgHdr.Bbs";
inline constexpr const char* MsgToIdxName = "MsgToIdx.Bbs";
inline constexpr const char* MsgTxtName = "MsgTxt.Bbs";

void OpenMessageBase(const std::string& directory);
void CloseMessageBase();
void ClearMsgHeader(MsgHdrRec& header);
void ReadMsgHeader(std::int32_t slot, MsgHdrRec& header);
std::int32_t FindFirstInBoard(std::uint8_t board);
std::int32_t FindNextInBoard(std::int32_t slot);
void ReadMsgInfo();
void WriteMsgInfo();

// The path of a file of the base directory, found in any letter case; a
// name that exists in two spellings ends the run with a clear message.
std::string BaseFilePath(const std::string& name);

// Bulk reads for the scan: a run of index records, and a run of raw
// header records (only whole records that exist; the vector shrinks to them).
void ReadIndexRecords(std::int32_t first, std::int32_t count, std::vector<MsgIdxRec>& out);
void ReadHeaderBytes(std::int32_t first, std::int32_t count, std::vector<unsigned char>& out);
std::int32_t IndexRecordCount();
std::int32_t HeaderRecordCount();

void ResetMessageBaseState();
