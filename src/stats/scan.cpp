#include "stats/scan.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "look/look.h"
#include "msgbase/base.h"
#include "msgbase/records.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "util/text.h"

namespace {

constexpr int BarRow = screen_row::Progress;
constexpr int BoardRow = screen_row::Board;
constexpr int BarFirstColumn = 18;
constexpr int BarLastColumn = 27;
constexpr int BarCells = BarLastColumn - BarFirstColumn + 1;
constexpr char LightShade = '\xB0';
constexpr char FullBlock = '\xDB';

// Records per read: the index and the headers are read in long sequential
// runs instead of one search per message, through two buffers used again
// for every run, small enough to stay in the cache.
constexpr std::int32_t IndexBlock = 4096;
constexpr std::int32_t HeaderBlock = 512;  // 96 KiB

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
      console::Write(std::string_view(&LightShade, 1));
    }
    column = BarFirstColumn - 1;
  }
  ++column;
  console::GotoXY(column, BarRow);
  console::Write(std::string_view(&FullBlock, 1));
}

// The bar as steps advances leave it: it fills one cell a step and starts
// again from one full cell after the tenth, so only the cells of the last
// round show.
void ShowBarAfter(std::int64_t steps) {
  if (steps == 0) return;
  const auto full = static_cast<std::size_t>((steps - 1) % BarCells + 1);
  std::string cells(full, FullBlock);
  cells.append(BarCells - full, LightShade);
  console::SetColour(ColourLightGreen);
  console::GotoXY(BarFirstColumn, BarRow);
  console::Write(cells);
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

constexpr std::int32_t NotListed = -1;

// What one pass over the base in slot order finds: per board its live
// slots (the messages a walk board by board would visit) and the headers
// that exist of them, counted into the tally.
struct SlotCount {
  std::array<std::int32_t, 256> position;  // in the list, or NotListed
  std::array<std::int64_t, 256> live{};
  // Live slots whose header is not in the file yet: live, but not counted.
  std::array<std::int64_t, 256> pastEnd{};
  std::int32_t scanned = 0;
};

// Counts every live slot of a listed board, in slot order, straight from
// the block of headers it lies in. Each entry keeps the place (the board's
// position in the list, then the slot) where the walk board by board would
// have met it first, so ties and spellings come out as that walk gives
// them.
bool LiveAndListed(const unsigned char* record, const SlotCount& c) {
  const auto msgNum = static_cast<std::int16_t>(record[0] | (record[1] << 8));
  return msgNum > 0 && c.position[record[2]] != NotListed;
}

// The live slots of listed boards that have a header: at most that many
// texts will be counted, so the tally is sized for them before it starts.
// An index that fits in one block stays in index for the count.
std::size_t SlotsToCount(MessageBase& base, const SlotCount& c, std::vector<unsigned char>& index,
                         bool& wholeIndexRead) {
  const std::int64_t headers = HeaderRecordCount(base);
  std::size_t n = 0;
  wholeIndexRead = false;
  for (std::int64_t first = 0; first < headers && first + IndexBlock <= INT32_MAX;
       first += IndexBlock) {
    ReadIndexBytes(base, static_cast<std::int32_t>(first), IndexBlock, index);
    const std::size_t records = index.size() / MsgIdxSize;
    const auto upTo = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(records), headers - first));
    for (std::size_t i = 0; i < upTo; ++i) n += LiveAndListed(index.data() + i * MsgIdxSize, c);
    if (records < static_cast<std::size_t>(IndexBlock)) {
      wholeIndexRead = first == 0;
      break;
    }
  }
  return n;
}

