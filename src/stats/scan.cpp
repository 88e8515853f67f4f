#include "stats/scan.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "control/control.h"
#include "driver/console_ops.h"
#include "msgbase/base.h"
#include "msgbase/records.h"
#include "platform/console.h"
#include "stats/counters.h"
#include "stats/tally.h"
#include "util/text.h"

namespace {

constexpr int BarRow = 8;
constexpr int BoardRow = 7;
constexpr int BarFirstColumn = 18;
constexpr int BarLastColumn = 27;
constexpr char LightShade = '\xB0';
constexpr char FullBlock = '\xDB';

// Records per read: the index and the headers are read in long sequential
// runs instead of one search per message.
constexpr std::int32_t IndexBlock = 16384;
constexpr std::int32_t HeaderBlock = 2048;

std::uint8_t ProgressColumn = 0;
void (*ScanWatch)() = nullptr;

void Watch() {
  if (ScanWatch != nullptr) ScanWatch();
}

void AdvanceBar() {
  ConSetColour(ColourLightGreen);
  if (ProgressColumn == BarLastColumn) {
    for (int col = BarLastColumn; col >= BarFirstColumn; --col) {
      ConGotoXY(col, BarRow);
      ConWrite(std::string(1, LightShade));
    }
    ProgressColumn = BarFirstColumn - 1;
  }
  ++ProgressColumn;
  ConGotoXY(ProgressColumn, BarRow);
  ConWrite(std::string(1, FullBlock));
}

// The board number at a position of the list; the list ends at its first
// 0, and a full list as if a position after it held the 0.
std::uint8_t BoardAt(int position) {
  return position <= BoardListCapacity ? ControlSettings.Boards[static_cast<std::size_t>(position)]
                                       : 0;
}

int HeaderKeyOffset(const TallyTable* t) {
  if (t == &ToTally) return HdrWhoToOfs;
  if (t == &FromTally) return HdrWhoFromOfs;
  return HdrSubjectOfs;
}

int HeaderKeyCapacity(const TallyTable* t) {
  return t == &SubjectTally ? 72 : 35;
}

// The live slots of every board the list visits, in ascending order, and
// the key of each: what one search per message would have found, from one
// read of the index and one ordered read of the headers.
struct BoardSlots {
  std::array<bool, 256> visited{};
  std::array<std::vector<std::int32_t>, 256> entries;  // positions in slots
  std::vector<std::int32_t> slots;                     // ascending
  // Per slot, the key cut to 35 as a length byte and its characters: bytes,
  // so that the scan makes no text of its own per message.
  // They are laid out board by board, in the order the tally takes them,
  // so that the count walks them in sequence: keyAt gives the place of
  // each slot's key, firstKey the place of a board's first.
  // Not cleared first: a key is only read where present says it was written.
  std::unique_ptr<unsigned char[]> keys;
  std::vector<char> present;  // the header exists
  std::vector<std::int32_t> keyAt;
  std::array<std::int32_t, 256> firstKey{};
};

constexpr std::size_t KeyStride = TallyTextMax + 1;

void FindLiveSlots(BoardSlots& b) {
  std::vector<MsgIdxRec> block;
  for (std::int64_t first = 0; first + IndexBlock <= INT32_MAX; first += IndexBlock) {
    ReadIndexRecords(static_cast<std::int32_t>(first), IndexBlock, block);
    for (std::size_t i = 0; i < block.size(); ++i) {
      const MsgIdxRec& r = block[i];
      if (r.msgNum <= 0 || !b.visited[r.board]) continue;
      b.entries[r.board].push_back(static_cast<std::int32_t>(b.slots.size()));
      b.slots.push_back(static_cast<std::int32_t>(first + static_cast<std::int64_t>(i)));
    }
    if (block.size() < static_cast<std::size_t>(IndexBlock)) break;
  }
}

void OrderByBoard(BoardSlots& b) {
  b.keyAt.assign(b.slots.size(), 0);
  std::int32_t next = 0;
  for (std::size_t board = 0; board < b.entries.size(); ++board) {
    b.firstKey[board] = next;
    for (std::int32_t k : b.entries[board]) b.keyAt[static_cast<std::size_t>(k)] = next++;
  }
}

void ReadKeys(BoardSlots& b, const TallyTable* t) {
  if (t != nullptr) b.keys.reset(new unsigned char[b.slots.size() * KeyStride]);
  b.present.assign(b.slots.size(), 0);
  const int offset = HeaderKeyOffset(t);
  const int capacity = HeaderKeyCapacity(t);
  std::vector<unsigned char> block;
  std::size_t k = 0;
  while (k < b.slots.size()) {
    const std::int64_t first = b.slots[k];
    const std::int64_t count = std::min<std::int64_t>(HeaderBlock, b.slots.back() - first + 1);
    ReadHeaderBytes(static_cast<std::int32_t>(first), static_cast<std::int32_t>(count), block);
    const std::int64_t got = static_cast<std::int64_t>(block.size() / MsgHdrSize);
    for (; k < b.slots.size() && b.slots[k] < first + count; ++k) {
      const std::int64_t rel = b.slots[k] - first;
      // A header past the end of the file is being appended right now.
      if (rel >= got) continue;
      const auto at = static_cast<std::size_t>(b.keyAt[k]);
      b.present[at] = 1;
      if (t != nullptr) {
        // The field as a counted text of its capacity, then cut to 35.
        const unsigned char* field = block.data() + rel * MsgHdrSize + offset;
        const int length = std::min({static_cast<int>(field[0]), capacity, TallyTextMax});
        unsigned char* key = b.keys.get() + at * KeyStride;
        key[0] = static_cast<unsigned char>(length);
        std::memcpy(key + 1, field + 1, static_cast<std::size_t>(length));
      }
    }
  }
}

void ShowBoard(std::uint8_t board) {
  ConGotoXY(1, BoardRow);
  WriteStatusMarker();
  ConWrite("Scanning Board [" + NumberToText(board) + "]");
}

}  // namespace

