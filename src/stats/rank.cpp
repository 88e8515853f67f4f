#include "stats/rank.h"

#include <algorithm>

void ReserveRankTable(RankTable& rank) {
  rank.Names.assign(RankLimit + 1, std::string());
  rank.Counts.assign(RankLimit + 1, 0);
}

namespace {

// The entries of one run of indices, best first: higher count, then lower
// index. Only the first few are ever taken, so only those are ordered.
struct Candidates {
  std::vector<std::int32_t> order;
  std::size_t head = 0;
};

void OrderCandidates(Candidates& c, const std::vector<std::int32_t>& counts, std::size_t wanted) {
  auto better = [&counts](std::int32_t a, std::int32_t b) {
    const std::int32_t ca = counts[static_cast<std::size_t>(a)];
    const std::int32_t cb = counts[static_cast<std::size_t>(b)];
    return ca != cb ? ca > cb : a < b;
  };
  wanted = std::min(wanted, c.order.size());
  std::partial_sort(c.order.begin(), c.order.begin() + static_cast<std::ptrdiff_t>(wanted),
                    c.order.end(), better);
  c.order.resize(wanted);
}

std::int32_t HeadOf(Candidates& c, const std::vector<char>& placed) {
  while (c.head < c.order.size() && placed[static_cast<std::size_t>(c.order[c.head])]) ++c.head;
  return c.head < c.order.size() ? c.order[c.head] : 0;
}

}  // namespace

// The result is that of the plain ranking the report has always used: for
// each slot r, one pass over the entries in index order that takes an entry
// when its count is strictly greater than the slot's and its text is in no
// slot 1..topN (the slots still empty included). That costs topN * topN *
// entries text comparisons; the same outcome is reached here per pass from
// the best remaining entry, with these facts of that plain ranking:
//  - A pass ends with the first entry of the highest count among those it
//    may take, when that count beats what the slot started with. Slot 1
//    starts with entry 1 (which thus wins ties), every other slot empty/0.
//  - Texts in a tally are distinct, so apart from the empty text an entry may
//    be taken exactly when an earlier slot does not hold it.
//  - The empty text is held by every slot not yet filled. Its entry may
//    therefore only be taken in a pass where no other slot holds the empty
//    text (the last pass, or topN 1), and there only once the slot itself has
//    taken a non-empty text earlier in the same pass: entries before it in
//    index order decide whether it can be taken, entries after it may still
//    beat it.
void RankInto(const TallyTable& t, int topN, RankTable& rank) {
  const int slots = std::min(topN, RankLimit);
  const std::size_t size = std::max<std::size_t>(rank.Names.size(), RankLimit + 1);
  rank.Names.assign(size, std::string());
  rank.Counts.assign(size, 0);
  // No positions asked for: nothing is listed, not even the first entry.
  if (slots < 1) return;

  std::int32_t n = t.NextIndex - 1;
  n = std::min<std::int32_t>(n, static_cast<std::int32_t>(t.Names.size()) - 1);
  n = std::min<std::int32_t>(n, static_cast<std::int32_t>(t.Counts.size()) - 1);
  n = std::max<std::int32_t>(n, 0);
  const std::vector<std::int32_t>& counts = t.Counts;

  std::int32_t emptyEntry = 0;
  for (std::int32_t j = 1; j <= n && emptyEntry == 0; ++j)
    if (t.Names[static_cast<std::size_t>(j)].empty()) emptyEntry = j;

  Candidates before, after;  // the non-empty entries below and above emptyEntry
  for (std::int32_t j = 1; j <= n; ++j) {
    if (j == emptyEntry) continue;
    (emptyEntry == 0 || j < emptyEntry ? before : after).order.push_back(j);
  }
  // A pass takes one entry at most, always the best remaining of its run,
  // so the first few of each run are all that is ever looked at.
  OrderCandidates(before, counts, static_cast<std::size_t>(slots) + 1);
  OrderCandidates(after, counts, static_cast<std::size_t>(slots) + 1);

  std::vector<char> placed(static_cast<std::size_t>(n) + 1, 0);
  bool emptyHeld = false;  // an earlier slot holds the empty text
  auto countOf = [&counts](std::int32_t j) { return counts[static_cast<std::size_t>(j)]; };

  for (int r = 1; r <= slots; ++r) {
    std::int32_t winner = (r == 1 && n >= 1) ? 1 : 0;  // 0: the empty text and 0
    std::int32_t best = winner != 0 ? countOf(winner) : 0;
    auto consider = [&](std::int32_t j) {
      if (j != 0 && countOf(j) > best) {
        winner = j;
        best = countOf(j);
      }
    };
    const bool emptyElsewhere = r < slots || emptyHeld;
    if (emptyEntry == 0 || emptyElsewhere) {
      std::int32_t a = HeadOf(before, placed);
      std::int32_t b = HeadOf(after, placed);
      // Equal counts go to the lower index, which is always in before.
      consider(a != 0 && (b == 0 || countOf(a) >= countOf(b)) ? a : b);
    } else {
      consider(HeadOf(before, placed));
      if (winner != 0 && winner != emptyEntry) consider(emptyEntry);
      consider(HeadOf(after, placed));
    }
    if (winner != 0) {
      placed[static_cast<std::size_t>(winner)] = 1;
      rank.Names[static_cast<std::size_t>(r)] = t.Names[static_cast<std::size_t>(winner)];
      rank.Counts[static_cast<std::size_t>(r)] = countOf(winner);
    }
    if (winner == 0 || winner == emptyEntry) emptyHeld = true;
  }
}

