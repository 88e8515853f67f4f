#include "stats/scan.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/base_interface.h"
#include "look/look.h"
#include "platform/console.h"
#include "util/text.h"

namespace {

constexpr int BarRow = screen_row::Progress;
constexpr int BoardRow = screen_row::Board;
constexpr int BarFirstColumn = 18;
constexpr int BarLastColumn = 27;
constexpr int BarCells = BarLastColumn - BarFirstColumn + 1;
constexpr char LightShade = '\xB0';
constexpr char FullBlock = '\xDB';

// The head of the progress bar as the replay moves it: a column of row 8.
struct ReplayedBar {
  int column = BarFirstColumn - 1;
  void Advance();
};

void ReplayedBar::Advance() {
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

// Counts the keys as the base hands them over, after making room for as
// many as it says may come.
class TallyReceiver : public KeyReceiver {
 public:
  explicit TallyReceiver(TallyTable& tally) : tally_(tally) {}
  void Expect(std::size_t keys) override {
    // No more distinct texts can come than there are keys.
    TallyReserve(tally_, static_cast<std::size_t>(std::max(tally_.nextIndex - 1, 0)) + keys);
  }
  void Take(const KeyAt* keys, std::size_t count, std::size_t readable) override {
    TallyFields(tally_, keys, count, readable);
  }

 private:
  TallyTable& tally_;
};

void ShowArea(const AreaWords& words, const Area& area) {
  console::GotoXY(1, BoardRow);
  WriteStatusMarker();
  console::Write(std::string("Scanning ") + words.title + " [" + area.label + "]");
}

void ShowNoMessages(const AreaWords& words, const Area& area) {
  console::GotoXY(29, BoardRow);
  console::Write(std::string("No messages in ") + words.word + " [" + area.label + "]");
  console::EndLine();
}

}  // namespace

ScanResult ScanBase(BaseInterface& base, StatKind kind, const AreaTable& areas, TallyTable tally,
                    const ReplayWatch& watch, std::optional<DateWindow> window) {
  console::EndLine();
  console::GotoXY(1, BarRow);
  WriteStatusMarker();
  console::Write("Scanning Base ");
  console::SetColour(ColourLightGreen);
  console::Write(" " + std::string(BarCells, LightShade));
  ScanResult result;

  // Each key keeps the place (the area's position in the list, then its
  // order in the area) where a walk area by area would have met it
  // first, so ties and spellings come out as that walk gives them.
  TallyReceiver receiver(tally);
  const ListedCounts count = base.ReadListedKeys(KindInfoOf(kind).key, areas, window, receiver);
  const std::vector<Area>& visits = areas.areas;
  result.messagesScanned = static_cast<std::int32_t>(count.keys);
  result.listEnd = static_cast<std::int32_t>(visits.size());
  result.counted.reserve(areas.listed);
  for (std::size_t p = 0; p < areas.listed; ++p)
    result.counted.push_back(static_cast<std::int32_t>(count.live[p] - count.pastEnd[p]));

  if (watch || console::Draws()) {
    // Someone sees rows 7 and 8: the counting is replayed area by area,
    // a step of the bar per message that has a successor in its area.
    ReplayedBar bar;
    for (std::size_t p = 0; p < visits.size(); ++p) {
      ShowArea(areas.words, visits[p]);
      const std::int64_t live = count.live[p];
      if (live == 0) ShowNoMessages(areas.words, visits[p]);
      for (std::int64_t i = 0; i < live; ++i) {
        if (i + 1 < live) bar.Advance();
        if (watch) watch();
      }
      if (live == 0 && watch) watch();
    }
  } else if (!visits.empty()) {
    // Nobody does: the rows as the last area leaves them. Row 7 is written
    // over from column 18 on below, so the areas before leave nothing.
    std::int64_t steps = 0;
    for (std::size_t p = 0; p < visits.size(); ++p)
      steps += std::max<std::int64_t>(count.live[p] - 1, 0);
    ShowBarAfter(steps);
    ShowArea(areas.words, visits.back());
    if (count.live.back() == 0) ShowNoMessages(areas.words, visits.back());
  }

  // Over the last area's label, right after "Scanning Board ".
  const int finishedColumn = 4 + static_cast<int>(std::string_view("Scanning ").size() +
                                                  std::string_view(areas.words.title).size());
  console::GotoXY(finishedColumn, BoardRow);
  console::SetColour(ColourLightRed);
  console::Write("[FINISHED]");
  console::ClearEol();
  result.tally = std::move(tally);
  return result;
}
