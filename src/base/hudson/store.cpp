#include "base/hudson/store.h"

#include <algorithm>
#include <vector>

#include "base/hudson/base.h"
#include "base/hudson/hudson_areas.h"
#include "platform/clock.h"
#include "platform/run_end.h"
#include "util/path.h"
#include "util/text.h"

namespace {

constexpr std::int64_t LastBlockNumber = 65535;  // startBlock is a word
constexpr std::int64_t LastListedSlot = 65535;   // an export entry is a word
constexpr std::uint16_t LastMsgNumber = 32767;   // msgNum is a signed word

std::int64_t SizeOf(File& f) {
  std::int64_t size = 0;
  CheckIo(FileSize(f, size), f.path);
  return size;
}

void Sync(File& f) {
  CheckIo(FileSync(f), f.path);
}

// New text goes after every block the file has begun: a file that ends
// inside a block (cut, or written by a program that does not pad) keeps
// that block's bytes.
std::int64_t FirstFreeBlock(std::int64_t txtBytes) {
  return (txtBytes + MsgTxtSize - 1) / MsgTxtSize;
}

// The sizes of the four files a store appends to.
struct BaseShape {
  std::int64_t idx = 0, hdr = 0, toIdx = 0, txt = 0;
};

BaseShape ShapeOf(MessageBase& base) {
  return {SizeOf(BaseState(base).idxFile), SizeOf(BaseState(base).hdrFile),
          SizeOf(BaseState(base).toIdxFile), SizeOf(BaseState(base).txtFile)};
}

// A store that was cut off leaves its header and receiver record one past
// the index's end, which the next store writes over. Anything else means
// the slot files no longer describe the same messages, and a new slot
// taken from the index's count would land on some other message's header.
bool SlotFilesFit(const BaseShape& s) {
  if (s.idx % MsgIdxSize != 0 || s.hdr % MsgHdrSize != 0 || s.toIdx % MsgToIdxSize != 0)
    return false;
  const std::int64_t slots = s.idx / MsgIdxSize;
  const std::int64_t headers = s.hdr / MsgHdrSize;
  const std::int64_t receivers = s.toIdx / MsgToIdxSize;
  return headers >= slots && headers <= slots + 1 && receivers >= slots && receivers <= slots + 1;
}

std::string RecordsText(const File& f, std::int64_t bytes, int size, bool first) {
  std::string s =
      LastPathPart(f.path) + " " + NumberToText(static_cast<std::int32_t>(bytes / size));
  if (first) s += " records";
  if (bytes % size == 1) s += " and 1 byte";
  if (bytes % size > 1)
    s += " and " + NumberToText(static_cast<std::int32_t>(bytes % size)) + " bytes";
  return s;
}

std::string SlotFilesText(MessageBase& base, const BaseShape& s) {
  return "the slot files do not fit together: " +
         RecordsText(BaseState(base).idxFile, s.idx, MsgIdxSize, true) + ", " +
         RecordsText(BaseState(base).hdrFile, s.hdr, MsgHdrSize, false) + ", " +
         RecordsText(BaseState(base).toIdxFile, s.toIdx, MsgToIdxSize, false);
}

// What the live slots of the index tell before a store: the highest
// number they carry (deleted slots do not count: their numbers are free to
// be given out again), and the first whose text reaches past the end of
// MsgTxt.Bbs, also by a part of its last block: a file cut inside a live
// message's block has lost that message's text. Only a block no live
// header names may be partly there (a cut-off store's remnant).
struct LiveSlots {
  int highestNumber = 0;
  std::int32_t pastEndSlot = -1;
  int pastEndNumber = 0;
  std::int64_t pastEndFirst = 0, pastEndLast = 0;
};

LiveSlots ReadLiveSlots(MessageBase& base, std::int32_t slots, std::int64_t textBytes) {
  constexpr std::int32_t Block = 16384;
  LiveSlots live;
  std::vector<MsgIdxRec> index;
  std::vector<unsigned char> headers;
  for (std::int32_t first = 0; first < slots; first += Block) {
    const std::int32_t count = std::min(Block, slots - first);
    ReadIndexRecords(base, first, count, index);
    ReadHeaderBytes(base, first, count, headers);
    for (std::size_t i = 0; i < index.size(); ++i) {
      const MsgIdxRec& r = index[i];
      if (r.msgNum <= 0) continue;
      live.highestNumber = std::max(live.highestNumber, static_cast<int>(r.msgNum));
      if (live.pastEndSlot >= 0 || (i + 1) * MsgHdrSize > headers.size()) continue;
      const unsigned char* h = headers.data() + i * MsgHdrSize;
      const std::int64_t start = RecordWord(h + HdrStartBlockOfs);
      const std::int64_t blocks = RecordWord(h + HdrNumBlocksOfs);
      if (blocks > 0 && (start + blocks) * MsgTxtSize > textBytes) {
        live.pastEndSlot = first + static_cast<std::int32_t>(i);
        live.pastEndNumber = r.msgNum;
        live.pastEndFirst = start;
        live.pastEndLast = start + blocks - 1;
      }
    }
    if (index.empty()) break;
  }
  return live;
}

std::string TextPastEndText(MessageBase& base, const LiveSlots& live, std::int64_t textBytes) {
  const std::int64_t begun = FirstFreeBlock(textBytes);
  // A text that ends in the block the file ends inside is short by a part
  // of that block: the whole blocks and the bytes after them say how much.
  const std::string size =
      live.pastEndLast < begun
          ? NumberToText(static_cast<std::int32_t>(textBytes / MsgTxtSize)) + " blocks and " +
                NumberToText(static_cast<std::int32_t>(textBytes % MsgTxtSize)) + " bytes"
          : NumberToText(static_cast<std::int32_t>(begun)) + " blocks";
  return "message " + NumberToText(live.pastEndNumber) + "'s text (blocks " +
         NumberToText(static_cast<std::int32_t>(live.pastEndFirst)) + " to " +
         NumberToText(static_cast<std::int32_t>(live.pastEndLast)) + ") lies past the end of " +
         LastPathPart(BaseState(base).txtFile.path) + " (" + size + ")";
}

// The record of slot in f when the file holds it whole, else nothing.
std::vector<unsigned char> RecordAt(File& f, std::int64_t fileSize, std::int32_t slot, int size) {
  std::vector<unsigned char> bytes;
  const std::int64_t at = static_cast<std::int64_t>(slot) * size;
  if (fileSize < at + size) return bytes;
  bytes.resize(static_cast<std::size_t>(size));
  std::size_t got = 0;
  CheckIo(FileReadAt(f, at, bytes.data(), bytes.size(), got), f.path);
  if (got != bytes.size()) CheckIo(RtDiskRead, f.path);
  return bytes;
}

const char* ExportListFor(std::uint8_t msgAttr) {
  if (msgAttr & AttrNetmail) return NetmailListName;
  if (msgAttr & AttrEchoPending) return EchomailListName;
  return nullptr;
}

// Appends the text blocks after the last block MsgTxt.Bbs has begun and
// sets startBlock and numBlocks; only after StoreMessage has found that
// the blocks get numbers up to 65535.
void WriteMessageText(MessageBase& base, MsgHdrRec& header, const MessageText& text) {
  std::int64_t startBlock = FirstFreeBlock(SizeOf(BaseState(base).txtFile));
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
  File& f = BaseState(base).txtFile;
  CheckIo(FileWriteAt(f, startBlock * MsgTxtSize, blocks.data(), blocks.size()), f.path);
}

void WriteMsgHeader(MessageBase& base, std::int32_t slot, const MsgHdrRec& r) {
  unsigned char buf[MsgHdrSize];
  EncodeMsgHdr(r, buf);
  File& f = BaseState(base).hdrFile;
  CheckIo(FileWriteAt(f, static_cast<std::int64_t>(slot) * MsgHdrSize, buf, sizeof buf), f.path);
}

void WriteMsgToIdx(MessageBase& base, std::int32_t slot, const MsgToIdxRec& r) {
  unsigned char buf[MsgToIdxSize];
  EncodeMsgToIdx(r, buf);
  File& f = BaseState(base).toIdxFile;
  CheckIo(FileWriteAt(f, static_cast<std::int64_t>(slot) * MsgToIdxSize, buf, sizeof buf), f.path);
}

// What a store found before anything is written: where the message goes
// and what the files are, or why it cannot go there.
struct StorePlan {
  HudsonStore refusal = HudsonStore::Stored;
  BaseShape shape;
  std::int32_t slot = 0;
};

StorePlan CheckBeforeWriting(MessageBase& base, const MsgHdrRec& header, const MessageText& text,
                             std::string* why) {
  const MsgInfoRec& info = BaseState(base).info;
  StorePlan plan;
  const auto refuse = [&plan](HudsonStore r) {
    plan.refusal = r;
    return plan;
  };
  // What the format cannot hold, and a base a new message would damage
  // further, are refused before anything is written.
  if (header.board < 1 || header.board > BoardCount) return refuse(HudsonStore::BadBoard);
  if (info.highMsg >= LastMsgNumber) return refuse(HudsonStore::BaseFull);
  plan.shape = ShapeOf(base);
  if (!SlotFilesFit(plan.shape)) {
    if (why != nullptr) *why = SlotFilesText(base, plan.shape);
    return refuse(HudsonStore::SlotFilesDisagree);
  }
  const std::int64_t slots = plan.shape.idx / MsgIdxSize;
  if (slots > LastListedSlot) return refuse(HudsonStore::SlotsFull);
  plan.slot = static_cast<std::int32_t>(slots);
  const std::int64_t textBlocks = FirstFreeBlock(plan.shape.txt);
  const std::int64_t blocks = std::max(CountChunks(text), 1);
  if (textBlocks + blocks - 1 > LastBlockNumber) return refuse(HudsonStore::TextFull);
  const LiveSlots live = ReadLiveSlots(base, plan.slot, plan.shape.txt);
  // A live header whose text lies past the end (the file was cut) would
  // share its blocks with the new message.
  if (live.pastEndSlot >= 0) {
    if (why != nullptr) *why = TextPastEndText(base, live, plan.shape.txt);
    return refuse(HudsonStore::TextPastEnd);
  }
  // An info record behind the live messages (cut short and read as zeros,
  // or left behind by another program) would give a live number out a
  // second time.
  if (live.highestNumber > info.highMsg) return refuse(HudsonStore::InfoBehind);
  return plan;
}

// The export list is opened before the first write: a message stored
// but never listed would never leave the system.
HudsonStore OpenExportList(MessageBase& base, const char* listName, std::string* why) {
  File& list = BaseState(base).pending.list;
  FileClose(list);
  if (listName == nullptr) return HudsonStore::Stored;
  const BasePathLookup found = base.FilePath(listName);
  if (found.Ambiguous()) {
    if (why != nullptr)
      *why =
          "the export list exists in two spellings, [" + found.path + "] and [" + found.other + "]";
    return HudsonStore::ListInTwoSpellings;
  }
  if (int code = FileOpenOrCreate(list, found.path)) {
    if (why != nullptr)
      *why = found.path + " cannot be opened for writing (" + DosErrorText(code) + ")";
    return HudsonStore::ListUnwritable;
  }
  return HudsonStore::Stored;
}

void StampHeader(MsgHdrRec& header, const MsgInfoRec& info) {
  TimeOfDay time = GetTime();
  Date date = GetDate();
  header.msgNum = static_cast<std::int16_t>(info.highMsg + 1);
  header.startBlock = 0;
  header.numBlocks = 0;
  header.postDate = PostPartText(static_cast<std::uint16_t>(date.month)) + "-" +
                    PostPartText(static_cast<std::uint16_t>(date.day)) + "-" +
                    PostPartText(static_cast<std::uint16_t>(date.year));
  header.postTime = PostPartText(static_cast<std::uint16_t>(time.hour)) + ":" +
                    PostPartText(static_cast<std::uint16_t>(time.minute));
}

// Until the export entry is written, a failure takes the message back
// (see UndoPendingStore): a run that ends with an error has then posted
// nothing, and its report can simply be posted again.
void NotePending(MessageBase& base, const StorePlan& plan) {
  PendingStore& pending = BaseState(base).pending;
  const BaseShape& shape = plan.shape;
  pending.txtSize = shape.txt;
  pending.hdrSize = shape.hdr;
  pending.toIdxSize = shape.toIdx;
  pending.idxSize = shape.idx;
  pending.info = BaseState(base).info;
  pending.hdrRemnant = RecordAt(BaseState(base).hdrFile, shape.hdr, plan.slot, MsgHdrSize);
  pending.toIdxRemnant = RecordAt(BaseState(base).toIdxFile, shape.toIdx, plan.slot, MsgToIdxSize);
  pending.infoBytes = RecordAt(BaseState(base).infoFile, MsgInfoSize, 0, MsgInfoSize);
  pending.listSize = -1;  // known right before the entry is written
  pending.active = true;
}

// Text, header and receiver record past the index's end, where nobody
// reads them yet, and flushed.
// Past the index's end nobody reads them yet. Each flush that makes a
// record safe to point at comes before the write that points at it: the
// system writes dirty files back in any order of its own, and a power loss
// keeps only what reached the disk, so a header, an index record or an
// export entry must never get there before what it names. A flush that
// fails still ends the run at the step it always did, so what a failing
// disk leaves stays as it was.
void WritePastIndex(MessageBase& base, std::int32_t slot, MsgHdrRec& header,
                    const MessageText& text) {
  WriteMessageText(base, header, text);
  const int textFlushed = FileSync(BaseState(base).txtFile);
  WriteMsgHeader(base, slot, header);
  WriteMsgToIdx(base, slot, MsgToIdxRec{header.whoTo.substr(0, NameCapacity)});
  CheckIo(textFlushed, BaseState(base).txtFile.path);
  Sync(BaseState(base).hdrFile);
  Sync(BaseState(base).toIdxFile);
}

// The flushes of the info record and the index that failed while the
// message was made visible: they end the run only once it is stored and
// listed, as a failing flush after the entry always did.
struct VisibleFlushes {
  int info = DosOk;
  int index = DosOk;
};

// The info record first, so that no moment shows a live number above
// highMsg; then the index record, which makes the message visible, and its
// export entry. Between them only the flush that puts the record before on
// the disk ahead of the one that relies on it: without it the system may
// write the index back before the info record (a live number above highMsg
// after a power loss, and every later post refused), or the entry before
// the index (a slot listed that holds no message, and listed twice once
// the next post fills it).
VisibleFlushes MakeVisible(MessageBase& base, std::int32_t slot, const MsgHdrRec& header,
                           bool listed) {
  MsgInfoRec& info = BaseState(base).info;
  PendingStore& pending = BaseState(base).pending;
  File& list = pending.list;
  ++info.activeMsgs[header.board - 1];
  ++info.totalMsgs;
  info.highMsg = static_cast<std::uint16_t>(header.msgNum);
  if (info.totalMsgs == 1 || info.lowMsg == 0) info.lowMsg = info.highMsg;
  unsigned char infoBuf[MsgInfoSize];
  EncodeMsgInfo(info, infoBuf);
  unsigned char idxBuf[MsgIdxSize];
  EncodeMsgIdx(MsgIdxRec{header.msgNum, header.board}, idxBuf);
  // Mail processors take the entry for the message's record number in
  // MsgHdr.Bbs, which is the slot, not the message number. It goes after
  // the list's last whole entry.
  const unsigned char entry[2] = {static_cast<unsigned char>(slot & 0xFF),
                                  static_cast<unsigned char>((slot >> 8) & 0xFF)};
  // Asked right before the entry is written: a mail processor that takes
  // the list in may have emptied it meanwhile.
  pending.listSize = listed ? SizeOf(list) : 0;
  const std::int64_t entryAt = pending.listSize / 2 * 2;

  VisibleFlushes flushed;
  CheckIo(FileWriteAt(BaseState(base).infoFile, 0, infoBuf, sizeof infoBuf),
          BaseState(base).infoFile.path);
  flushed.info = FileSync(BaseState(base).infoFile);
  CheckIo(FileWriteAt(BaseState(base).idxFile, static_cast<std::int64_t>(slot) * MsgIdxSize, idxBuf,
                      sizeof idxBuf),
          BaseState(base).idxFile.path);
  flushed.index = FileSync(BaseState(base).idxFile);
  if (listed) CheckIo(FileWriteAt(list, entryAt, entry, sizeof entry), list.path);
  pending.active = false;
  BaseState(base).hasStored = true;
  BaseState(base).stored =
      StoredMessage{header.msgNum, NumberToText(header.board), HudsonWords.word};
  return flushed;
}

void FlushVisible(MessageBase& base, const VisibleFlushes& flushed, bool listed) {
  File& list = BaseState(base).pending.list;
  CheckIo(flushed.info, BaseState(base).infoFile.path);
  CheckIo(flushed.index, BaseState(base).idxFile.path);
  if (listed) {
    Sync(list);
    const std::string path = list.path;
    CheckIo(FileClose(list), path);
  }
}

}  // namespace

