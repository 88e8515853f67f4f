#include <gtest/gtest.h>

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
    ResetControlSettings();
    for (TallyTable* t : {&ToTally, &FromTally, &SubjectTally}) ASSERT_TRUE(ReserveTallyTable(*t));
  }
  void TearDown() override { ResetControlSettings(); }

  static MsgHdrRec Header(const std::string& to, const std::string& from,
                          const std::string& subject) {
    MsgHdrRec h;
    h.whoTo = to;
    h.whoFrom = from;
    h.subject = subject;
    return h;
  }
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
      {"entries stay in first-met order",
       {"b", "a", "B", "c", "A", "a"},
       {{"b", 2}, {"a", 3}, {"c", 1}}},
  };
  for (const KeyCase& c : cases) {
    ClearTallyTable(FromTally);
    for (const std::string& k : c.keys) TallyKey(FromTally, k);
    EXPECT_EQ(EntriesOf(FromTally), c.expected) << c.what;
  }
}

TEST_F(TallyTest, HeaderFieldOfTheChosenKindGoesToItsTableOnly) {
  struct {
    const char* kind;
    TallyTable* table;
    const char* key;
  } cases[] = {
      {"TO", &ToTally, "Receiver"},
      {"from", &FromTally, "Writer"},
      {"Subject", &SubjectTally, "A subject that is longer than thirty-five characters"},
  };
  for (const auto& c : cases) {
    for (TallyTable* t : {&ToTally, &FromTally, &SubjectTally}) ClearTallyTable(*t);
    ControlSettings.KindText = c.kind;
    ASSERT_EQ(ChosenTally(), c.table) << c.kind;
    TallyHeader(
        Header("Receiver", "Writer", "A subject that is longer than thirty-five characters"));
    for (TallyTable* t : {&ToTally, &FromTally, &SubjectTally}) {
      if (t == c.table)
        EXPECT_EQ(EntriesOf(*t), (TallyEntries{{std::string(c.key).substr(0, 35), 1}})) << c.kind;
      else
        EXPECT_EQ(t->NextIndex, 1) << c.kind;
    }
  }
}

TEST_F(TallyTest, UnknownKindCountsNothing) {
  ControlSettings.KindText = "WHO";
  EXPECT_EQ(ChosenTally(), nullptr);
  TallyHeader(Header("a", "b", "c"));
  for (TallyTable* t : {&ToTally, &FromTally, &SubjectTally}) EXPECT_EQ(t->NextIndex, 1);
}

TEST_F(TallyTest, TableGrowsPastTheReservedEntriesAndKeepsCounting) {
  const int distinct = TallyCapacity + 500;
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < distinct; ++i)
      TallyKey(FromTally, (round == 0 ? "Name " : "NAME ") + std::to_string(i));
  ASSERT_EQ(FromTally.NextIndex, distinct + 1);
  for (int i : {1, TallyCapacity, TallyCapacity + 1, distinct}) {
    EXPECT_EQ(FromTally.Names[static_cast<std::size_t>(i)], "Name " + std::to_string(i - 1));
    EXPECT_EQ(FromTally.Counts[static_cast<std::size_t>(i)], 2);
  }
}

TEST_F(TallyTest, ClearingEmptiesTheTableAndItsLookups) {
  TallyKey(ToTally, "Joe");
  TallyKey(ToTally, "Ann");
  ClearTallyTable(ToTally);
  EXPECT_EQ(ToTally.NextIndex, 1);
  TallyKey(ToTally, "ann");
  EXPECT_EQ(EntriesOf(ToTally), (TallyEntries{{"ann", 1}}));
}

}  // namespace
