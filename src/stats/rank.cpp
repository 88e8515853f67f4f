#include "stats/rank.h"

#include <algorithm>
#include <climits>

void ReserveRankTable(RankTable& rank) {
  rank.names.assign(RankLimit + 1, std::string());
  rank.counts.assign(RankLimit + 1, 0);
}

namespace {

// An entry as the ranking compares it, kept beside its index: the
// comparisons of a heap of 256 then read no table.
struct Candidate {
  std::int32_t count;
  std::int32_t j;
  TallyTable::Order order;
};

// Higher count first, then the entry met first.
inline bool BetterCandidate(const Candidate& a, const Candidate& b) {
  if (a.count != b.count) return a.count > b.count;
  return a.order < b.order;
}

// The best few entries of one run, best first. Only the first few are ever
// taken, so only those are kept: a heap of the best so far, its worst on
// top, instead of every index of the table.
struct Candidates {
  std::vector<Candidate> order;
  std::vector<char> taken;
  std::size_t head = 0;
  std::size_t wanted = 0;

  void Offer(const Candidate& c) {
    if (wanted == 0) return;
    if (order.size() < wanted) {
      // Kept as they come until there are enough, then made a heap once.
      order.push_back(c);
      if (order.size() == wanted) std::make_heap(order.begin(), order.end(), BetterCandidate);
    } else if (BetterCandidate(c, order.front())) {
      std::pop_heap(order.begin(), order.end(), BetterCandidate);
      order.back() = c;
      std::push_heap(order.begin(), order.end(), BetterCandidate);
    }
  }
  // The count an entry needs at least to be kept: below the worst of a
  // full heap it can never be; an equal count may still be met earlier.
  std::int32_t Bar() const {
    if (wanted == 0) return INT32_MAX;
    if (order.size() < wanted) return INT32_MIN;
    return order.front().count;
  }
  void Finish() {
    std::sort(order.begin(), order.end(), BetterCandidate);
    taken.assign(order.size(), 0);
  }
  std::int32_t Head() {
    while (head < order.size() && taken[head]) ++head;
    return head < order.size() ? order[head].j : 0;
  }
  // An entry is kept once at most; a winner is mostly the head itself.
  void Take(std::int32_t j) {
    for (std::size_t i = head; i < order.size(); ++i)
      if (order[i].j == j) {
        taken[i] = 1;
        return;
      }
  }
};

}  // namespace