void ResetScanState() {
  RunCounters = RunCountersRec{};
  ProgressColumn = 0;
  ScanWatch = nullptr;
}

void SetScanWatch(void (*watch)()) {
  ScanWatch = watch;
}

void ScanBase() {
  ConEndLine();
  ConGotoXY(1, BarRow);
  WriteStatusMarker();
  ConWrite("Scanning Base ");
  ConSetColour(ColourLightGreen);
  ConWrite(" " + std::string(10, LightShade));
  ProgressColumn = BarFirstColumn - 1;
  RunCounters.MessagesScanned = 0;
  RunCounters.BoardCursor = 0;

  int last = 1;  // the position of the terminating 0
  while (BoardAt(last) != 0) ++last;

  BoardSlots b;
  for (int p = 1; p <= last; ++p) b.visited[BoardAt(p)] = true;
  TallyTable* t = ChosenTally();
  FindLiveSlots(b);
  // No more distinct texts can come than there are slots to count.
  if (t != nullptr) TallyReserve(*t, static_cast<std::size_t>(t->NextIndex) + b.slots.size());
  OrderByBoard(b);
  ReadKeys(b, t);

  for (int p = 1; p <= last; ++p) {
    const std::uint8_t board = BoardAt(p);
    RunCounters.BoardCursor = p;
    ShowBoard(board);
    const std::vector<std::int32_t>& entries = b.entries[board];
    if (entries.empty()) {
      ConGotoXY(29, BoardRow);
      ConWrite("No messages in board [" + NumberToText(board) + "]");
      ConEndLine();
      Watch();
      continue;
    }
    const auto first = static_cast<std::size_t>(b.firstKey[board]);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (b.present[first + i]) {
        if (t != nullptr) {
          const unsigned char* stored = b.keys.get() + (first + i) * KeyStride;
          TallyKey(*t, std::string_view(reinterpret_cast<const char*>(stored + 1), stored[0]));
        }
        ++RunCounters.MessagesScanned;
      }
      if (i + 1 < entries.size()) AdvanceBar();
      Watch();
    }
  }

  ConGotoXY(18, BoardRow);
  ConSetColour(ColourLightRed);
  ConWrite("[FINISHED]");
  ConClearEol();
  ConGotoXY(1, BarRow);
  WriteStatusMarker();
  ConWrite("Creating [" + UpperCase(ControlSettings.ReportPath) + "] ");
  ConSetColour(ColourBlinkWhite);
  ConWrite("...");
  ConClearEol();
}
