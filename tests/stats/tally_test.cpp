#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "control/control.h"
#include "stats/tally.h"
#include "support/test_values.h"

namespace {

class TallyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (TallyTable* t : {&toTally, &fromTally, &subjectTally}) ASSERT_TRUE(ReserveTallyTable(*t));
  }

  static MsgHdrRec Header(const std::string& to, const std::string& from,
                          const std::string& subject) {
    MsgHdrRec h;
    h.whoTo = to;
    h.whoFrom = from;
    h.subject = subject;
    return h;
  }

  TallyTable toTally, fromTally, subjectTally;
};

struct KeyCase {
  const char* what;
  std::vector<std::string> keys;
  TallyEntries expected;
};

TEST_F(TallyTest, KeysAreCutStrippedAndMatchedOnLowerCase) {
  const std::string s35 = "abcdefghijklmnopqrstuvwxyz012345678";  // 35 characters
  const std::vector<KeyCase> cases = {
      {"first key makes entry 1", {"Joe"}, {{"Joe", 1}}},
      {"letter case of A-Z joins, first spelling kept",
       {"JOHN smith", "john SMITH", "John Smith"},
       {{"JOHN smith", 3}}},
      {"spaces around a name are dropped", {" Joe ", "Joe", "   Joe"}, {{"Joe", 3}}},
      {"inner spaces stay and count",
       {"Joe  Bloggs", "Joe Bloggs"},
       {{"Joe  Bloggs", 1}, {"Joe Bloggs", 1}}},
      {"empty keys share one entry", {"", "   ", "x", ""}, {{"", 3}, {"x", 1}}},
      {"only the first 35 characters count", {s35 + "AAAA", s35 + "bbb"}, {{s35, 2}}},
      {"the cut comes before the leading spaces go",
       {"     " + s35.substr(0, 30) + "XYZZY"},
       {{s35.substr(0, 30), 1}}},
      {"a space at character 35 is dropped after the cut",
       {std::string(34, 'q') + " tail"},
       {{std::string(34, 'q'), 1}}},
      {"tabs are not spaces", {"\tJoe", "Joe\t", "Joe"}, {{"\tJoe", 1}, {"Joe\t", 1}, {"Joe", 1}}},
      {"accented letters keep their case",
       {"\x81"
        "ber",
        "\x9A"
        "ber"},
       {{"\x81"
         "ber",
         1},
        {"\x9A"
         "ber",
         1}}},
      {"bytes apart only in the 0x20 bit join only when they are letters",
       {"@bc", "`bc", "[x]", "{x}", "a b", std::string("a\0b", 3), "1", "\x11", "\xC1x", "\xE1x",
        "`BC", "{X}"},
       {{"@bc", 1},
        {"`bc", 2},
        {"[x]", 1},
        {"{x}", 2},
        {"a b", 1},
        {std::string("a\0b", 3), 1},
        {"1", 1},
        {"\x11", 1},
        {"\xC1x", 1},
        {"\xE1x", 1}}},
      {"entries stay in first-met order",
       {"b", "a", "B", "c", "A", "a"},
       {{"b", 2}, {"a", 3}, {"c", 1}}},
  };
  for (const KeyCase& c : cases) {
    ClearTallyTable(fromTally);
    for (const std::string& k : c.keys) TallyKey(fromTally, k);
    EXPECT_EQ(EntriesOf(fromTally), c.expected) << c.what;
  }
}

// A header field as the scan hands it over: its length byte, then the
// bytes of its capacity and whatever follows in the header.
std::vector<unsigned char> Field(std::uint8_t length, const std::string& bytes) {
  std::vector<unsigned char> f(1 + 80, 'z');
  f[0] = length;
  std::copy(bytes.begin(), bytes.end(), f.begin() + 1);
  return f;
}

