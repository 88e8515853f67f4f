// The base checker that the fault, bad-input and concurrency tests lean on:
// a sound base passes, and each kind of damage is named.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/hudson/records.h"
#include "checker/base_checker.h"
#include "support/base_fixture.h"
#include "support/control_writer.h"
#include "support/temp_dir.h"

namespace {

// Puts the problem lines into one string, so that a comparison with "" prints every unexpected
// line when it fails.
std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// at() throws when the offset lies past the end, so a wrong offset fails the test and never
// lengthens the file. Patching the first byte of a 16-bit field changes its low byte only; the
// high byte keeps what was written before.
void PatchByte(const std::string& path, std::size_t at, unsigned char v) {
  std::vector<unsigned char> b = ReadFileBytes(path);
  b.at(at) = v;
  WriteFileBytes(path, b);
}

// Cuts the file or lengthens it. Bytes added at the end are zeros, so a grown record file gains
// all-zero records.
void Resize(const std::string& path, std::size_t size) {
  std::vector<unsigned char> b = ReadFileBytes(path);
  b.resize(size);
  WriteFileBytes(path, b);
}

struct Damage {
  const char* name;
  // Passed as CheckBase's first option, which asks for the counts in MsgInfo.Bbs to be compared
  // with the index; without it a wrong total goes unreported.
  bool countsAgree;
  // dir ends in a '/', so file names are appended to it directly.
  std::function<void(const std::string& dir)> apply;
  const char* problem;  // a part of the line that must be reported
};

// The offsets and slot numbers in the tests rest on this base: slots 0, 1 and 3 are live with
// messages 1, 2 and 4 in boards 1, 2 and 1, and slot 2 is deleted with -3. So totalMsgs is 3,
// highMsg is 4 and board 1 counts two messages. Adding or reordering a message shifts the patched
// offsets and the expected lines.
class BaseChecker : public ::testing::Test {
 protected:
  void SetUp() override {
    BaseFixture b(dir.Path());
    b.Add(1, 1, "All", "Joe", "Hello", "first text");
    b.Add(2, 2, "Anna", "Sysop", "Hi", std::string(300, 'x'));
    b.AddDeleted(1, -3);
    b.Add(1, 4, "All", "Anna", "Re: Hello", "third");
    b.Write();
    // Export lists hold slot numbers, not message numbers: 0 and 3 stand for messages 1 and 4.
    WriteExportList(dir.File("ECHOMAIL.BBS"), {0, 3});
    // Loops call SetUp again in the same directory, and one damage writes a NETMAIL.BBS that the
    // next round must not inherit. The result is ignored because the file need not be there.
    std::remove(dir.File("NETMAIL.BBS").c_str());
  }
  TempDir dir;
};

TEST_F(BaseChecker, SoundBasePassesEvenTheCounts) {
  EXPECT_EQ(Joined(CheckBase(dir.Path(), {true})), "");
}

TEST_F(BaseChecker, NamesEachDamage) {
  const std::string d = dir.Dir();
  // The sizes count from four slots: three header records leave slot 3 without one, and six
  // receiver records are two too many, since one extra is tolerated. Thirteen index bytes are four
  // 3-byte records and one byte over. In MsgInfo.Bbs, byte 2 starts highMsg, byte 4 totalMsgs and
  // byte 6 the count of board 1.
  const std::vector<Damage> cases = {
      {"missing file", false,
       [](const std::string& p) { std::remove((p + "MsgToIdx.Bbs").c_str()); },
       "MsgToIdx.Bbs: missing"},
      {"info cut to one byte", false, [](const std::string& p) { Resize(p + "MsgInfo.Bbs", 1); },
       "less than one record"},
      {"header file one record short", false,
       [](const std::string& p) { Resize(p + "MsgHdr.Bbs", 3 * MsgHdrSize); }, "has no header"},
      {"receiver index two records longer", false,
       [](const std::string& p) { Resize(p + "MsgToIdx.Bbs", 6 * MsgToIdxSize); },
       "slot files differ"},
      {"cut-off index record", false, [](const std::string& p) { Resize(p + "MsgIdx.Bbs", 13); },
       "bytes after its last whole record"},
      {"header of another number", false,
       [](const std::string& p) { PatchByte(p + "MsgHdr.Bbs", 0, 9); }, "header says message 9"},
      {"header of another board", false,
       [](const std::string& p) { PatchByte(p + "MsgHdr.Bbs", MsgHdrSize + 26, 7); },
       "header says message 2 in board 7"},
      {"number live twice", false,
       [](const std::string& p) {
         // Slot 3's number 4 becomes 1 in the index and in the header alike. Changed in only one
         // of them, the two would disagree and the case would test a header mismatch instead.
         PatchByte(p + "MsgIdx.Bbs", 3 * MsgIdxSize, 1);
         PatchByte(p + "MsgHdr.Bbs", 3 * MsgHdrSize, 1);
       },
       "message 1 is live in slots 0 and 3"},
      {"text past the end", false,
       [](const std::string& p) { PatchByte(p + "MsgHdr.Bbs", 3 * MsgHdrSize + 10, 9); },
       "lie past the end of MsgTxt.Bbs"},
      {"shared text block", false,
       [](const std::string& p) { PatchByte(p + "MsgHdr.Bbs", 3 * MsgHdrSize + 8, 2); },
       "share text block 2"},
      {"export entry of a deleted slot", false,
       [](const std::string& p) {
         // Entries are counted from 0, so the deleted slot 2 is entry 1, after a good entry for
         // slot 0.
         WriteExportList(p + "ECHOMAIL.BBS", {0, 2});
       },
       "ECHOMAIL.BBS entry 1: slot 2 holds no stored message"},
      {"export entry past the slots", false,
       [](const std::string& p) { WriteExportList(p + "NETMAIL.BBS", {40}); },
       "NETMAIL.BBS entry 0: slot 40"},
      {"export entry twice", false,
       [](const std::string& p) {
         // Slot 3 stands first and last, so the repeat has to be found with another entry in
         // between.
         WriteExportList(p + "ECHOMAIL.BBS", {3, 0, 3});
       },
       "slot 3 listed twice"},
      {"cut-off export entry", false, [](const std::string& p) { Resize(p + "ECHOMAIL.BBS", 3); },
       "cut-off entry"},
      {"total not counting a message", true,
       [](const std::string& p) { PatchByte(p + "MsgInfo.Bbs", 4, 2); },
       "totalMsgs 2, live slots 3"},
      {"highMsg behind the index", true,
       [](const std::string& p) { PatchByte(p + "MsgInfo.Bbs", 2, 3); }, "highMsg 3"},
      {"board count off", true, [](const std::string& p) { PatchByte(p + "MsgInfo.Bbs", 6, 5); },
       "activeMsgs of board 1 5"},
      {"receiver index name", true,
       [](const std::string& p) { PatchByte(p + "MsgToIdx.Bbs", 1, 'a'); },
       "MsgToIdx.Bbs names 'all'"},
  };
  for (const Damage& c : cases) {
    SetUp();  // the sound base again
    c.apply(d);
    std::string problems = Joined(CheckBase(dir.Path(), {c.countsAgree, false}));
    // Only a part of the text has to match, because one damage may bring further lines with it.
    EXPECT_NE(problems.find(c.problem), std::string::npos)
        << c.name << ": wanted \"" << c.problem << "\" in\n"
        << problems;
  }
}

// A store cut off by a crash leaves its header and receiver record one past
// the index; readers never reach them and the next store writes over them.
TEST_F(BaseChecker, RecordsOnePastTheIndexAreNoDamage) {
  for (const char* name : {"MsgHdr.Bbs", "MsgToIdx.Bbs"}) {
    SetUp();
    const int size = std::string(name) == "MsgHdr.Bbs" ? MsgHdrSize : MsgToIdxSize;
    // Four slots are in the index, so five records are one past it. Six would be damage, as in
    // NamesEachDamage.
    Resize(dir.File(name), static_cast<std::size_t>(5 * size));
    EXPECT_EQ(Joined(CheckBase(dir.Path(), {true})), "") << name;
  }
  // The loop's last round left MsgToIdx.Bbs with its fifth record and SetUp has not run since, so
  // now both files are one record longer. This depends on "MsgToIdx.Bbs" being last in the loop.
  Resize(dir.File("MsgHdr.Bbs"), 5 * MsgHdrSize);
  EXPECT_EQ(Joined(CheckBase(dir.Path(), {true})), "") << "both";
}

TEST_F(BaseChecker, EchomailWaitingButNotListedIsNamedWhenListsMustBeComplete) {
  const std::size_t attr = 3 * MsgHdrSize + 24;  // slot 3's msgAttr
  PatchByte(dir.File("MsgHdr.Bbs"), attr, AttrEchoPending | AttrLocal);
  EXPECT_EQ(Joined(CheckBase(dir.Path(), {true, true})), "") << "slot 3 is listed";
  // Slot 3 drops out of the list while still marked as pending. Only the second option makes that
  // a problem.
  WriteExportList(dir.File("ECHOMAIL.BBS"), {0});
  EXPECT_EQ(Joined(CheckBase(dir.Path(), {true, false})), "") << "a list a tosser took in";
  EXPECT_EQ(Joined(CheckBase(dir.Path(), {true, true})),
            "slot 3: message 4 waits for export but ECHOMAIL.BBS does not list it\n");
  // The list still lacks slot 3, but with the netmail bit set the message is no longer expected in
  // ECHOMAIL.BBS.
  PatchByte(dir.File("MsgHdr.Bbs"), attr, AttrNetmail | AttrEchoPending);
  EXPECT_EQ(Joined(CheckBase(dir.Path(), {true, true})), "") << "netmail goes on the other list";
}

// A deleted message keeps its number negated, which the counts check
// reads as the highest number given out; -32768 negates no number.
TEST_F(BaseChecker, ADeletedEntryCountsAsItsNumberOnlyWhenItNegatesOne) {
  // The highest live number is 4, so a deleted entry shows only when its negated number is above
  // that: -9 gives 9 and is reported, while -1 gives 1 and changes nothing.
  const struct {
    unsigned char low, high;  // slot 2's msgNum, little-endian
    const char* problems;
  } cases[] = {
      {0x00, 0x80, ""},                                                             // -32768
      {0x01, 0x80, "MsgInfo.Bbs: highMsg 4, highest number in the index 32767\n"},  // -32767
      {0xF7, 0xFF, "MsgInfo.Bbs: highMsg 4, highest number in the index 9\n"},      // -9
      {0xFF, 0xFF, ""},                                                             // -1
  };
  for (const auto& c : cases) {
    SetUp();
    // Only the index entry is patched. Slot 2's header is left as it was, and no mismatch between
    // the two is expected for a deleted slot.
    PatchByte(dir.File("MsgIdx.Bbs"), 2 * MsgIdxSize, c.low);
    PatchByte(dir.File("MsgIdx.Bbs"), 2 * MsgIdxSize + 1, c.high);
    // The cast restores the sign for the label: 0xF7 and 0xFF combine to 65527 as an int, which is
    // -9 in 16 bits.
    EXPECT_EQ(Joined(CheckBase(dir.Path(), {true})), c.problems)
        << "msgNum " << static_cast<int>(static_cast<std::int16_t>(c.low | (c.high << 8)));
  }
}

// A mistyped directory, or one without a base, is one line, not five
// "missing" lines that read like a broken base.
TEST(BaseCheckerDirectory, NoBaseThereIsOneLine) {
  TempDir dir;
  // Serves two cases: a path that is not a directory, and a stray file that does not make its
  // directory a message base.
  WriteFileBytes(dir.File("notes.txt"), {'x'});
  const struct {
    std::string path;
    const char* problem;
  } cases[] = {
      {dir.File("nowhere"), "cannot be opened as a directory (no such file or directory)"},
      {dir.File("notes.txt"), "cannot be opened as a directory (not a directory)"},
      {dir.Path(),
       "holds no message base (none of MsgInfo.Bbs, MsgIdx.Bbs, MsgHdr.Bbs, MsgToIdx.Bbs, "
       "MsgTxt.Bbs in any letter case)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Joined(CheckBase(c.path, {true, true})), std::string(c.problem) + "\n") << c.path;
  }
  // One base file is a base with four missing.
  WriteFileBytes(dir.File("msgidx.bbs"), {});
  // The lower-case name counts as MsgIdx.Bbs, and its being empty adds no fifth line.
  EXPECT_EQ(CheckBase(dir.Path()).size(), 4u);
}

TEST_F(BaseChecker, ForeignCountsPassWithoutTheFlag) {
  PatchByte(dir.File("MsgInfo.Bbs"), 4, 200);
  EXPECT_EQ(Joined(CheckBase(dir.Path())), "");
  EXPECT_NE(Joined(CheckBase(dir.Path(), {true})), "");
}

}  // namespace

// The checker judges the file the program reads: of two spellings the
// exact one, whatever the other holds.
TEST_F(BaseChecker, JudgesTheSpellingTheProgramReads) {
  for (const char* other : {"MSGHDR.BBS", "msghdr.bbs"}) {
    SetUp();
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before CheckBase reads the directory.
    std::ofstream(dir.File(other), std::ios::binary) << "not a header";
    // The report names the spellings in byte order, where capitals come before small letters:
    // "MSGHDR.BBS" sorts before "MsgHdr.Bbs" and "msghdr.bbs" after it.
    const std::string first = std::string(other) < "MsgHdr.Bbs" ? other : "MsgHdr.Bbs";
    const std::string second = first == other ? "MsgHdr.Bbs" : other;
    EXPECT_EQ(Joined(CheckBase(dir.Path(), {true})),
              "MsgHdr.Bbs: exists as both " + first + " and " + second + "\n")
        << other;
    // The next round needs this spelling gone, or the directory would hold three of them.
    std::remove(dir.File(other).c_str());
  }
}
