#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "stats/rank.h"
#include "stats/tally.h"
#include "util/text.h"

namespace {

using Slots = std::vector<std::pair<std::string, int>>;

TallyTable TableOf(const Slots& entries) {
  TallyTable t;
  ClearTallyTable(t);
  for (const auto& [name, count] : entries) TallyAdd(t, name, count);
  return t;
}

// The ranking written out pass by pass, as plainly as it can be said: for
// each slot one pass over all entries, each tested against every slot.
// Positions below 1 list nothing, not even the first entry; above the
// limit the ranking stops at the limit.
void PlainRank(const TallyTable& t, int topN, RankTable& rank) {
  rank.names.assign(RankLimit + 1, std::string());
  rank.counts.assign(RankLimit + 1, 0);
  if (topN > RankLimit) topN = RankLimit;
  if (topN < 1) return;
  const int last = t.nextIndex - 1;
  auto nameOf = [&t](int j) { return std::string(t.entries[static_cast<std::size_t>(j)].name); };
  auto countOf = [&t](int j) { return t.entries[static_cast<std::size_t>(j)].count; };
  if (last >= 1) {
    rank.names[1] = nameOf(1);
    rank.counts[1] = countOf(1);
  }
  const auto top = static_cast<std::size_t>(topN);
  for (std::size_t r = 1; r <= top; ++r) {
    for (int j = 1; j <= last; ++j) {
      bool larger = countOf(j) > rank.counts[r];
      bool placed = false;
      for (std::size_t s = 1; s <= top; ++s)
        if (LowerCase(rank.names[s]) == LowerCase(nameOf(j))) placed = true;
      if (larger && !placed) {
        rank.names[r] = nameOf(j);
        rank.counts[r] = countOf(j);
      }
    }
  }
}

Slots SlotsOf(const RankTable& rank, int upTo) {
  Slots s;
  for (int r = 1; r <= upTo; ++r)
    s.emplace_back(rank.names[static_cast<std::size_t>(r)],
                   rank.counts[static_cast<std::size_t>(r)]);
  return s;
}

struct RankCase {
  const char* what;
  Slots entries;
  int topN;
  Slots expected;  // slots 1..expected.size(); every later slot stays empty
};

TEST(Rank, ListedCases) {
  const std::vector<RankCase> cases = {
      {"ties go to the lower index",
       {{"a", 5}, {"b", 9}, {"c", 9}, {"d", 2}},
       3,
       {{"b", 9}, {"c", 9}, {"a", 5}}},
      {"entry 1 keeps slot 1 against an equal count",
       {{"a", 7}, {"b", 7}},
       2,
       {{"a", 7}, {"b", 7}}},
      {"fewer entries than places",
       {{"a", 3}, {"b", 4}},
       4,
       {{"b", 4}, {"a", 3}, {"", 0}, {"", 0}}},
      {"no entries", {}, 3, {{"", 0}, {"", 0}, {"", 0}}},
      {"empty text as entry 1 with the highest count",
       {{"", 9}, {"b", 4}, {"c", 2}},
       3,
       {{"", 9}, {"b", 4}, {"c", 2}}},
      {"empty entry blocked while a later slot is empty",
       {{"a", 5}, {"", 10}},
       2,
       {{"a", 5}, {"", 0}}},
      {"empty entry taken in the last pass after another text",
       {{"a", 5}, {"b", 3}, {"", 10}},
       2,
       {{"a", 5}, {"", 10}}},
      {"empty entry before the last pass's first taker stays out",
       {{"a", 5}, {"", 10}, {"b", 3}},
       2,
       {{"a", 5}, {"b", 3}}},
      {"empty entry taken, then beaten by a later entry",
       {{"a", 9}, {"b", 3}, {"", 10}, {"c", 12}, {"d", 11}},
       2,
       {{"c", 12}, {"d", 11}}},
      {"empty entry taken in the last pass stands below a smaller count",
       {{"a", 9}, {"b", 3}, {"", 10}, {"c", 12}},
       2,
       {{"c", 12}, {"", 10}}},
      {"one place fills slot 1 only", {{"a", 3}, {"b", 8}, {"c", 8}}, 1, {{"b", 8}, {"", 0}}},
      {"one place: the empty text may win it", {{"a", 3}, {"", 8}}, 1, {{"", 8}}},
      {"no text twice, letter case aside",
       {{"Joe", 4}, {"ann", 4}},
       3,
       {{"Joe", 4}, {"ann", 4}, {"", 0}}},
      {"no places", {{"a", 3}, {"b", 8}}, 0, {{"", 0}, {"", 0}}},
      {"negative places", {{"a", 3}}, -5, {{"", 0}}},
  };
  for (const RankCase& c : cases) {
    RankTable rank;
    RankInto(TableOf(c.entries), c.topN, rank);
    EXPECT_EQ(SlotsOf(rank, static_cast<int>(c.expected.size())), c.expected) << c.what;
    for (std::size_t r = c.expected.size() + 1; r < rank.names.size(); ++r)
      ASSERT_TRUE(rank.names[r].empty() && rank.counts[r] == 0) << c.what << " slot " << r;
  }
}

TEST(Rank, MoreThanTheLimitStopsAtTheLimit) {
  Slots entries;
  for (int i = 1; i <= 400; ++i) entries.emplace_back("n" + std::to_string(i), i);
  RankTable rank;
  RankInto(TableOf(entries), 1000, rank);
  EXPECT_EQ(rank.counts[1], 400);
  EXPECT_EQ(rank.counts[RankLimit], 400 - RankLimit + 1);
  for (std::size_t r = RankLimit + 1; r < rank.counts.size(); ++r) ASSERT_EQ(rank.counts[r], 0);
}

TEST(Rank, ALaterRankingStartsFromEmptySlots) {
  RankTable rank;
  RankInto(TableOf({{"a", 3}, {"b", 2}, {"c", 1}}), 3, rank);
  RankInto(TableOf({{"x", 1}}), 3, rank);
  EXPECT_EQ(SlotsOf(rank, 3), (Slots{{"x", 1}, {"", 0}, {"", 0}}));
}

// Random tables with many ties and an empty text at any place, ranked both
// ways: every slot must agree.
TEST(Rank, AgreesWithThePlainRankingOnRandomTables) {
  std::mt19937 random(20240511);
  int compared = 0;
  for (int round = 0; round < 30000; ++round) {
    const int entries = static_cast<int>(random() % 14);
    const int highest = 1 + static_cast<int>(random() % 4);
    const bool lowCounts = random() % 8 == 0;  // zero and negative counts too
    Slots s;
    for (int j = 1; j <= entries; ++j) {
      std::string name = (random() % 2 ? "Name" : "NAME") + std::to_string(j);
      int count = 1 + static_cast<int>(random() % static_cast<unsigned>(highest));
      if (lowCounts) count -= 2;
      s.emplace_back(name, count);
    }
    if (entries > 0 && random() % 3 != 0)
      s[random() % static_cast<unsigned>(entries)].first.clear();
    const int choices[] = {
        -1,          0,
        1,           2,
        entries - 1, entries,
        entries + 1, 1 + static_cast<int>(random() % static_cast<unsigned>(entries + 3))};
    const int topN = choices[random() % 8];
    const TallyTable t = TableOf(s);
    RankTable fast, plain;
    RankInto(t, topN, fast);
    PlainRank(t, topN, plain);
    ASSERT_EQ(SlotsOf(fast, RankLimit), SlotsOf(plain, RankLimit))
        << "round " << round << " entries " << entries << " topN " << topN;
    ++compared;
  }
  EXPECT_EQ(compared, 30000);
}

// The scan numbers its entries in slot order but gives each the place where
// the walk board by board met it: the ranking must go by that place. A table
// whose places are shuffled ranks like the table of the same entries added
// in the order of their places.
TEST(Rank, PlacesMetFirstAndNotIndicesDecideTies) {
  std::mt19937 random(99);
  for (int round = 0; round < 5000; ++round) {
    const int entries = 1 + static_cast<int>(random() % 12);
    Slots s;
    for (int j = 1; j <= entries; ++j)
      s.emplace_back("n" + std::to_string(j), static_cast<int>(random() % 3));
    if (random() % 2 != 0) s[random() % static_cast<unsigned>(entries)].first.clear();
    std::vector<int> place(static_cast<std::size_t>(entries));
    for (int j = 0; j < entries; ++j) place[static_cast<std::size_t>(j)] = j;
    std::shuffle(place.begin(), place.end(), random);

    TallyTable shuffled = TableOf(s);
    Slots inPlaceOrder(s.size());
    for (int j = 0; j < entries; ++j) {
      const auto p = static_cast<std::size_t>(place[static_cast<std::size_t>(j)]);
      // The place decides; the slots are any, as the scan's are.
      shuffled.entries[static_cast<std::size_t>(j) + 1].place = static_cast<std::uint32_t>(p + 1);
      shuffled.firstMet[static_cast<std::size_t>(j) + 1] = random() % 65536;
      inPlaceOrder[p] = s[static_cast<std::size_t>(j)];
    }
    const int topN = 1 + static_cast<int>(random() % static_cast<unsigned>(entries + 1));
    RankTable fast, plain;
    RankInto(shuffled, topN, fast);
    PlainRank(TableOf(inPlaceOrder), topN, plain);
    ASSERT_EQ(SlotsOf(fast, RankLimit), SlotsOf(plain, RankLimit))
        << "round " << round << " entries " << entries << " topN " << topN;
  }
}

TEST(Rank, AgreesWithThePlainRankingOnALargerTable) {
  std::mt19937 random(7);
  for (int round = 0; round < 3; ++round) {
    Slots s;
    for (int j = 1; j <= 1500; ++j)
      s.emplace_back("writer " + std::to_string(j), 1 + static_cast<int>(random() % 30));
    s[static_cast<std::size_t>(round * 600 + 1)].first.clear();
    s[static_cast<std::size_t>(round * 600 + 1)].second = 25;
    const TallyTable t = TableOf(s);
    RankTable fast, plain;
    for (int topN : {40, 41}) {
      RankInto(t, topN, fast);
      PlainRank(t, topN, plain);
      ASSERT_EQ(SlotsOf(fast, RankLimit), SlotsOf(plain, RankLimit)) << round << " " << topN;
    }
  }
}

}  // namespace

