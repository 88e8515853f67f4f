// The real program on the largest base the format allows: its report must
// list what a plain count of the generated slots gives, board by board in
// the order of the list, each board once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "gen/base_gen.h"
#include "support/base_fixture.h"
#include "support/control_writer.h"
#include "support/real_terminal.h"
#include "support/temp_dir.h"

namespace {

struct ReportEntry {
  std::string name;  // as ranked: in the case of its first occurrence, or lower case
  int count = 0;
  bool operator==(const ReportEntry&) const = default;
};

struct ReportFigures {
  std::vector<ReportEntry> entries;
  int scanned = -1;
  int selected = -1;
};

std::string Folded(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return s;
}

// A header field as the tally keeps it: cut to 35 characters first, then
// the blanks taken off the right and then the left.
std::string Kept(const std::string& field) {
  std::string s = field.substr(0, 35);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

const std::string& FieldOf(const MsgHdrRec& h, const std::string& kind) {
  return kind == "TO" ? h.whoTo : kind == "FROM" ? h.whoFrom : h.subject;
}

// What the report must say, counted straight from the generated slots and
// ranked the plain way: for each place one pass over all entries in the
// order they were first met, taking an entry whose count beats the place's
// and whose text no place holds (a place not yet filled holds the empty
// text).
ReportFigures Expected(const GeneratedBase& base, const std::string& kind, int topN,
                       const std::vector<int>& boards) {
  std::vector<std::string> texts;
  std::vector<std::string> folded;
  std::vector<int> counts;
  std::unordered_map<std::string, std::size_t> index;
  ReportFigures r;
  r.scanned = 0;
  for (auto b = boards.begin(); b != boards.end(); ++b) {
    const int board = *b;
    // A board listed again is not counted again.
    if (std::find(boards.begin(), b, board) != b) continue;
    for (const GenSlot& s : base.slots) {
      if (s.idx.board != board || s.idx.msgNum <= 0) continue;
      ++r.scanned;
      const std::string text = Kept(FieldOf(s.hdr, kind));
      auto [at, fresh] = index.emplace(Folded(text), texts.size());
      if (fresh) {
        texts.push_back(text);
        folded.push_back(Folded(text));
        counts.push_back(0);
      }
      ++counts[at->second];
    }
  }

  std::vector<std::string> placeText(static_cast<std::size_t>(topN) + 1);
  std::vector<int> placeCount(static_cast<std::size_t>(topN) + 1, 0);
  std::unordered_map<std::string, int> held{{"", topN}};  // folded text -> places holding it
  auto put = [&](int place, std::size_t entry) {
    --held[Folded(placeText[static_cast<std::size_t>(place)])];
    placeText[static_cast<std::size_t>(place)] = texts[entry];
    placeCount[static_cast<std::size_t>(place)] = counts[entry];
    ++held[folded[entry]];
  };
  if (!texts.empty()) put(1, 0);
  for (int place = 1; place <= topN; ++place)
    for (std::size_t j = 0; j < texts.size(); ++j)
      if (counts[j] > placeCount[static_cast<std::size_t>(place)] && held[folded[j]] == 0)
        put(place, j);

  r.selected = 0;
  for (int place = 1; place <= topN; ++place) {
    const int c = placeCount[static_cast<std::size_t>(place)];
    r.selected += c;
    if (c != 0) r.entries.push_back({Folded(placeText[static_cast<std::size_t>(place)]), c});
  }
  return r;
}

std::vector<std::string> Lines(const std::vector<unsigned char>& bytes) {
  std::vector<std::string> lines;
  std::string all(bytes.begin(), bytes.end());
  for (std::size_t at = 0; at < all.size();) {
    std::size_t end = all.find("\r\n", at);
    if (end == std::string::npos) end = all.size();
    lines.push_back(all.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// The entries and totals of a report file: entry lines stand between the
// empty line after the heading and the next rule.
ReportFigures Reported(const std::string& path) {
  ReportFigures r;
  const std::vector<std::string> lines = Lines(ReadFileBytes(path));
  if (lines.size() < 8) return r;
  const std::string& rule = lines[0];
  std::size_t i = 4;
  for (; i < lines.size() && lines[i] != rule; ++i) {
    const std::string& line = lines[i];
    const std::size_t colon = line.find(": ");
    const int position = std::atoi(line.substr(0, colon).c_str());
    EXPECT_EQ(position, static_cast<int>(r.entries.size()) + 1) << line;
    std::string name = line.substr(colon + 2, 35);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    r.entries.push_back({Folded(name), std::atoi(line.substr(colon + 2 + 35).c_str())});
  }
  if (i + 1 < lines.size()) {
    const std::string& totals = lines[i + 1];
    r.scanned = std::atoi(totals.substr(totals.find("Scanned:") + 8).c_str());
    r.selected = std::atoi(totals.substr(totals.find("Selected:") + 9).c_str());
  }
  return r;
}

std::vector<int> AllBoards() {
  std::vector<int> b;
  for (int i = 1; i <= 200; ++i) b.push_back(i);
  return b;
}

struct LargeCase {
  const char* label;
  const char* kind;
  int topN;
  std::vector<int> boards;
};

void PrintTo(const LargeCase& c, std::ostream* os) {
  *os << c.label;
}

// Every board of a full list; a short list out of order with a board twice
// (counted once, at its first place, and first-met order follows the list).
const LargeCase Cases[] = {
    {"WritersAllBoardsTop10", "FROM", 10, AllBoards()},
    {"SubjectsAllBoardsTop255", "SUBJECT", 255, AllBoards()},
    {"ReceiversFewBoardsTop40", "TO", 40, {150, 7, 88, 7, 1}},
    {"SubjectsOneBoardTop255", "SUBJECT", 255, {42}},
};

// The base is made once for all the cases: a run of the program on it is
// quick, making and writing it is most of the test's time.
struct LargeBaseFiles {
  TempDir dir;
  GeneratedBase base;
  std::string error;
};

const LargeBaseFiles& Large() {
  static const std::unique_ptr<LargeBaseFiles> files = [] {
    auto f = std::make_unique<LargeBaseFiles>();
    BaseGenOptions o;
    o.seed = 7;
    o.liveMessages = 32767;  // every message number in use
    o.deletedSlots = 3000;
    o.boards = 200;
    o.writers = 5000;
    o.receivers = 2000;
    o.subjects = 30000;
    o.textBytes = 20;
    o.emptySubjectPerMille = 2;
    f->base = GenerateBase(o, f->error);
    if (f->error.empty()) f->error = WriteBase(f->base, f->dir.File("base"));
    return f;
  }();
  return *files;
}

class LargeBase : public testing::TestWithParam<LargeCase> {};

TEST_P(LargeBase, ReportMatchesAPlainCountOfTheSlots) {
  const LargeCase& c = GetParam();
  const LargeBaseFiles& large = Large();
  ASSERT_EQ(large.error, "");
  const TempDir& dir = large.dir;
  ControlLines ctl;
  ctl.kind = c.kind;
  ctl.topN = std::to_string(c.topN);
  ctl.reportPath = dir.File(std::string(c.label) + ".TXT");
  ctl.basePath = dir.File("base");
  ctl.boards.clear();
  for (int b : c.boards) ctl.boards.push_back(std::to_string(b));
  if (c.boards.size() < 200) ctl.boards.push_back("0");
  const std::string ctlPath = dir.File(std::string(c.label) + ".CTL");
  WriteControlFile(ctlPath, ctl);

  DetachedRun run = RunDetached({ctlPath}, dir.Path());
  ASSERT_EQ(run.exitCode, 0) << run.err;

  const ReportFigures want = Expected(large.base, c.kind, c.topN, c.boards);
  const ReportFigures got = Reported(ctl.reportPath);
  EXPECT_EQ(got.scanned, want.scanned);
  EXPECT_EQ(got.selected, want.selected);
  ASSERT_EQ(got.entries.size(), want.entries.size());
  for (std::size_t i = 0; i < want.entries.size(); ++i)
    EXPECT_EQ(got.entries[i], want.entries[i])
        << "position " << i + 1 << ": " << got.entries[i].name;
}

INSTANTIATE_TEST_SUITE_P(Kinds, LargeBase, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<LargeCase>& test) {
                           return std::string(test.param.label);
                         });

// The base really is the large one the cases are meant for, with blanks and
// letter case to see through; otherwise the cases above prove little.
TEST(LargeBaseShape, HasTheSizeAndTheBlemishesTheCasesNeed) {
  const LargeBaseFiles& large = Large();
  ASSERT_EQ(large.error, "");
  int live = 0, padded = 0, capitals = 0, empty = 0;
  std::unordered_map<std::string, int> subjects;
  for (const GenSlot& s : large.base.slots) {
    if (s.idx.msgNum <= 0) continue;
    ++live;
    const std::string& from = s.hdr.whoFrom;
    if (from != Kept(from)) ++padded;
    if (from.find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos) ++capitals;
    if (Kept(s.hdr.subject).empty()) ++empty;
    ++subjects[Folded(Kept(s.hdr.subject))];
  }
  EXPECT_EQ(live, 32767);
  EXPECT_EQ(ReadIndexFile(large.dir.File("base")).size(), 32767u + 3000u);
  EXPECT_GT(padded, 100);
  EXPECT_GT(capitals, 100);
  EXPECT_GT(empty, 10);
  EXPECT_EQ(subjects.size(), 30000u + 1u);  // and the empty one
}

}  // namespace
