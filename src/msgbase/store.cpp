#include "msgbase/store.h"

#include <algorithm>
#include <vector>

#include "msgbase/base.h"
#include "platform/clock.h"
#include "platform/run_end.h"
#include "util/text.h"

namespace {

constexpr std::int64_t LastBlockNumber = 65535;  // startBlock is a word
constexpr std::int64_t LastListedSlot = 65535;   // an export entry is a word
constexpr std::uint16_t LastMsgNumber = 32767;   // msgNum is a signed word

std::int64_t TextBlockCount(MessageBase& base) {
  std::int64_t size = 0;
  CheckIo(FileSize(base.txtFile, size), base.txtFile.path);
  return size / MsgTxtSize;
}

void Sync(File& f) {
  CheckIo(FileSync(f), f.path);
}

// The highest number a live message of the index carries. Deleted slots
// do not count: their numbers are free to be given out again.
int HighestLiveNumber(MessageBase& base, std::int32_t slots) {
  constexpr std::int32_t Block = 16384;
  int highest = 0;
  std::vector<MsgIdxRec> block;
  for (std::int32_t first = 0; first < slots; first += Block) {
    ReadIndexRecords(base, first, std::min(Block, slots - first), block);
    for (const MsgIdxRec& r : block) highest = std::max(highest, static_cast<int>(r.msgNum));
    if (block.empty()) break;
  }
  return highest;
}

std::int64_t SizeOf(File& f) {
  std::int64_t size = 0;
  CheckIo(FileSize(f, size), f.path);
  return size;
}

// Best effort until the list is open: a list that can be neither opened
// nor created leaves the message stored but unlisted.
void AddExportEntry(const std::string& path, std::int32_t slot) {
  File list;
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

void WriteMessageText(MessageBase& base, MsgHdrRec& header, const MessageText& text) {
  std::int64_t startBlock = TextBlockCount(base);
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
  File& f = base.txtFile;
  CheckIo(FileWriteAt(f, startBlock * MsgTxtSize, blocks.data(), blocks.size()), f.path);
}

void WriteMsgIdx(MessageBase& base, std::int32_t slot, const MsgIdxRec& r) {
  unsigned char buf[MsgIdxSize];
  EncodeMsgIdx(r, buf);
  File& f = base.idxFile;
  CheckIo(FileWriteAt(f, static_cast<std::int64_t>(slot) * MsgIdxSize, buf, sizeof buf), f.path);
}

void WriteMsgHeader(MessageBase& base, std::int32_t slot, const MsgHdrRec& r) {
  unsigned char buf[MsgHdrSize];
  EncodeMsgHdr(r, buf);
  File& f = base.hdrFile;
  CheckIo(FileWriteAt(f, static_cast<std::int64_t>(slot) * MsgHdrSize, buf, sizeof buf), f.path);
}

void WriteMsgToIdx(MessageBase& base, std::int32_t slot, const MsgToIdxRec& r) {
  unsigned char buf[MsgToIdxSize];
  EncodeMsgToIdx(r, buf);
  File& f = base.toIdxFile;
  CheckIo(FileWriteAt(f, static_cast<std::int64_t>(slot) * MsgToIdxSize, buf, sizeof buf), f.path);
}

void UndoPendingStore(MessageBase& base) {
  PendingStore& pending = base.pending;
  if (!pending.active) return;
  pending.active = false;
  // Without the lock another writer may have appended after the message;
  // cutting the files would take its records too.
  if (!base.locked) return;
  // The index first, so that no reader finds the slot any more.
  FileTruncate(base.idxFile, pending.idxSize);
  FileTruncate(base.toIdxFile, pending.toIdxSize);
  FileTruncate(base.hdrFile, pending.hdrSize);
  FileTruncate(base.txtFile, pending.txtSize);
  unsigned char buf[MsgInfoSize];
  EncodeMsgInfo(pending.info, buf);
  FileWriteAt(base.infoFile, 0, buf, sizeof buf);
  base.info = pending.info;
  for (File* f : {&base.idxFile, &base.toIdxFile, &base.hdrFile,
                     &base.txtFile, &base.infoFile})
    FileSync(*f);
}

StoreResult StoreMessage(MessageBase& base, MsgHdrRec& header, const MessageText& text) {
  // Another writer may have stored messages since the base was opened.
  base.ReadInfo();
  MsgInfoRec& info = base.info;

  // What the format cannot hold is refused before anything is written.
  if (header.board < 1 || header.board > BoardCount) return StoreResult::BadBoard;
  if (info.highMsg >= LastMsgNumber) return StoreResult::BaseFull;
  std::int64_t blocks = std::max(CountChunks(text), 1);
  if (TextBlockCount(base) + blocks - 1 > LastBlockNumber) return StoreResult::TextFull;
  std::int32_t slot = IndexRecordCount(base);
  if (slot > LastListedSlot) return StoreResult::SlotsFull;
  // An info record behind the live messages (cut short and read as zeros,
  // or left behind by another program) would give a live number out a
  // second time.
  if (slot > 0 && HighestLiveNumber(base, slot) > info.highMsg) return StoreResult::InfoBehind;
  const char* listName = ExportListFor(header.msgAttr);
  std::string listPath;
  if (listName != nullptr) {
    const BasePathLookup list = base.FilePath(listName);
    if (list.Ambiguous()) return StoreResult::ListInTwoSpellings;
    listPath = list.path;
  }

  TimeOfDay time = GetTime();
  Date date = GetDate();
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
  PendingStore& pending = base.pending;
  pending.txtSize = SizeOf(base.txtFile);
  pending.hdrSize = SizeOf(base.hdrFile);
  pending.toIdxSize = SizeOf(base.toIdxFile);
  pending.idxSize = SizeOf(base.idxFile);
  pending.info = info;
  pending.active = true;

  // The index record goes last: a reader that finds the slot there finds
  // its text, header and receiver record already written.
  WriteMessageText(base, header, text);
  WriteMsgHeader(base, slot, header);
  WriteMsgToIdx(base, slot, toIdx);
  WriteMsgIdx(base, slot, idx);
  Sync(base.txtFile);
  Sync(base.hdrFile);
  Sync(base.toIdxFile);
  Sync(base.idxFile);

  ++info.activeMsgs[header.board - 1];
  ++info.totalMsgs;
  info.highMsg = static_cast<std::uint16_t>(header.msgNum);
  if (info.totalMsgs == 1 || info.lowMsg == 0) info.lowMsg = info.highMsg;
  base.WriteInfo();
  Sync(base.infoFile);
  pending.active = false;

  if (listName != nullptr) AddExportEntry(listPath, slot);
  return StoreResult::Stored;
}