namespace {

// Leaving texts out ranks the table as if they had never been counted:
// whatever their counts, their place among ties and the empty text.
TEST(RankExcluding, IsTheRankingOfTheTableWithoutThem) {
  std::mt19937 rng(20);
  for (int round = 0; round < 400; ++round) {
    Slots entries;
    const int n = 1 + static_cast<int>(rng() % 30);
    for (int i = 0; i < n; ++i) {
      const bool empty = rng() % 12 == 0;
      entries.emplace_back(empty ? "" : "Name " + std::to_string(i),
                           1 + static_cast<int>(rng() % 6));
    }
    // Names are distinct in a tally: one empty text at most.
    Slots distinct;
    for (const auto& e : entries)
      if (std::none_of(distinct.begin(), distinct.end(),
                       [&](const auto& d) { return d.first == e.first; }))
        distinct.push_back(e);
    std::vector<std::string> excluded;
    Slots kept;
    for (const auto& e : distinct) {
      if (rng() % 3 == 0) {
        // As a sysop may type it: other letter case, blanks around it.
        excluded.push_back("  " + UpperCase(e.first) + " ");
      } else {
        kept.push_back(e);
      }
    }
    if (rng() % 4 == 0) excluded.push_back("Nobody Here");
    const int topN = 1 + static_cast<int>(rng() % 12);
    RankTable withExclusions, ofTheRest;
    RankInto(TableOf(distinct), topN, withExclusions, excluded);
    RankInto(TableOf(kept), topN, ofTheRest);
    ASSERT_EQ(withExclusions.names, ofTheRest.names) << "round " << round;
    ASSERT_EQ(withExclusions.counts, ofTheRest.counts) << "round " << round;
  }
}

}  // namespace
