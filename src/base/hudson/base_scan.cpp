// The scan's read of a Hudson base: the index and the headers in long
// sequential runs instead of one search per message, through two buffers
// used again for every run, small enough to stay in the cache.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "base/hudson/base.h"
#include "base/hudson/hudson_areas.h"
#include "base/hudson/records.h"
#include "platform/memory.h"

namespace {

// Each board's place in the area table, or NotListed.
constexpr std::int32_t NotListed = -1;
using BoardPlaces = std::array<std::int32_t, 256>;

// The table's boards by number: the table of formats made them, from the
// board numbers of the control file.
BoardPlaces PlacesOf(const AreaTable& areas) {
  BoardPlaces places;
  places.fill(NotListed);
  for (const Area& area : areas.areas) {
    const std::int32_t board = HudsonBoardOf(area);
    if (board >= 0 && board < static_cast<std::int32_t>(places.size()) &&
        places[static_cast<std::size_t>(board)] == NotListed)
      places[static_cast<std::size_t>(board)] = static_cast<std::int32_t>(area.place);
  }
  return places;
}

// Records per read.
constexpr std::int32_t IndexBlock = 4096;
constexpr std::int32_t HeaderBlock = 512;  // 96 KiB

bool LiveAndListed(const unsigned char* record, const BoardPlaces& places) {
  return IdxMsgNum(record) > 0 && places[IdxBoard(record)] != NotListed;
}

// The live slots of listed boards that have a header: at most that many
// keys will come, so the receiver can make room for them before the first.
// An index that fits in the first read stays in index for the scan; that
// read asks for the records the open found and one more (a record added
// since shows as a read not cut short, and the reads go on), so a small
// base takes a small buffer.
std::size_t SlotsToRead(MessageBase& base, const BoardPlaces& places, ReadBuffer& index,
                        std::int32_t& firstBlock, bool& wholeIndexRead) {
  const std::int64_t headers = HeaderRecordCount(base);
  std::size_t n = 0;
  wholeIndexRead = false;
  firstBlock = IndexRecordsToAsk(base, IndexBlock);
  std::int32_t block = firstBlock;
  for (std::int64_t first = 0; first < headers && first + block <= INT32_MAX;
       first += block, block = IndexBlock) {
    ReadIndexBytes(base, static_cast<std::int32_t>(first), block, index);
    const std::size_t records = index.size() / MsgIdxSize;
    const auto upTo = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(records), headers - first));
    for (std::size_t i = 0; i < upTo; ++i)
      n += LiveAndListed(index.data() + i * MsgIdxSize, places);
    if (records < static_cast<std::size_t>(block)) {
      wholeIndexRead = first == 0;
      break;
    }
  }
  return n;
}

// Every live slot of a listed board, in slot order, straight from the
// block of headers it lies in. Windowed is a parameter of the code, not a
// test per message: a run without a window reads exactly as fast as
// before there were windows.
template <bool Windowed>
void ReadInSlotOrder(MessageBase& base, HdrTextField key, const BoardPlaces& places,
                     DateWindow window, KeyReceiver& to, ListedCounts& c) {
  ReadBuffer index, headers;
  bool wholeIndexRead = false;
  std::int32_t block = IndexBlock;
  // No more keys can come than there are headers to read.
  const std::size_t expected = SlotsToRead(base, places, index, block, wholeIndexRead);
  to.Expect(expected);
  // A smaller base reads in smaller blocks: fewer fresh pages to fill,
  // for a few more reads.
  const std::size_t headerBlock = std::clamp<std::size_t>(expected / 8, 64, HeaderBlock);
  headers.reserve(std::min(headerBlock, expected) * MsgHdrSize);
  PrepareForWriting(headers.data(), headers.capacity());
  std::array<std::uint16_t, HeaderBlock> picked;  // offsets in the run of headers
  std::array<KeyAt, HeaderBlock> keys;
  // The counts are sized once; the loop below adds to them in place.
  std::int64_t* const live = c.live.data();
  std::int64_t* const pastEnd = c.pastEnd.data();
  // A key is handed over cut to what the tally keeps.
  const auto capacity = static_cast<std::uint32_t>(std::min(key.capacity, KeyTextMax));
  for (std::int64_t first = 0; first + block <= INT32_MAX; first += block, block = IndexBlock) {
    if (!(first == 0 && wholeIndexRead))
      ReadIndexBytes(base, static_cast<std::int32_t>(first), block, index);
    const std::size_t records = index.size() / MsgIdxSize;
    const auto listedBoard = [&](std::size_t i) -> std::int32_t {
      const unsigned char* r = index.data() + i * MsgIdxSize;
      return LiveAndListed(r, places) ? IdxBoard(r) : -1;
    };
    std::size_t i = 0;
    while (i < records) {
      if (listedBoard(i) < 0) {
        ++i;
        continue;
      }
      // The headers from this slot to the last one wanted within a block.
      const std::size_t end = std::min(records, i + headerBlock);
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
        const auto place =
            static_cast<std::size_t>(places[static_cast<std::size_t>(listedBoard(i + rel))]);
        if constexpr (Windowed) {
          // A header not in the file yet has no date to read: outside.
          if (rel >= got) continue;
          const std::int32_t day = DecodeHdrPostDate(headers.data() + rel * MsgHdrSize);
          if (day == 0 || day < window.first || day > window.last) continue;
        }
        ++live[place];
        // A header past the end of the file is being appended right now.
        if (rel >= got) {
          ++pastEnd[place];
          continue;
        }
        const unsigned char* field = headers.data() + rel * MsgHdrSize + key.offset;
        const std::uint32_t length = field[0];
        keys[present++] = KeyAt{
            field + 1, length < capacity ? length : capacity, static_cast<std::uint32_t>(place),
            static_cast<std::uint64_t>(first + static_cast<std::int64_t>(i + rel))};
      }
      // Every field lies inside its header record, with at least the
      // tally's read-ahead of the record after its length byte.
      to.Take(keys.data(), present, KeyReadAhead);
      c.keys += static_cast<std::int64_t>(present);
      i += span;
    }
    if (records < static_cast<std::size_t>(block)) break;
  }
}

}  // namespace

ListedCounts MessageBase::ReadListedKeys(MsgField field, const AreaTable& areas,
                                         const std::optional<DateWindow>& window, KeyReceiver& to) {
  ListedCounts counts(areas.areas.size());
  const BoardPlaces places = PlacesOf(areas);
  const HdrTextField key = HdrFieldOf(field);
  if (window)
    ReadInSlotOrder<true>(*this, key, places, *window, to, counts);
  else
    ReadInSlotOrder<false>(*this, key, places, {}, to, counts);
  return counts;
}
