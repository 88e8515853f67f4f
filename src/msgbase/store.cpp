#include "msgbase/store.h"

#include <algorithm>
#include <vector>

#include "msgbase/base.h"
#include "platform/clock.h"
#include "platform/run_error.h"
#include "util/text.h"

namespace {

constexpr std::int64_t LastBlockNumber = 65535;  // startBlock is a word
constexpr std::int64_t LastListedSlot = 65535;   // an export entry is a word
constexpr std::uint16_t LastMsgNumber = 32767;   // msgNum is a signed word

std::int64_t TextBlockCount() {
  std::int64_t size = 0;
  CheckIo(FileSize(MessageBase.txtFile, size), MessageBase.txtFile.path);
  return size / MsgTxtSize;
}

void Sync(FileRec& f) {
  CheckIo(FileSync(f), f.path);
}

// The highest number a live message of the index carries. Deleted slots
// do not count: their numbers are free to be given out again.
int HighestLiveNumber(std::int32_t slots) {
  constexpr std::int32_t Block = 16384;
  int highest = 0;
  std::vector<MsgIdxRec> block;
  for (std::int32_t first = 0; first < slots; first += Block) {
    ReadIndexRecords(first, std::min(Block, slots - first), block);
    for (const MsgIdxRec& r : block) highest = std::max(highest, static_cast<int>(r.msgNum));
    if (block.empty()) break;
  }
  return highest;
}

std::int64_t SizeOf(FileRec& f) {
  std::int64_t size = 0;
  CheckIo(FileSize(f, size), f.path);
  return size;
}

// Best effort until the list is open: a list that can be neither opened
// nor created leaves the message stored but unlisted.
void AddExportEntry(const std::string& path, std::int32_t slot) {
  FileRec list;
  if (FileOpenOrCreate(list, path) != 0) return;
  std::int64_t size = 0;
  CheckIo(FileSize(list, size), path);
  // Mail processors take the entry for the message's record number in
  // MsgHdr.Bbs, which is the slot, not the message number.
  unsigned char entry[2] = {static_cast<unsigned char>(slot & 0xFF),
                            static_cast<unsigned char>((slot >> 8) & 0xFF)};
  CheckIo(FileWriteAt(list, size / 2 * 2, entry, sizeof entry), path);
  CheckIo(FileSync(list), path);
  CheckIo(FileClose(list), path);
}

const char* ExportListFor(std::uint8_t msgAttr) {
  if (msgAttr & AttrNetmail) return NetmailListName;
  if (msgAttr & AttrEchoPending) return EchomailListName;
  return nullptr;
}

}  // namespace

std::string DatePartText(std::uint16_t value) {
  std::string s = UnsignedToText(value);
  if (s.size() == 1) return "0" + s;
  if (s.size() == 4) return s.substr(2);
  return s;
}

void WriteMessageText(MsgHdrRec& header, const MessageText& text) {
  std::int64_t startBlock = TextBlockCount();
  int n = CountChunks(text);
  header.startBlock = static_cast<std::uint16_t>(startBlock);
  header.numBlocks = static_cast<std::uint16_t>(n);
  if (n == 0) return;
  // All blocks in one write; the bytes after a block's text are zeros.
  std::vector<unsigned char> blocks(static_cast<std::size_t>(n) * MsgTxtSize);
  std::size_t at = 0;
  for (const TextChunk* c = text.first.get(); c != nullptr; c = c->next.get()) {
    EncodeMsgTxt(MsgTxtRec{c->text}, blocks.data() + at);
    at += MsgTxtSize;
  }
  FileRec& f = MessageBase.txtFile;
  CheckIo(FileWriteAt(f, startBlock * MsgTxtSize, blocks.data(), blocks.size()), f.path);
}

void WriteMsgIdx(std::int32_t slot, const MsgIdxRec& r) {
  unsigned char buf[MsgIdxSize];
  EncodeMsgIdx(r, buf);
  FileRec& f = MessageBase.idxFile;
  CheckIo(FileWriteAt(f, static_cast<std::int64_t>(slot) * MsgIdxSize, buf, sizeof buf), f.path);
}

void WriteMsgHeader(std::int32_t slot, const MsgHdrRec& r) {
  unsigned char buf[MsgHdrSize];
  EncodeMsgHdr(r, buf);
  FileRec& f = MessageBase.hdrFile;
  CheckIo(FileWriteAt(f, static_cast<std::int64_t>(slot) * MsgHdrSize, buf, sizeof buf), f.path);
}