// The ranking is defined by its plain form, which says in a few lines who
// wins a tie and where the empty text goes (the tests run it beside this
// one, PlainRank): for each slot r, one pass over the entries in the order
// they were first met that takes an entry when its count is strictly
// greater than the slot's and its text is in no slot 1..topN (the slots
// still empty included).
// That costs topN * topN * entries text comparisons; the same outcome is
// reached here per pass from the best remaining entry, with these facts of
// that plain ranking:
//  - A pass ends with the first met entry of the highest count among those
//    it may take, when that count beats what the slot started with. Slot 1
//    starts with the entry met first (which thus wins ties), every other
//    slot empty/0.
//  - Texts in a tally are distinct, so apart from the empty text an entry may
//    be taken exactly when an earlier slot does not hold it.
//  - The empty text is held by every slot not yet filled. Its entry may
//    therefore only be taken in a pass where no other slot holds the empty
//    text (the last pass, or topN 1), and there only once the slot itself has
//    taken a non-empty text earlier in the same pass: entries met before it
//    decide whether it can be taken, entries met after it may still beat it.
void RankInto(const TallyTable& t, int topN, RankTable& rank,
              const std::vector<std::string>& excluded) {
  const int slots = std::min(topN, RankLimit);
  const std::size_t size = std::max<std::size_t>(rank.names.size(), RankLimit + 1);
  rank.names.assign(size, std::string());
  rank.counts.assign(size, 0);
  // No positions asked for: nothing is listed, not even the first entry.
  if (slots < 1) return;

  std::int32_t n = t.nextIndex - 1;
  for (std::size_t filled : {t.entries.size(), t.firstMet.size()})
    n = std::min<std::int32_t>(n, static_cast<std::int32_t>(filled) - 1);
  n = std::max<std::int32_t>(n, 0);
  auto countOf = [&t](std::int32_t j) { return t.entries[static_cast<std::size_t>(j)].count; };
  auto orderOf = [&t](std::int32_t j) { return t.OrderOf(static_cast<std::size_t>(j)); };

  // Left out as if never counted; empty (and never read) without exclusions.
  std::vector<char> left;
  for (const std::string& text : excluded) {
    const std::int32_t j = TallyFind(t, text);
    if (j < 1 || j > n) continue;
    left.resize(static_cast<std::size_t>(n) + 1, 0);
    left[static_cast<std::size_t>(j)] = 1;
  }
  const auto isLeft = [&left](std::int32_t j) {
    return !left.empty() && left[static_cast<std::size_t>(j)] != 0;
  };

  // Texts are distinct, so one entry at most holds the empty text.
  std::int32_t emptyEntry = TallyFind(t, "");
  if (emptyEntry > n || isLeft(emptyEntry)) emptyEntry = 0;
  const TallyTable::Order emptyMet = emptyEntry != 0 ? orderOf(emptyEntry) : TallyTable::Order{};

  // The entry met first, and the best non-empty entries met before and
  // after emptyEntry. A pass takes one entry at most, always the best
  // remaining of its run, so the first few of each run are all that is
  // ever looked at.
  std::int32_t first = 0;
  std::uint32_t firstPlace = UINT32_MAX;
  Candidates before, after;
  before.wanted = after.wanted = static_cast<std::size_t>(slots) + 1;
  before.order.reserve(before.wanted);
  after.order.reserve(after.wanted);
  auto runOf = [&](std::int32_t j) -> Candidates& {
    return emptyEntry == 0 || orderOf(j) < emptyMet ? before : after;
  };
  // Most of a large table is neither met first nor among the few: its
  // place and its count tell so without the heaps, and mostly without the
  // slot it was first met in.
  for (std::int32_t j = 1; j <= n; ++j) {
    if (isLeft(j)) continue;
    const TallyEntry& e = t.entries[static_cast<std::size_t>(j)];
    if (e.place <= firstPlace && (first == 0 || orderOf(j) < orderOf(first))) {
      first = j;
      firstPlace = e.place;
    }
    if (j == emptyEntry) continue;
    Candidates& run = runOf(j);
    if (e.count >= run.Bar()) run.Offer(Candidate{e.count, j, orderOf(j)});
  }
  before.Finish();
  after.Finish();

  bool emptyHeld = false;  // an earlier slot holds the empty text
  for (int r = 1; r <= slots; ++r) {
    std::int32_t winner = r == 1 ? first : 0;  // 0: the empty text and 0
    std::int32_t best = winner != 0 ? countOf(winner) : 0;
    auto consider = [&](std::int32_t j) {
      if (j != 0 && countOf(j) > best) {
        winner = j;
        best = countOf(j);
      }
    };
    const bool emptyElsewhere = r < slots || emptyHeld;
    if (emptyEntry == 0 || emptyElsewhere) {
      std::int32_t a = before.Head();
      std::int32_t b = after.Head();
      // Equal counts go to the entry met first, which is always in before.
      consider(a != 0 && (b == 0 || countOf(a) >= countOf(b)) ? a : b);
    } else {
      consider(before.Head());
      if (winner != 0 && winner != emptyEntry) consider(emptyEntry);
      consider(after.Head());
    }
    if (winner != 0) {
      if (winner != emptyEntry) runOf(winner).Take(winner);
      rank.names[static_cast<std::size_t>(r)] = t.entries[static_cast<std::size_t>(winner)].name;
      rank.counts[static_cast<std::size_t>(r)] = countOf(winner);
    }
    if (winner == 0 || winner == emptyEntry) emptyHeld = true;
  }
}
