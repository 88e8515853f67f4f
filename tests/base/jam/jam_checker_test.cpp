// The JAM checker: a sound area passes in every shape writers leave, and
// each kind of damage is named.
#include "checker/jam_checker.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/jam/jam_records.h"
#include "support/jam_writer.h"
#include "support/temp_dir.h"

namespace {

// Puts all lines into one string, so that a failed comparison with "" prints every unexpected
// problem.
std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// Four messages as tossers and readers leave them: one moved to the end,
// one rewritten in place, one removed, one deleted.
JamAreaWriter Worn() {
  // Numbering starts at 40, so record 1 holds message 41.
  JamAreaWriter w(40);
  JamTestMessage m;
  for (const char* from : {"Ann", "Bob", "Cy", "Di"}) {
    m.from = from;
    w.Add(m);
  }
  m.from = "Ann again";
  w.MoveToEnd(0, m);
  // A shorter name than Bob, so the new header needs no more room than the one it overwrites; Di
  // below keeps its length.
  m.from = "B";
  w.RewriteInPlace(1, m);
  w.RemoveRecord(2);
  m.from = "Di";
  // The same m serves all the calls, so the deleted attribute is set just before the last one; set
  // earlier, it would mark other messages too.
  m.attribute |= JamAttrDeleted;
  w.RewriteInPlace(3, m);
  // Records 0 and 1 are the live ones; the removed and the deleted record do not count. A
  // different number here would give a note.
  w.fixed.activeMsgs = 2;
  return w;
}

TEST(JamChecker, PassesASoundAreaInEveryShapeWritersLeave) {
  TempDir dir;
  Worn().WriteTo(dir.File("area"), {.upperCase = true, .skip = {}});
  const JamCheckResult r = CheckJamArea(dir.File("area"));
  EXPECT_EQ(Joined(r.problems), "");
  EXPECT_EQ(Joined(r.notes), "");
  EXPECT_EQ(r.live, 2);
}

TEST(JamChecker, PassesANewAreaOfOnlyTheFixedHeader) {
  TempDir dir;
  // A missing .jdx is accepted here because no message headers follow the fixed one. The same gap
  // behind headers is a problem, as the damage cases below show.
  JamAreaWriter().WriteTo(dir.File("new"), {.skip = {"jdt", "jdx", "jlr"}});
  EXPECT_EQ(Joined(CheckJamArea(dir.File("new")).problems), "");
}

TEST(JamChecker, ReportsActiveMsgsThatDisagreeAsANoteOnly) {
  TempDir dir;
  JamAreaWriter w = Worn();
  w.fixed.activeMsgs = 4;
  w.WriteTo(dir.File("area"));
  const JamCheckResult r = CheckJamArea(dir.File("area"));
  EXPECT_EQ(Joined(r.problems), "");
  EXPECT_EQ(Joined(r.notes), "ActiveMsgs says 4, 2 live messages found\n");
}

// One way to spoil an area: apply edits the writer's bytes, or through the layout changes which
// files are written and how.
struct Damage {
  const char* name;
  std::function<void(JamAreaWriter&, JamAreaWriter::Layout&)> apply;
  const char* found;  // words of the one problem it must give
};

TEST(JamChecker, NamesEachKindOfDamage) {
  // Overwrites four bytes in place without checking the range, so at + 4 must not pass the end of
  // s.
  const auto put32 = [](std::string& s, std::size_t at, std::uint32_t v) {
    JamPut32(reinterpret_cast<unsigned char*>(s.data()) + at, v);
  };
  const Damage cases[] = {
      {"no .jhr", [](JamAreaWriter&, JamAreaWriter::Layout& l) { l.skip = {"jhr"}; },
       "no .jhr file"},
      {"no .jdx behind headers", [](JamAreaWriter&, JamAreaWriter::Layout& l) { l.skip = {"jdx"}; },
       "no .jdx file, though the .jhr holds headers"},
      {"a short .jhr", [](JamAreaWriter& w, JamAreaWriter::Layout&) { w.jhr.resize(1000); },
       "shorter than its fixed header"},
      {"no signature in the fixed header",
       [](JamAreaWriter& w, JamAreaWriter::Layout& l) {
         l.keepFixedBytes = true;
         // Encoding comes first, so that only the first signature byte is wrong; done after the
         // edit, it would put the right byte back. The layout flag asks WriteTo to keep these
         // bytes.
         EncodeJamFixedHeader(w.fixed, reinterpret_cast<unsigned char*>(w.jhr.data()));
         w.jhr[0] = 'X';
       },
       "the fixed header has no JAM signature"},
      {"an odd .jdx", [](JamAreaWriter& w, JamAreaWriter::Layout&) { w.jdx += "abc"; },
       "not a whole number of 8-byte records"},
      {"a header offset past the end",
       [](JamAreaWriter& w, JamAreaWriter::Layout&) { w.SetHdrOffset(1, 0x10000000u); },
       "record 1 (header at 268435456): not whole inside the .jhr"},
      {"a header offset in the fixed header",
       [](JamAreaWriter& w, JamAreaWriter::Layout&) { w.SetHdrOffset(0, 0); },
       "record 0 (header at 0): inside the fixed header"},
      {"a header without its signature",
       [](JamAreaWriter& w, JamAreaWriter::Layout&) { w.SetHdrOffset(1, w.HdrOffset(1) + 2); },
       "no JAM signature"},
      {"two records at one header",
       [](JamAreaWriter& w, JamAreaWriter::Layout&) { w.SetHdrOffset(3, w.HdrOffset(1)); },
       "another record points at the same header"},
      {"a SubfieldLen past the file",
       [](JamAreaWriter& w, JamAreaWriter::Layout&) { w.SetSubfieldLen(0, 0x00FFFFFFu); },
       "reaches past the end of the .jhr"},
      {"a subfield past its SubfieldLen",
       [&](JamAreaWriter& w, JamAreaWriter::Layout&) {
         // The first subfield starts right after the message header, and its length field follows
         // 4 bytes of ids. 5000 is far more than the header's SubfieldLen covers.
         put32(w.jhr, w.HdrOffset(1) + JamMsgHeaderSize + 4, 5000);
       },
       "subfield 2 at byte 0 holds 5000 bytes"},
      {"bytes left after the subfields",
       [](JamAreaWriter& w, JamAreaWriter::Layout&) {
         const std::uint32_t at = w.HdrOffset(1);
         // Reads the stated length back and makes it 3 larger. A subfield needs 8 bytes for its
         // own header, so the 3 cannot be taken for another one. Record 0 was moved to the end of
         // the .jhr, so the longer range of record 1 still ends inside the file.
         w.SetSubfieldLen(1, JamGet32(reinterpret_cast<const unsigned char*>(w.jhr.data()) + at +
                                      JamSubfieldLenOfs) +
                                 3);
       },
       "3 bytes after the last subfield"},
      {"a text past the .jdt",
       [&](JamAreaWriter& w, JamAreaWriter::Layout&) {
         put32(w.jhr, w.HdrOffset(1) + JamTxtLenOfs, 100000);
       },
       "reaches past the end of the .jdt"},
      {"a MessageNumber out of its place",
       [&](JamAreaWriter& w, JamAreaWriter::Layout&) {
         // Record 1 should be number 41. The words looked for name only the record, so this case
         // does not fix how the rest of the problem is worded.
         put32(w.jhr, w.HdrOffset(1) + JamMessageNumberOfs, 7);
       },
       "record 1 (header at"},
  };
  for (const Damage& d : cases) {
    TempDir dir;
    // A fresh area for each case, so that damage does not add up from one to the next.
    JamAreaWriter w = Worn();
    JamAreaWriter::Layout layout;
    d.apply(w, layout);
    w.WriteTo(dir.File("area"), layout);
    const JamCheckResult r = CheckJamArea(dir.File("area"));
    // Exactly one problem: a single fault must not set off further reports. The assertion also
    // guards the access to problems[0] below.
    ASSERT_EQ(r.problems.size(), 1u) << d.name << ":\n" << Joined(r.problems);
    EXPECT_NE(r.problems[0].find(d.found), std::string::npos) << d.name << ": " << r.problems[0];
  }
}

TEST(JamChecker, NamesAFileInTwoSpellingsAndPrefersTheLowerCase) {
  TempDir dir;
  Worn().WriteTo(dir.File("area"), {.upperCase = true, .skip = {}});
  // Stands beside area.JDT, and neither is the lower-case spelling, so the choice is ambiguous.
  // This needs a file system that tells case apart; elsewhere the stream would overwrite area.JDT.
  std::ofstream(dir.File("area.Jdt")) << "x";
  const JamCheckResult r = CheckJamArea(dir.File("area"));
  ASSERT_EQ(r.problems.size(), 1u) << Joined(r.problems);
  EXPECT_NE(r.problems[0].find("exists as both"), std::string::npos) << r.problems[0];
  // With the lower-case spelling there, that one is the area's.
  std::ofstream(dir.File("area.jdt"), std::ios::binary) << Worn().jdt;
  // Both other spellings are still on disk here. The text fits the headers because Worn builds the
  // same area at each call.
  EXPECT_EQ(Joined(CheckJamArea(dir.File("area")).problems), "");
}

}  // namespace