TEST_F(TallyTest, FieldsAreCutToLengthAndCapacityAndKeepTheSpellingMetFirst) {
  const std::string s40 = "Re: a subject line of forty characters!!";
  struct Met {
    std::vector<unsigned char> field;
    int capacity;
    std::uint32_t place, slot;
  };
  struct {
    const char* what;
    std::vector<Met> met;
    TallyEntries expected;
    std::vector<std::uint64_t> order;  // place and slot met first, of each entry
  } cases[] = {
      {"the length byte decides, not what follows",
       {{Field(3, "Joe Bloggs"), 35, 0, 1}},
       {{"Joe", 1}},
       {1}},
      {"a length above the capacity reads as the capacity",
       {{Field(200, "abcdef"), 4, 0, 1}},
       {{"abcd", 1}},
       {1}},
      {"a subject is cut to 35, then its blanks go",
       {{Field(40, s40), 72, 0, 1}, {Field(6, "  x   "), 72, 0, 2}},
       {{s40.substr(0, 35), 1}, {"x", 1}},
       {1, 2}},
      {"a place met earlier takes over spelling and place",
       {{Field(3, "ann"), 35, 7, 1}, {Field(3, "ANN"), 35, 3, 2}, {Field(4, " Ann"), 35, 5, 3}},
       {{"ANN", 3}},
       {3ull << 32 | 2}},
      {"the same place or a later one leaves the first spelling",
       {{Field(3, "Bob"), 35, 2, 4}, {Field(3, "BOB"), 35, 9, 5}, {Field(3, "boB"), 35, 2, 6}},
       {{"Bob", 3}},
       {2ull << 32 | 4}},
  };
  for (const auto& c : cases) {
    ClearTallyTable(subjectTally);
    for (const Met& m : c.met) {
      const TallyFieldAt at = CountedKeyAt(m.field.data(), m.capacity, m.place, m.slot);
      TallyFields(subjectTally, &at, 1, m.field.size() - 1);
    }
    EXPECT_EQ(EntriesOf(subjectTally), c.expected) << c.what;
    std::vector<std::uint64_t> order;
    for (int i = 1; i < subjectTally.nextIndex; ++i) {
      // The place above the order in the area, as one number.
      const TallyTable::Order o = subjectTally.OrderOf(static_cast<std::size_t>(i));
      order.push_back(static_cast<std::uint64_t>(o >> 64) << 32 |
                      static_cast<std::uint64_t>(o & 0xFFFFFFFFFFFFFFFFu));
    }
    EXPECT_EQ(order, c.order) << c.what;
  }
}

// Keys that end where their buffer ends (a JAM subfield's bytes) are
// counted as keys with the read-ahead of a record are: the same texts, cut,
// trimmed and folded alike, and nothing past a key is read.
TEST_F(TallyTest, KeysWithoutReadAheadCountAsKeysInRecordsDo) {
  const std::vector<std::string> texts = {
      "Ann", "  ann  ", "ANN", "", std::string(40, 'x'), " Bob", "bob", std::string(35, 'y') + "z"};
  std::vector<std::vector<unsigned char>> exact;   // each key alone in a buffer of its size
  std::vector<std::vector<unsigned char>> padded;  // each with 40 bytes of zeros after it
  std::vector<KeyAt> tight, roomy;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    exact.emplace_back(texts[i].begin(), texts[i].end());
    padded.emplace_back(texts[i].begin(), texts[i].end());
    padded.back().resize(texts[i].size() + KeyReadAhead, 0);
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto size = static_cast<std::uint32_t>(texts[i].size());
    tight.push_back(KeyAt{exact[i].data(), size, 0, i});
    roomy.push_back(KeyAt{padded[i].data(), size, 0, i});
  }
  ClearTallyTable(fromTally);
  TallyFields(fromTally, tight.data(), tight.size(), 0);
  ClearTallyTable(toTally);
  TallyFields(toTally, roomy.data(), roomy.size(), KeyReadAhead);
  EXPECT_EQ(EntriesOf(fromTally), EntriesOf(toTally));
  EXPECT_EQ(
      EntriesOf(fromTally),
      (TallyEntries{
          {"Ann", 3}, {"", 1}, {std::string(35, 'x'), 1}, {"Bob", 2}, {std::string(35, 'y'), 1}}));
}