// Windowed is a parameter of the code, not a test per message: a run
// without a window counts exactly as fast as before there were windows.
template <bool Windowed>
void CountInSlotOrder(MessageBase& base, StatKind kind, TallyTable& tally, SlotCount& c,
                      DateWindow window) {
  const int offset = HeaderKeyOffset(kind);
  const int capacity = HeaderKeyCapacity(kind);
  std::vector<unsigned char> index, headers;
  bool wholeIndexRead = false;
  // No more distinct texts can come than there are headers to count.
  const std::size_t expected = SlotsToCount(base, c, index, wholeIndexRead);
  TallyReserve(tally, static_cast<std::size_t>(std::max(tally.nextIndex - 1, 0)) + expected);
  headers.reserve(std::min<std::size_t>(HeaderBlock, expected) * MsgHdrSize);
  PrepareForWriting(headers.data(), headers.capacity());
  std::array<std::uint16_t, HeaderBlock> picked;  // offsets in the run of headers
  std::array<TallyFieldAt, HeaderBlock> fields;
  for (std::int64_t first = 0; first + IndexBlock <= INT32_MAX; first += IndexBlock) {
    if (!(first == 0 && wholeIndexRead))
      ReadIndexBytes(base, static_cast<std::int32_t>(first), IndexBlock, index);
    const std::size_t records = index.size() / MsgIdxSize;
    const auto listedBoard = [&](std::size_t i) -> std::int32_t {
      const unsigned char* r = index.data() + i * MsgIdxSize;
      return LiveAndListed(r, c) ? r[2] : -1;
    };
    std::size_t i = 0;
    while (i < records) {
      if (listedBoard(i) < 0) {
        ++i;
        continue;
      }
      // The headers from this slot to the last one wanted within a block.
      const std::size_t end = std::min(records, i + HeaderBlock);
      std::size_t picks = 0;
      for (std::size_t j = i; j < end; ++j)
        if (listedBoard(j) >= 0) picked[picks++] = static_cast<std::uint16_t>(j - i);
      const std::size_t span = picked[picks - 1] + 1u;
      ReadHeaderBytes(base, static_cast<std::int32_t>(first + static_cast<std::int64_t>(i)),
                      static_cast<std::int32_t>(span), headers);
      const std::size_t got = headers.size() / MsgHdrSize;
      std::size_t present = 0;
      for (std::size_t p = 0; p < picks; ++p) {
        const std::size_t rel = picked[p];
        const auto board = static_cast<std::size_t>(listedBoard(i + rel));
        if constexpr (Windowed) {
          // A header not in the file yet has no date to read: outside.
          if (rel >= got) continue;
          const std::int32_t day = DecodeHdrPostDate(headers.data() + rel * MsgHdrSize);
          if (day == 0 || day < window.first || day > window.last) continue;
        }
        ++c.live[board];
        // A header past the end of the file is being appended right now.
        if (rel >= got) {
          ++c.pastEnd[board];
          continue;
        }
        fields[present++] =
            TallyFieldAt{headers.data() + rel * MsgHdrSize + offset,
                         static_cast<std::uint32_t>(c.position[board]),
                         static_cast<std::uint32_t>(first + static_cast<std::int64_t>(i + rel))};
      }
      TallyFields(tally, fields.data(), present, capacity);
      c.scanned += static_cast<std::int32_t>(present);
      i += span;
    }
    if (records < static_cast<std::size_t>(IndexBlock)) break;
  }
}

void ShowBoard(std::uint8_t board) {
  console::GotoXY(1, BoardRow);
  WriteStatusMarker();
  console::Write("Scanning Board [" + NumberToText(board) + "]");
}

void ShowNoMessages(std::uint8_t board) {
  console::GotoXY(29, BoardRow);
  console::Write("No messages in board [" + NumberToText(board) + "]");
  console::EndLine();
}

}  // namespace

ScanResult ScanBase(MessageBase& base, StatKind kind, const std::vector<std::uint8_t>& boards,
                    TallyTable tally, const ScanWatch& watch, std::optional<DateWindow> window) {
  console::EndLine();
  console::GotoXY(1, BarRow);
  WriteStatusMarker();
  console::Write("Scanning Base ");
  console::SetColour(ColourLightGreen);
  console::Write(" " + std::string(BarCells, LightShade));
  ScanResult result;

  // The list is visited up to and with its terminating 0, which is
  // scanned like a board (a valid base has no live message there).
  std::vector<std::uint8_t> visits = boards;
  visits.push_back(0);

  SlotCount count;
  count.position.fill(NotListed);
  for (std::size_t p = visits.size(); p-- > 0;)
    count.position[visits[p]] = static_cast<std::int32_t>(p);
  if (window)
    CountInSlotOrder<true>(base, kind, tally, count, *window);
  else
    CountInSlotOrder<false>(base, kind, tally, count, {});
  result.messagesScanned = count.scanned;
  result.boardCursor = static_cast<std::int32_t>(visits.size());
  result.counted.reserve(boards.size());
  for (std::uint8_t board : boards)
    result.counted.push_back(static_cast<std::int32_t>(count.live[board] - count.pastEnd[board]));

  if (watch || console::Draws()) {
    // Someone sees rows 7 and 8 as the scan goes: board by board, a step of
    // the bar per message that has a successor on its board.
    ProgressBar bar;
    for (std::uint8_t board : visits) {
      ShowBoard(board);
      const std::int64_t live = count.live[board];
      if (live == 0) ShowNoMessages(board);
      for (std::int64_t i = 0; i < live; ++i) {
        if (i + 1 < live) bar.Advance();
        if (watch) watch();
      }
      if (live == 0 && watch) watch();
    }
  } else {
    // Nobody does: the rows as the last board leaves them. Row 7 is written
    // over from column 18 on below, so the boards before leave nothing.
    std::int64_t steps = 0;
    for (std::uint8_t board : visits) steps += std::max<std::int64_t>(count.live[board] - 1, 0);
    ShowBarAfter(steps);
    ShowBoard(visits.back());
    if (count.live[visits.back()] == 0) ShowNoMessages(visits.back());
  }

  console::GotoXY(18, BoardRow);
  console::SetColour(ColourLightRed);
  console::Write("[FINISHED]");
  console::ClearEol();
  result.tally = std::move(tally);
  return result;
}