void WriteMsgToIdx(std::int32_t slot, const MsgToIdxRec& r) {
  unsigned char buf[MsgToIdxSize];
  EncodeMsgToIdx(r, buf);
  FileRec& f = MessageBase.toIdxFile;
  CheckIo(FileWriteAt(f, static_cast<std::int64_t>(slot) * MsgToIdxSize, buf, sizeof buf), f.path);
}

void UndoPendingStore() {
  PendingStoreRec& pending = MessageBase.PendingStore;
  if (!pending.active) return;
  pending.active = false;
  // Without the lock another writer may have appended after the message;
  // cutting the files would take its records too.
  if (!MessageBase.BaseLocked) return;
  // The index first, so that no reader finds the slot any more.
  FileTruncate(MessageBase.idxFile, pending.idxSize);
  FileTruncate(MessageBase.toIdxFile, pending.toIdxSize);
  FileTruncate(MessageBase.hdrFile, pending.hdrSize);
  FileTruncate(MessageBase.txtFile, pending.txtSize);
  unsigned char buf[MsgInfoSize];
  EncodeMsgInfo(pending.info, buf);
  FileWriteAt(MessageBase.infoFile, 0, buf, sizeof buf);
  MessageBase.info = pending.info;
  for (FileRec* f : {&MessageBase.idxFile, &MessageBase.toIdxFile, &MessageBase.hdrFile,
                     &MessageBase.txtFile, &MessageBase.infoFile})
    FileSync(*f);
}

StoreResult StoreMessage(MsgHdrRec& header, const MessageText& text) {
  // Another writer may have stored messages since the base was opened.
  ReadMsgInfo();
  MsgInfoRec& info = MessageBase.info;

  // What the format cannot hold is refused before anything is written.
  if (header.board < 1 || header.board > BoardCount) return StoreResult::BadBoard;
  if (info.highMsg >= LastMsgNumber) return StoreResult::BaseFull;
  std::int64_t blocks = std::max(CountChunks(text), 1);
  if (TextBlockCount() + blocks - 1 > LastBlockNumber) return StoreResult::TextFull;
  std::int32_t slot = IndexRecordCount();
  if (slot > LastListedSlot) return StoreResult::SlotsFull;
  // An info record behind the live messages (cut short and read as zeros,
  // or left behind by another program) would give a live number out a
  // second time.
  if (slot > 0 && HighestLiveNumber(slot) > info.highMsg) return StoreResult::InfoBehind;
  const char* listName = ExportListFor(header.msgAttr);
  std::string listPath;
  if (listName != nullptr) listPath = BaseFilePath(listName);

  TimeRec time = GetTime();
  DateRec date = GetDate();
  header.msgNum = static_cast<std::int16_t>(info.highMsg + 1);
  header.startBlock = 0;
  header.numBlocks = 0;
  header.postDate = DatePartText(static_cast<std::uint16_t>(date.month)) + "-" +
                    DatePartText(static_cast<std::uint16_t>(date.day)) + "-" +
                    DatePartText(static_cast<std::uint16_t>(date.year));
  header.postTime = DatePartText(static_cast<std::uint16_t>(time.hour)) + ":" +
                    DatePartText(static_cast<std::uint16_t>(time.minute));
  MsgIdxRec idx{header.msgNum, header.board};
  MsgToIdxRec toIdx{header.whoTo.substr(0, 35)};

  // Until the info record counts the message, a failure takes it back
  // (see UndoPendingStore): the next store would otherwise give its
  // number out again, or find the slot files of unequal length.
  PendingStoreRec& pending = MessageBase.PendingStore;
  pending.txtSize = SizeOf(MessageBase.txtFile);
  pending.hdrSize = SizeOf(MessageBase.hdrFile);
  pending.toIdxSize = SizeOf(MessageBase.toIdxFile);
  pending.idxSize = SizeOf(MessageBase.idxFile);
  pending.info = info;
  pending.active = true;

  // The index record goes last: a reader that finds the slot there finds
  // its text, header and receiver record already written.
  WriteMessageText(header, text);
  WriteMsgHeader(slot, header);
  WriteMsgToIdx(slot, toIdx);
  WriteMsgIdx(slot, idx);
  Sync(MessageBase.txtFile);
  Sync(MessageBase.hdrFile);
  Sync(MessageBase.toIdxFile);
  Sync(MessageBase.idxFile);

  ++info.activeMsgs[header.board - 1];
  ++info.totalMsgs;
  info.highMsg = static_cast<std::uint16_t>(header.msgNum);
  if (info.totalMsgs == 1 || info.lowMsg == 0) info.lowMsg = info.highMsg;
  WriteMsgInfo();
  Sync(MessageBase.infoFile);
  pending.active = false;

  if (listName != nullptr) AddExportEntry(listPath, slot);
  return StoreResult::Stored;
}