std::string HudsonRefusalText(HudsonStore result, std::int64_t board, const std::string& why) {
  switch (result) {
    case HudsonStore::SlotFilesDisagree:
    case HudsonStore::TextPastEnd:
    case HudsonStore::ListUnwritable:
    case HudsonStore::ListInTwoSpellings:
      return why;
    case HudsonStore::BaseFull:
      return "the message base has reached message number 32767";
    case HudsonStore::TextFull:
      return std::string(MsgTxtName) + " has no block numbers left for the text";
    case HudsonStore::SlotsFull:
      return "the message base has no slot numbers left";
    case HudsonStore::InfoBehind:
      return std::string(MsgInfoName) + " lags behind " + MsgIdxName;
    case HudsonStore::BadBoard:
      return NotABoardText(board);
    case HudsonStore::Stored:  // not a refusal: never asked for
      break;
  }
  return why;
}

std::string PostPartText(std::uint16_t value) {
  // A year keeps its last two digits.
  const std::string s = PadToTwoDigits(value);
  return s.size() == 4 ? s.substr(2) : s;
}

void UndoPendingStore(MessageBase& base) {
  PendingStore& pending = BaseState(base).pending;
  if (!pending.active) return;
  pending.active = false;
  // Without the lock another writer may have appended after the message;
  // cutting the files would take its records too. What is left then is
  // what a crash at the same point leaves, which the next store copes with.
  if (!BaseState(base).locked) {
    FileClose(pending.list);
    return;
  }
  // The index first, so that no reader finds the slot any more.
  FileTruncate(BaseState(base).idxFile, pending.idxSize);
  // The records an earlier cut-off store left in the slot go back as they
  // were: the new header left there would name text blocks cut off below.
  // Where they cannot be written back, the slot goes: a base without the
  // remnant is what the next store would make of it anyway.
  const std::int64_t slot = pending.idxSize / MsgIdxSize;
  const auto restore = [slot](File& f, const std::vector<unsigned char>& remnant, int size,
                              std::int64_t formerSize) {
    if (!remnant.empty() && FileWriteAt(f, slot * size, remnant.data(), remnant.size()) != DosOk)
      formerSize = slot * size;
    FileTruncate(f, formerSize);
  };
  restore(BaseState(base).toIdxFile, pending.toIdxRemnant, MsgToIdxSize, pending.toIdxSize);
  restore(BaseState(base).hdrFile, pending.hdrRemnant, MsgHdrSize, pending.hdrSize);
  FileTruncate(BaseState(base).txtFile, pending.txtSize);
  if (!pending.infoBytes.empty())
    FileWriteAt(BaseState(base).infoFile, 0, pending.infoBytes.data(), pending.infoBytes.size());
  BaseState(base).info = pending.info;
  // Only what the entry's write may have added is cut; the list is never
  // extended.
  std::int64_t listNow = 0;
  if (pending.list.IsOpen() && pending.listSize >= 0 && FileSize(pending.list, listNow) == DosOk &&
      listNow > pending.listSize)
    FileTruncate(pending.list, pending.listSize);
  for (File* f : {&BaseState(base).idxFile, &BaseState(base).toIdxFile, &BaseState(base).hdrFile,
                  &BaseState(base).txtFile, &BaseState(base).infoFile})
    FileSync(*f);
  if (pending.list.IsOpen()) FileSync(pending.list);
  FileClose(pending.list);
}