TEST_F(TallyTest, HeaderFieldOfTheKindGoesToTheKindsTableOnly) {
  struct {
    StatKind kind;
    TallyTable* table;
    const char* key;
  } cases[] = {
      {StatKind::To, &toTally, "Receiver"},
      {StatKind::From, &fromTally, "Writer"},
      {StatKind::Subject, &subjectTally, "A subject that is longer than thirty-five characters"},
  };
  for (const auto& c : cases) {
    const std::string word(KindWord(c.kind));
    for (TallyTable* t : {&toTally, &fromTally, &subjectTally}) ClearTallyTable(*t);
    TallyHeader(
        *c.table, c.kind,
        Header("Receiver", "Writer", "A subject that is longer than thirty-five characters"));
    for (TallyTable* t : {&toTally, &fromTally, &subjectTally}) {
      if (t == c.table)
        EXPECT_EQ(EntriesOf(*t), (TallyEntries{{std::string(c.key).substr(0, 35), 1}})) << word;
      else
        EXPECT_EQ(t->nextIndex, 1) << word;
    }
  }
}

TEST_F(TallyTest, ReservingGivesAnEmptyTableWithTheReservedRoom) {
  for (TallyTable* t : {&toTally, &fromTally, &subjectTally}) {
    TallyKey(*t, "Joe");
    EXPECT_EQ(t->nextIndex, 2);
  }
  for (TallyTable* t : {&toTally, &fromTally, &subjectTally}) {
    ASSERT_TRUE(ReserveTallyTable(*t));
    EXPECT_EQ(t->nextIndex, 1);
    EXPECT_GT(t->entries.capacity(), static_cast<std::size_t>(TallyCapacity));
    TallyKey(*t, "joe");
    EXPECT_EQ(EntriesOf(*t), (TallyEntries{{"joe", 1}}));
  }
}

TEST_F(TallyTest, TableGrowsPastTheReservedEntriesAndKeepsCounting) {
  const int distinct = TallyCapacity + 500;
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < distinct; ++i)
      TallyKey(fromTally, (round == 0 ? "Name " : "NAME ") + std::to_string(i));
  ASSERT_EQ(fromTally.nextIndex, distinct + 1);
  for (int i : {1, TallyCapacity, TallyCapacity + 1, distinct}) {
    EXPECT_EQ(fromTally.entries[static_cast<std::size_t>(i)].name, "Name " + std::to_string(i - 1));
    EXPECT_EQ(fromTally.entries[static_cast<std::size_t>(i)].count, 2);
  }
}

TEST_F(TallyTest, ClearingEmptiesTheTableAndItsLookups) {
  TallyKey(toTally, "Joe");
  TallyKey(toTally, "Ann");
  ClearTallyTable(toTally);
  EXPECT_EQ(toTally.nextIndex, 1);
  TallyKey(toTally, "ann");
  EXPECT_EQ(EntriesOf(toTally), (TallyEntries{{"ann", 1}}));
}

// A large table lives in bulk memory, which the next table takes again: its
// lookup must start out empty there, whatever the one before left in it.
TEST(TallyBulkTest, ATableMadeWhereAnotherWasCountsFromNothing) {
  constexpr int Keys = 20000;  // a reserve large enough for bulk memory
  for (const char* prefix : {"first ", "second "}) {
    TallyTable t;
    ASSERT_TRUE(ReserveTallyTable(t));
    TallyReserve(t, Keys);
    for (int i = 0; i < Keys; ++i) TallyKey(t, prefix + std::to_string(i % 5000));
    ASSERT_EQ(t.nextIndex, 5001) << prefix;
    for (int i : {1, 2500, 5000}) {
      EXPECT_EQ(t.entries[static_cast<std::size_t>(i)].name, prefix + std::to_string(i - 1));
      EXPECT_EQ(t.entries[static_cast<std::size_t>(i)].count, 4);
    }
    EXPECT_EQ(TallyFind(t, "first 7"), std::string(prefix) == "first " ? 8 : 0);
    // Each entry has its one cell, and no cell is left over from before.
    EXPECT_EQ(std::count_if(t.cells.begin(), t.cells.end(), [](TallyCell c) { return c != 0; }),
              5000);
  }
}

}  // namespace
