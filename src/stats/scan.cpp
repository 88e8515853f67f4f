#include "stats/scan.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "look/look.h"
#include "msgbase/base.h"
#include "msgbase/records.h"
#include "platform/console.h"
#include "util/text.h"

namespace {

constexpr int BarRow = screen_row::Progress;
constexpr int BoardRow = screen_row::Board;
constexpr int BarFirstColumn = 18;
constexpr int BarLastColumn = 27;
constexpr char LightShade = '\xB0';
constexpr char FullBlock = '\xDB';

// Records per read: the index and the headers are read in long sequential
// runs instead of one search per message.
constexpr std::int32_t IndexBlock = 16384;
constexpr std::int32_t HeaderBlock = 2048;

// The head of the progress bar: a column of row 8.
struct ProgressBar {
  int column = BarFirstColumn - 1;
  void Advance();
};

void ProgressBar::Advance() {
  console::SetColour(ColourLightGreen);
  if (column == BarLastColumn) {
    for (int col = BarLastColumn; col >= BarFirstColumn; --col) {
      console::GotoXY(col, BarRow);
      console::Write(std::string(1, LightShade));
    }
    column = BarFirstColumn - 1;
  }
  ++column;
  console::GotoXY(column, BarRow);
  console::Write(std::string(1, FullBlock));
}

int HeaderKeyOffset(StatKind kind) {
  switch (kind) {
    case StatKind::To:
      return HdrWhoToOfs;
    case StatKind::From:
      return HdrWhoFromOfs;
    case StatKind::Subject:
      break;
  }
  return HdrSubjectOfs;
}

int HeaderKeyCapacity(StatKind kind) {
  return kind == StatKind::Subject ? 72 : 35;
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

void FindLiveSlots(MessageBase& base, BoardSlots& b) {
  std::vector<MsgIdxRec> block;
  for (std::int64_t first = 0; first + IndexBlock <= INT32_MAX; first += IndexBlock) {
    ReadIndexRecords(base, static_cast<std::int32_t>(first), IndexBlock, block);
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

void ReadKeys(MessageBase& base, BoardSlots& b, StatKind kind) {
  b.keys.reset(new unsigned char[b.slots.size() * KeyStride]);
  b.present.assign(b.slots.size(), 0);
  const int offset = HeaderKeyOffset(kind);
  const int capacity = HeaderKeyCapacity(kind);
  std::vector<unsigned char> block;
  std::size_t k = 0;
  while (k < b.slots.size()) {
    const std::int64_t first = b.slots[k];
    const std::int64_t count = std::min<std::int64_t>(HeaderBlock, b.slots.back() - first + 1);
    ReadHeaderBytes(base, static_cast<std::int32_t>(first), static_cast<std::int32_t>(count), block);
    const std::int64_t got = static_cast<std::int64_t>(block.size() / MsgHdrSize);
    for (; k < b.slots.size() && b.slots[k] < first + count; ++k) {
      const std::int64_t rel = b.slots[k] - first;
      // A header past the end of the file is being appended right now.
      if (rel >= got) continue;
      const auto at = static_cast<std::size_t>(b.keyAt[k]);
      b.present[at] = 1;
      // The field as a counted text of its capacity, then cut to 35.
      const unsigned char* field = block.data() + rel * MsgHdrSize + offset;
      const int length = std::min({static_cast<int>(field[0]), capacity, TallyTextMax});
      unsigned char* key = b.keys.get() + at * KeyStride;
      key[0] = static_cast<unsigned char>(length);
      std::memcpy(key + 1, field + 1, static_cast<std::size_t>(length));
    }
  }
}

void ShowBoard(std::uint8_t board) {
  console::GotoXY(1, BoardRow);
  WriteStatusMarker();
  console::Write("Scanning Board [" + NumberToText(board) + "]");
}

}  // namespace

ScanResult ScanBase(MessageBase& base, StatKind kind, const std::vector<std::uint8_t>& boards,
                    TallyTable tally, const ScanWatch& watch) {
  console::EndLine();
  console::GotoXY(1, BarRow);
  WriteStatusMarker();
  console::Write("Scanning Base ");
  console::SetColour(ColourLightGreen);
  console::Write(" " + std::string(10, LightShade));
  ProgressBar bar;
  ScanResult result;
  const auto notify = [&watch] {
    if (watch) watch();
  };

  // The list is visited up to and with its terminating 0, which is
  // scanned like a board (a valid base has no live message there).
  std::vector<std::uint8_t> visits = boards;
  visits.push_back(0);

  BoardSlots b;
  for (std::uint8_t board : visits) b.visited[board] = true;
  FindLiveSlots(base, b);
  // No more distinct texts can come than there are slots to count.
  TallyReserve(tally, static_cast<std::size_t>(tally.NextIndex) + b.slots.size());
  OrderByBoard(b);
  ReadKeys(base, b, kind);

  for (std::size_t p = 0; p < visits.size(); ++p) {
    const std::uint8_t board = visits[p];
    result.boardCursor = static_cast<std::int32_t>(p + 1);
    ShowBoard(board);
    const std::vector<std::int32_t>& entries = b.entries[board];
    if (entries.empty()) {
      console::GotoXY(29, BoardRow);
      console::Write("No messages in board [" + NumberToText(board) + "]");
      console::EndLine();
      notify();
      continue;
    }
    const auto first = static_cast<std::size_t>(b.firstKey[board]);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (b.present[first + i]) {
        const unsigned char* stored = b.keys.get() + (first + i) * KeyStride;
        TallyKey(tally, std::string_view(reinterpret_cast<const char*>(stored + 1), stored[0]));
        ++result.messagesScanned;
      }
      if (i + 1 < entries.size()) bar.Advance();
      notify();
    }
  }

  console::GotoXY(18, BoardRow);
  console::SetColour(ColourLightRed);
  console::Write("[FINISHED]");
  console::ClearEol();
  result.tally = std::move(tally);
  return result;
}