HudsonStore StoreMessage(MessageBase& base, MsgHdrRec& header, const MessageText& text,
                         std::string* why) {
  // Another writer may have stored messages since the base was opened.
  base.ReadInfo();
  const StorePlan plan = CheckBeforeWriting(base, header, text, why);
  if (plan.refusal != HudsonStore::Stored) return plan.refusal;
  const char* listName = ExportListFor(header.msgAttr);
  if (const HudsonStore r = OpenExportList(base, listName, why); r != HudsonStore::Stored) return r;

  StampHeader(header, BaseState(base).info);
  NotePending(base, plan);
  WritePastIndex(base, plan.slot, header, text);
  const VisibleFlushes flushed = MakeVisible(base, plan.slot, header, listName != nullptr);
  FlushVisible(base, flushed, listName != nullptr);
  return HudsonStore::Stored;
}

StoreResult MessageBase::Store(const OutgoingMessage& message, const MessageText& text) {
  const std::int32_t board = HudsonBoardOf(message.area);
  // A board outside the one byte of the header is no board either.
  if (board < 1 || board > BoardCount)
    return StoreResult::Refused(HudsonRefusalText(HudsonStore::BadBoard, board, ""));
  MsgHdrRec header;
  ClearMsgHeader(header);
  header.msgAttr = AttrEchoPending | AttrLocal;
  header.board = static_cast<std::uint8_t>(board);
  header.whoTo = message.whoTo.substr(0, NameCapacity);
  header.whoFrom = message.whoFrom.substr(0, NameCapacity);
  header.subject = message.subject;
  header.origZone = static_cast<std::uint8_t>(message.origZone & 0xFF);
  header.origNet = message.origNet;
  header.origNode = message.origNode;
  std::string why;
  const HudsonStore result = StoreMessage(*this, header, text, &why);
  if (result == HudsonStore::Stored) return StoreResult::Stored();
  return StoreResult::Refused(HudsonRefusalText(result, board, why));
}
