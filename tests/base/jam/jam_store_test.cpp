// Posting into a JAM area: the message as readers of the format find it,
// field by field; its numbers; the lists the tossers read; the refusals
// that leave the area as it was; and the take-back of a store cut off by a
// failing write or sync.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/jam/jam_export.h"
#include "base/jam/jam_records.h"
#include "base/jam/jam_store.h"
#include "base/msg_text.h"
#include "platform/env.h"
#include "platform/run_end.h"
#include "support/base_fixture.h"
#include "support/fault_run.h"
#include "support/jam_post_area.h"
#include "support/jam_writer.h"
#include "support/memory_files.h"
#include "support/run_harness.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace {

// Appears in the MSGID as eight upper-case hex digits, 5F3A1B00, the form the expected texts below
// are written in.
constexpr std::uint32_t Serial = 0x5F3A1B00;

// The message as the post composes it: kludges first, the report's
// lines, the tear and origin lines, each ended by CR.
JamMessage Composed(std::uint32_t serial = Serial, const std::string& whoTo = "All") {
  OutgoingMessage o;
  o.whoTo = whoTo;
  o.whoFrom = "Sysop";
  o.subject = "Top 10 writers";
  MessageText t = NewMessageText("");
  // The escape ends at the P because that is no hex digit. A kludge beginning with a letter from A
  // to F would be swallowed into the escape and would need a split literal.
  AppendMessageText(t, "\x01PID: MBTALLY v2.7\r");
  // The PID comes before the MSGID in the text, yet the stored subfields are expected with the
  // MSGID first: their order is set by the store, not by the message.
  AddMsgIdLine(ParseNetAddress("2:280/5555"), serial, t);
  AppendMessageText(t, "Line one\rLine two\r");
  AppendMessageText(t, "\r\r");
  AddTearLine(t, "MBTALLY v2.7");
  AppendMessageText(t, " * Origin: Message posted with MBTALLY v2.7 (2:280/5555)\r");
  return JamMessageOf(o, t);
}

// What must be left of the text once both kludge lines are taken out. The blank lines, the tear
// line and the origin line stay, each still ended by CR.
const std::string ComposedBody =
    "Line one\rLine two\r\r\r--- MBTALLY v2.7\r * Origin: Message posted with MBTALLY v2.7 "
    "(2:280/5555)\r";

std::string FileText(const std::string& path) {
  const std::vector<unsigned char> b = ReadFileBytes(path);
  return std::string(b.begin(), b.end());
}

void WriteText(const std::string& path, const std::string& text) {
  WriteFileBytes(path, std::vector<unsigned char>(text.begin(), text.end()));
}

// Gives each test a temporary directory and a clock held at one moment, so that the dates in the
// stored headers can be compared with fixed numbers.
class JamStore : public ::testing::Test {
 protected:
  void SetUp() override {
    StartInProcessRun();
    // 2026-12-31 23:59:58 as if UTC: 1798761598 seconds since 1970.
    TestClock().Set({2026, 12, 31}, {23, 59, 58, 0});
  }

  // The path ends with a slash, which is why names are simply appended to it.
  std::string Dir() const { return tmp.Dir(); }
  JamAreaShape Shape() const {
    JamAreaShape s;
    s.dir = Dir();
    return s;
  }
  // An empty echoToss means that no echo toss log is kept, so echomail.jam is then the only list
  // written.
  JamExportLists Lists(const std::string& echoToss = "") const {
    return {Dir(), echoToss, "FIDO.STATS"};
  }

  // One post, start to end, as the run makes it.
  JamStoreResult Post(const std::string& area, const JamMessage& m, const JamExportLists& lists,
                      std::string* why = nullptr) {
    JamPostTarget a;
    if (a.Open(area) != DosOk) {
      // The test is already marked as failed at this point; the value returned only completes the
      // function.
      ADD_FAILURE() << "cannot open " << area;
      return JamStoreResult::Damaged;
    }
    // The lock is taken between opening and storing, and checked, so that no test stores into an
    // area it does not hold.
    EXPECT_EQ(a.TakeLock(), LockOutcome::Held);
    const JamStoreResult r = a.Store(m, lists, why);
    // Set only by a successful store. After a refused post it still holds the result of an earlier
    // one.
    if (r == JamStoreResult::Stored) stored = a.Stored();
    EXPECT_EQ(a.Close(), DosOk);
    return r;
  }

  TempDir tmp;
  std::optional<JamStored> stored;
};

TEST_F(JamStore, HeaderAndSubfieldsReadBackFieldByField) {
  const std::string area = MakeJamArea(Shape());
  // Taken before the post, to show afterwards which bytes of the fixed header changed.
  const std::vector<unsigned char> fixedBefore = ReadFileBytes(area + ".jhr");
  ASSERT_EQ(Post(area, Composed(), Lists()), JamStoreResult::Stored);

  const JamReadArea read = ReadJamArea(area, false);
  // The text behind << is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(read.problems.empty()) << read.problems.front();
  ASSERT_EQ(read.messages.size(), 1u);
  const JamReadMessage& m = read.messages[0];
  // The index record carries the CRC of the receiver's name, by which a reader can pick out mail
  // for one person without opening the header.
  EXPECT_EQ(m.index.toCrc, 0xC4E78E22u);  // "All"
  // The area was empty, so the first header lies directly behind the 1024 bytes of the fixed
  // header.
  EXPECT_EQ(m.index.hdrOffset, 1024u);
  const JamMsgHeader& h = m.header;
  EXPECT_EQ(h.signature, JamSignature);
  EXPECT_EQ(h.revision, 1);
  EXPECT_EQ(h.reservedWord, 0);
  EXPECT_EQ(h.timesRead, 0u);
  EXPECT_EQ(h.msgIdCrc, JamCrc("2:280/5555 5F3A1B00"));
  // The literal stands beside the computed value so that an error in JamCrc itself cannot hide in
  // both sides of the comparison.
  EXPECT_EQ(h.msgIdCrc, 0x07116A8Fu);
  // The CRC of an empty text: the message answers no other. The password CRC below has the same
  // value for want of a password.
  EXPECT_EQ(h.replyCrc, 0xFFFFFFFFu);
  EXPECT_EQ(h.replyTo, 0u);
  EXPECT_EQ(h.reply1st, 0u);
  EXPECT_EQ(h.replyNext, 0u);
  EXPECT_EQ(h.dateWritten, 1798761598u);
  EXPECT_EQ(h.dateReceived, 0u);
  EXPECT_EQ(h.dateProcessed, 1798761598u);
  EXPECT_EQ(h.messageNumber, 1u);
  EXPECT_EQ(h.attribute, 0x01000001u);
  EXPECT_EQ(h.attribute2, 0u);
  EXPECT_EQ(h.txtOffset, 0u);
  EXPECT_EQ(h.txtLen, ComposedBody.size());
  EXPECT_EQ(h.passwordCrc, 0xFFFFFFFFu);
  EXPECT_EQ(h.cost, 0u);

  const std::vector<std::pair<std::uint16_t, std::string>> subfields = {
      {JamOAddress, "2:280/5555"},    {JamSenderName, "Sysop"},          {JamReceiverName, "All"},
      {JamSubject, "Top 10 writers"}, {JamMsgId, "2:280/5555 5F3A1B00"}, {JamPid, "MBTALLY v2.7"}};
  EXPECT_EQ(m.subfields, subfields);
  std::size_t subfieldBytes = 0;
  // Each subfield takes a head of 8 bytes and its text: here 6 * 8 + 63 = 111.
  for (const auto& f : subfields) subfieldBytes += 8 + f.second.size();
  EXPECT_EQ(h.subfieldLen, subfieldBytes);
  // The text without a kludge line, CR line ends, no terminator.
  EXPECT_EQ(m.text, ComposedBody);
  EXPECT_EQ(FileText(area + ".jdt"), ComposedBody);

  // The fixed header counts the message; every other byte is kept.
  EXPECT_EQ(read.fixed.activeMsgs, 1u);
  EXPECT_EQ(read.fixed.modCounter, 41u);
  std::vector<unsigned char> fixedAfter = ReadFileBytes(area + ".jhr");
  fixedAfter.resize(1024);
  std::vector<unsigned char> expected(fixedBefore.begin(), fixedBefore.begin() + 1024);
  // The change counter at byte 8 and the message count at byte 12 are the two fields a post may
  // touch. Comparing all 1024 bytes with this patched copy shows that the password, the base
  // number and the reserved bytes are kept.
  JamPut32(expected.data() + 8, 41);
  JamPut32(expected.data() + 12, 1);
  EXPECT_EQ(fixedAfter, expected);
  EXPECT_TRUE(PathExists(area + ".jlr"));
}

TEST_F(JamStore, TheCrcOfTheFormatAgainstKnownValues) {
  struct Case {
    const char* text;
    std::uint32_t crc;
  };
  // CRC-32 of the lower-cased text without the final inversion.
  for (const Case c :
       {Case{"all", 0xC4E78E22}, Case{"All", 0xC4E78E22}, Case{"ALL", 0xC4E78E22},
        Case{"sysop", 0x754FADB6}, Case{"SysOp", 0x754FADB6}, Case{"", 0xFFFFFFFF}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(JamCrc(c.text), c.crc);
  }
  const std::string area = MakeJamArea(Shape());
  ASSERT_EQ(Post(area, Composed(Serial, "SysOp"), Lists()), JamStoreResult::Stored);
  // The index must hold the CRC of the lower-cased name even though the name was given in mixed
  // case, or readers looking for "sysop" would miss the message.
  EXPECT_EQ(ReadJamArea(area, false).messages.at(0).index.toCrc, 0x754FADB6u);
}

TEST_F(JamStore, LongTextsAreCutToWhatTheSubfieldsHold) {
  const std::string area = MakeJamArea(Shape());
  JamMessage m = Composed();
  m.whoFrom = std::string(150, 'f');
  m.whoTo = std::string(101, 't');
  m.subject = std::string(300, 's');
  // 11 characters of address and blank and then 120 digits, 131 in all. The cut to 100 leaves 89
  // of the digits. The receiver above is one character over the same limit.
  m.msgId = "2:280/5555 " + std::string(120, '9');
  m.pid = std::string(60, 'p');
  ASSERT_EQ(Post(area, m, Lists()), JamStoreResult::Stored);
  const JamReadMessage r = ReadJamArea(area, false).messages.at(0);
  // The subfield at index 0 is the origin address, which is not lengthened here; the cut texts
  // follow from index 1.
  ASSERT_EQ(r.subfields.size(), 6u);
  EXPECT_EQ(r.subfields[1].second, std::string(100, 'f'));
  EXPECT_EQ(r.subfields[2].second, std::string(100, 't'));
  EXPECT_EQ(r.subfields[3].second, std::string(100, 's'));
  EXPECT_EQ(r.subfields[4].second, m.msgId.substr(0, 100));
  // The PID has a smaller limit than the others: 40 characters.
  EXPECT_EQ(r.subfields[5].second, std::string(40, 'p'));
  // The CRCs are of what is stored.
  EXPECT_EQ(r.header.msgIdCrc, JamCrc(m.msgId.substr(0, 100)));
  // The CRC must belong to the cut name. One taken over all 101 characters would match nothing a
  // reader can work out from the stored subfield.
  EXPECT_EQ(r.index.toCrc, JamCrc(std::string(100, 't')));
}

TEST_F(JamStore, TheNumberIsBaseMsgNumPlusTheIndexRecords) {
  struct Case {
    std::uint32_t baseMsgNum;
    int messages;
    std::uint32_t number;
  };
  // With a base of 500 and three records the next number is 503. The last row gives 0xFFFFFF02,
  // which the list must show as 4294967042; printed as a signed number it would come out as -254.
  for (const Case c : {Case{1, 0, 1}, Case{1, 4, 5}, Case{500, 0, 500}, Case{500, 3, 503},
                       Case{0xFFFFFF00, 2, 0xFFFFFF02}}) {
    SCOPED_TRACE(std::to_string(c.baseMsgNum) + " + " + std::to_string(c.messages));
    // A directory for each row, so that echomail.jam holds one entry and can be compared whole.
    TempDir dir;
    JamAreaShape shape = Shape();
    shape.dir = dir.Dir();
    shape.baseMsgNum = c.baseMsgNum;
    shape.messages = c.messages;
    const std::string area = MakeJamArea(shape);
    ASSERT_EQ(Post(area, Composed(), {dir.Dir(), "", "FIDO.STATS"}), JamStoreResult::Stored);
    const JamReadArea read = ReadJamArea(area, false);
    EXPECT_TRUE(read.problems.empty()) << read.problems.front();
    ASSERT_EQ(read.messages.size(), static_cast<std::size_t>(c.messages) + 1);
    EXPECT_EQ(read.messages.back().header.messageNumber, c.number);
    EXPECT_EQ(stored->number, c.number);
    EXPECT_EQ(FileText(dir.File("echomail.jam")), area + " " + std::to_string(c.number) + "\r\n");
  }
}

TEST_F(JamStore, ThreePostsInARowGetThreeNumbersAndKeepTheirSerials) {
  JamAreaShape shape = Shape();
  shape.baseMsgNum = 100;
  shape.messages = 2;
  const std::string area = MakeJamArea(shape);
  const std::uint32_t serials[] = {Serial, Serial + 1, Serial + 2};
  // Each post opens, locks and closes the area afresh, so each number has to come from what the
  // files then hold.
  for (std::uint32_t s : serials)
    ASSERT_EQ(Post(area, Composed(s), Lists()), JamStoreResult::Stored);

  const JamReadArea read = ReadJamArea(area, false);
  EXPECT_TRUE(read.problems.empty()) << read.problems.front();
  ASSERT_EQ(read.messages.size(), 5u);
  std::string entries;
  for (int k = 0; k < 3; ++k) {
    // The first two messages were there before, so the three posts are found at index 2 to 4, with
    // the numbers 100 + 2 and up.
    const JamReadMessage& m = read.messages[static_cast<std::size_t>(2 + k)];
    const std::string msgId = "2:280/5555 " + HexText8(serials[k]);
    EXPECT_EQ(m.header.messageNumber, 102u + static_cast<std::uint32_t>(k));
    // The MSGID is the fifth subfield, behind address, sender, receiver and subject.
    EXPECT_EQ(m.subfields.at(4).second, msgId);
    EXPECT_EQ(m.header.msgIdCrc, JamCrc(msgId));
    EXPECT_EQ(m.text, ComposedBody);
    entries += area + " " + std::to_string(102 + k) + "\r\n";
  }
  EXPECT_EQ(read.fixed.activeMsgs, 5u);
  EXPECT_EQ(read.fixed.modCounter, 45u);
  EXPECT_EQ(FileText(Dir() + "echomail.jam"), entries);
}

TEST_F(JamStore, EchomailJamIsWrittenInTheLetterCaseOfTheArea) {
  struct Case {
    const char* name;
    bool upper;
    const char* renameJdt;  // one extension in another case, or null
    const char* existing;   // a list there before, or null
    const char* list;       // the list the entry goes to
  };
  // A list already there is used whatever its spelling, even against the case of the area. Without
  // one, the name is in upper case only if the area's files all are: a single .jdt in lower case
  // turns it to lower case.
  const Case cases[] = {
      {"lower-case area", false, nullptr, nullptr, "echomail.jam"},
      {"upper-case area", true, nullptr, nullptr, "ECHOMAIL.JAM"},
      {"mixed cases", true, "jdt", nullptr, "echomail.jam"},
      {"a list in upper case there", false, nullptr, "ECHOMAIL.JAM", "ECHOMAIL.JAM"},
      {"a list in mixed case there", true, nullptr, "EchoMail.Jam", "EchoMail.Jam"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    JamAreaShape shape = Shape();
    shape.dir = dir.Dir();
    shape.upper = c.upper;
    shape.messages = 1;
    const std::string area = MakeJamArea(shape);
    // Done after the area is made, since the shape knows only one letter case for all files.
    if (c.renameJdt != nullptr) rename((area + ".JDT").c_str(), (area + ".jdt").c_str());
    if (c.existing != nullptr) WriteText(dir.File(c.existing), "/other/area 7\r\n");
    ASSERT_EQ(Post(area, Composed(), {dir.Dir(), "", "FIDO.STATS"}), JamStoreResult::Stored);
    const std::string before = c.existing != nullptr ? "/other/area 7\r\n" : "";
    EXPECT_EQ(FileText(dir.File(c.list)), before + area + " 2\r\n");
    // No second list in another spelling.
    int lists = 0;
    for (const std::string& n : DirectoryNames(dir.Path()))
      if (n.size() == 12 && (n[0] == 'e' || n[0] == 'E') && n.substr(8, 1) == ".") ++lists;
    EXPECT_EQ(lists, 1);
    ASSERT_EQ(stored->lists.size(), 1u);
    EXPECT_EQ(stored->lists[0], dir.File(c.list));
  }
}

TEST_F(JamStore, TheEchomailEntryNamesTheAreaByItsAbsolutePath) {
  struct Case {
    const char* path;
    const char* cwd;
    const char* absolute;
  };
  // The result is worked out from the two texts alone, so these paths need not exist. A ".." at
  // the root stays there, as in /a/b/../../../c, which gives /c, and a ".." takes away the name
  // before it without asking whether that is a link.
  for (const Case c :
       {Case{"/var/spool/jam/fido", "/home/", "/var/spool/jam/fido"},
        Case{"jam/fido", "/var/spool/", "/var/spool/jam/fido"},
        Case{"./jam/./fido", "/var/spool/", "/var/spool/jam/fido"},
        Case{"../jam//fido", "/var/spool/mbtally/", "/var/spool/jam/fido"},
        Case{"/a/b/../../../c", "/", "/c"}, Case{"/var/link/../fido", "/", "/var/fido"}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(AbsoluteAreaPath(c.path, c.cwd), c.absolute);
  }
  // A number above 2147483647, the largest signed 32-bit value, has to be written as unsigned.
  EXPECT_EQ(EchomailEntry("/var/spool/jam/fido", 4000000000u),
            "/var/spool/jam/fido 4000000000\r\n");

  // A relative area, posted from the directory above it.
  mkdir(tmp.File("sub").c_str(), 0755);
  JamAreaShape shape = Shape();
  shape.dir = tmp.File("sub") + "/";
  MakeJamArea(shape);
  // The working directory belongs to the whole process, so it is remembered here and put back for
  // the tests that follow.
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(tmp.File("sub").c_str()), 0);
  // The result is only kept here and checked after the way back. An ASSERT at this point would
  // leave the test while still in the temporary directory.
  const JamStoreResult r = Post("./../sub/fido.stats", Composed(), Lists());
  ASSERT_EQ(chdir(here), 0);
  ASSERT_EQ(r, JamStoreResult::Stored);
  EXPECT_EQ(FileText(Dir() + "echomail.jam"), tmp.File("sub") + "/fido.stats 1\r\n");
}

TEST_F(JamStore, TheEchoTossLogNamesTheTagOnce) {
  struct Case {
    const char* name;
    std::optional<std::string> before;  // nullopt: no log yet
    std::string after;
  };
  // Tags are compared as whole lines, without regard to letter case or to blanks around them. If
  // the tag is found the log keeps its bytes, odd line ends included. If not, a last line without
  // an end is closed first, or the new tag would run into it.
  const Case cases[] = {
      {"no log yet", std::nullopt, "FIDO.STATS\r\n"},
      {"an empty log", "", "FIDO.STATS\r\n"},
      {"other tags", "FIDO.SYSOP\r\nLOCAL\r\n", "FIDO.SYSOP\r\nLOCAL\r\nFIDO.STATS\r\n"},
      {"a last line without its end", "LOCAL", "LOCAL\r\nFIDO.STATS\r\n"},
      {"listed in lower case with blanks", "LOCAL\r\n  fido.stats \t\r\n",
       "LOCAL\r\n  fido.stats \t\r\n"},
      {"listed with line feeds only", "local\nFido.Stats\nother\n", "local\nFido.Stats\nother\n"},
      {"listed last without a line end", "LOCAL\r\nFIDO.STATS", "LOCAL\r\nFIDO.STATS"},
      {"a longer tag only", "FIDO.STATS.OLD\r\n", "FIDO.STATS.OLD\r\nFIDO.STATS\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    JamAreaShape shape = Shape();
    shape.dir = dir.Dir();
    const std::string area = MakeJamArea(shape);
    const std::string log = dir.File("echotoss.log");
    if (c.before) WriteText(log, *c.before);
    ASSERT_EQ(Post(area, Composed(), {dir.Dir(), log, "FIDO.STATS"}), JamStoreResult::Stored);
    EXPECT_EQ(FileText(log), c.after);
    EXPECT_EQ(FileText(dir.File("echomail.jam")), area + " 1\r\n");
    // The log is reported even in the rows where the tag was already listed and nothing was added.
    EXPECT_EQ(stored->lists, (std::vector<std::string>{dir.File("echomail.jam"), log}));
  }
}

TEST_F(JamStore, ANewAreaGetsItsMissingPartsInItsLetterCase) {
  struct Case {
    const char* name;
    bool upper;
    bool jdt, jdx, jlr;
    int messages;
  };
  // The .jhr is there in every row. A missing .jdt or .jdx is made only while the area holds no
  // messages; the .jlr may also be missing beside messages, as it holds none of their data.
  const Case cases[] = {
      {"only .jhr", false, false, false, false, 0},
      {"only .JHR", true, false, false, false, 0},
      {"no .jdt", false, false, true, true, 0},
      {"no .jdx", true, true, false, true, 0},
      {"no .jlr, with messages", false, true, true, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    JamAreaShape shape = Shape();
    shape.dir = dir.Dir();
    shape.upper = c.upper;
    shape.jdt = c.jdt;
    shape.jdx = c.jdx;
    shape.jlr = c.jlr;
    shape.messages = c.messages;
    const std::string area = MakeJamArea(shape);
    ASSERT_EQ(Post(area, Composed(), {dir.Dir(), "", "FIDO.STATS"}), JamStoreResult::Stored);
    for (const char* ext : {"jhr", "jdt", "jdx", "jlr"})
      EXPECT_TRUE(PathExists(JamPath(area, ext, c.upper))) << ext;
    const JamReadArea read = ReadJamArea(area, c.upper);
    EXPECT_TRUE(read.problems.empty()) << read.problems.front();
    EXPECT_EQ(read.messages.size(), static_cast<std::size_t>(c.messages) + 1);
    // A part created in the wrong letter case, or a file left over from the work, would raise the
    // number above five.
    EXPECT_EQ(DirectoryNames(dir.Path()).size(), 5u);  // the four and echomail.jam
  }
}

TEST_F(JamStore, ARefusedPostLeavesTheDirectoryByteForByte) {
  struct Case {
    const char* name;
    std::function<void(const std::string& area, const TempDir& dir)> damage;
    JamStoreResult result;
    std::string why;  // a part of the line shown
    // Last and with a default, so that only the row about the echo toss log has to name one.
    std::string echoToss = "";
  };
  // The area holds one message, so its index has 8 bytes and truncate lengthens it to 12 with
  // zeros. The 1140 bytes of the .jhr are the 1024 of the fixed header and 116 of one message. A
  // directory stands in for an unwritable list because opening one for writing fails even for a
  // privileged user, whom file permissions would not stop.
  const Case cases[] = {
      {"an index of 12 bytes",
       [](const std::string& a, const TempDir&) { truncate((a + ".jdx").c_str(), 12); },
       JamStoreResult::Damaged,
       "fido.stats.jdx is 12 bytes, not a whole number of 8-byte index records"},
      {"a fixed header without its signature",
       [](const std::string& a, const TempDir&) {
         std::vector<unsigned char> b = ReadFileBytes(a + ".jhr");
         // Turns the "M" of the signature into an X and leaves the size as it was, so only the
         // signature check can object.
         b[2] = 'X';
         WriteFileBytes(a + ".jhr", b);
       },
       JamStoreResult::Damaged, "fido.stats.jhr does not begin with the JAM signature"},
      {"a .jhr of 1000 bytes",
       [](const std::string& a, const TempDir&) { truncate((a + ".jhr").c_str(), 1000); },
       JamStoreResult::Damaged,
       "fido.stats.jhr is 1000 bytes, shorter than its fixed header of 1024 bytes"},
      {"an empty .jhr",
       [](const std::string& a, const TempDir&) { truncate((a + ".jhr").c_str(), 0); },
       JamStoreResult::Damaged, "fido.stats.jhr is 0 bytes"},
      {"no .jdt beside messages",
       [](const std::string& a, const TempDir&) { unlink((a + ".jdt").c_str()); },
       JamStoreResult::Damaged, "holds messages (1140 bytes) but fido.stats.jdt is missing"},
      {"no .jdx beside messages",
       [](const std::string& a, const TempDir&) { unlink((a + ".jdx").c_str()); },
       JamStoreResult::Damaged, "but fido.stats.jdx is missing"},
      // The lower-case spelling, when there, is the one taken.
      {".jdt in two spellings, neither lower case",
       [](const std::string& a, const TempDir&) {
         // With the lower-case file renamed away and a second spelling added, neither of the two
         // has a claim over the other, and the post has to refuse rather than choose.
         rename((a + ".jdt").c_str(), (a + ".JDT").c_str());
         WriteText(a + ".Jdt", "x");
       },
       JamStoreResult::Damaged, "exists in two spellings"},
      {"echomail.jam in two spellings",
       [](const std::string&, const TempDir& d) {
         WriteText(d.File("EchoMail.Jam"), "");
         WriteText(d.File("ECHOMAIL.JAM"), "");
       },
       JamStoreResult::ListInTwoSpellings, "the export list exists in two spellings"},
      {"echomail.jam a directory",
       [](const std::string&, const TempDir& d) { mkdir(d.File("echomail.jam").c_str(), 0755); },
       JamStoreResult::ListUnwritable, "echomail.jam cannot be opened for writing"},
      {"an echo toss log in a missing directory", [](const std::string&, const TempDir&) {},
       JamStoreResult::ListUnwritable, "cannot be opened for writing",
       "/nonexistent/dir/echotoss.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    JamAreaShape shape = Shape();
    shape.dir = dir.Dir();
    shape.messages = 1;
    shape.jlr = false;  // not made by a refused post either
    const std::string area = MakeJamArea(shape);
    c.damage(area, dir);
    // Taken after the damage, so that only changes made by the post itself count.
    const DirSnapshot before = SnapshotDir(dir.Path());
    std::string why;
    EXPECT_EQ(Post(area, Composed(), {dir.Dir(), c.echoToss, "FIDO.STATS"}, &why), c.result);
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    // Each difference is reported as a failure of its own, which covers changed bytes as well as
    // files added or lost.
    for (const std::string& d : SnapshotDiff(before, SnapshotDir(dir.Path()))) ADD_FAILURE() << d;
  }
}

// A failing write or sync anywhere in the store ends the run with its
// error and takes the message back: the area and the lists are as before,
// and the next post goes in as if none had been tried.
TEST_F(JamStore, EveryFailingWriteOrSyncTakesTheMessageBack) {
  // Sets up the same start for the counting run and for each fault. Both lists already hold a
  // foreign line, so the take-back has to cut them to their old length and cannot just delete
  // them.
  const auto scene = [this](const TempDir& dir) {
    JamAreaShape shape = Shape();
    shape.dir = dir.Dir();
    shape.messages = 2;
    const std::string area = MakeJamArea(shape);
    WriteText(dir.File("echomail.jam"), "/other/area 9\r\n");
    WriteText(dir.File("echotoss.log"), "LOCAL\r\n");
    return area;
  };
  // How many of each the store makes.
  int writes = 0, syncs = 0;
  {
    TempDir dir;
    const std::string area = scene(dir);
    JamPostTarget a;
    ASSERT_EQ(a.Open(area), DosOk);
    ASSERT_EQ(a.TakeLock(), LockOutcome::Held);
    // Read after opening and locking, so that only the writes and syncs of Store are counted and
    // the fault numbers below fall inside it.
    const int w = TestFiles().OpCount(FileOp::Write), s = TestFiles().OpCount(FileOp::Sync);
    ASSERT_EQ(a.Store(Composed(), {dir.Dir(), dir.File("echotoss.log"), "FIDO.STATS"}),
              JamStoreResult::Stored);
    writes = TestFiles().OpCount(FileOp::Write) - w;
    syncs = TestFiles().OpCount(FileOp::Sync) - s;
  }
  // Text, header, index record, two list lines, the fixed header.
  EXPECT_EQ(writes, 6);
  EXPECT_EQ(syncs, 6);

  // Six writes failing in two ways, six syncs and the full disk make 19 faults, each tried on an
  // area of its own.
  std::vector<PlannedFault> faults;
  for (int n = 1; n <= writes; ++n) {
    faults.push_back({FileOp::Write, n, ENOSPC, "", false});
    faults.push_back({FileOp::Write, n, EIO, "", false});
  }
  for (int n = 1; n <= syncs; ++n) faults.push_back({FileOp::Sync, n, EIO, "", false});
  faults.push_back({FileOp::Write, 0, ENOSPC, "", true});  // a disk that stays full
  for (const PlannedFault& f : faults) {
    SCOPED_TRACE(FaultText(f));
    StartInProcessRun();
    TempDir dir;
    const std::string area = scene(dir);
    const DirSnapshot before = SnapshotDir(dir.Path());
    const JamExportLists lists{dir.Dir(), dir.File("echotoss.log"), "FIDO.STATS"};
    {
      // The block ends the target before the directory is looked at again, so whatever its
      // destruction does to the files is compared too.
      JamPostTarget a;
      ASSERT_EQ(a.Open(area), DosOk);
      ASSERT_EQ(a.TakeLock(), LockOutcome::Held);
      TestFiles().InjectFault(f.op, f.nth, f.err);
      // The store must leave by ending the run with the exit code that belongs to this operation
      // and error, not by returning a result.
      EXPECT_EQ(ExitCodeOf([&] { static_cast<void>(a.Store(Composed(), lists)); }),
                ExpectedRunTimeError(f.op, f.err));
      EXPECT_FALSE(a.Stored());
      // The way out of the run: the take-back, then the lock given back.
      a.GiveBackLock();
      // Cleared only after the take-back, so with the full disk the area had to be restored while
      // writes were still failing.
      TestFiles().ClearFaults();
    }
    for (const std::string& d : SnapshotDiff(before, SnapshotDir(dir.Path()))) ADD_FAILURE() << d;

    // A leftover in the index, the texts or the lists would show here as a number other than 1 + 2
    // = 3, as a problem found on reading, or as a doubled line.
    ASSERT_EQ(Post(area, Composed(), lists), JamStoreResult::Stored);
    EXPECT_EQ(stored->number, 3u);
    const JamReadArea read = ReadJamArea(area, false);
    EXPECT_TRUE(read.problems.empty()) << read.problems.front();
    EXPECT_EQ(read.messages.size(), 3u);
    EXPECT_EQ(FileText(dir.File("echomail.jam")), "/other/area 9\r\n" + area + " 3\r\n");
    EXPECT_EQ(FileText(dir.File("echotoss.log")), "LOCAL\r\nFIDO.STATS\r\n");
  }
}

TEST(JamMessageOf, KludgeLinesBecomeSubfieldsAndLeaveTheText) {
  // The text holds the PID and MSGID lines in front of the body. Each must turn up in its own
  // field and must be gone from the body.
  const JamMessage m = Composed();
  EXPECT_EQ(m.origin, "2:280/5555");
  EXPECT_EQ(m.msgId, "2:280/5555 5F3A1B00");
  EXPECT_EQ(m.pid, "MBTALLY v2.7");
  EXPECT_EQ(m.whoFrom, "Sysop");
  EXPECT_EQ(m.whoTo, "All");
  EXPECT_EQ(m.subject, "Top 10 writers");
  EXPECT_EQ(m.body, ComposedBody);

  // A point address as the MSGID writes it.
  OutgoingMessage o;
  MessageText t = NewMessageText("");
  // This text has no origin line, so the address in p.origin can only come from the MSGID. The
  // point number .12 has to survive.
  AddMsgIdLine(ParseNetAddress("2:280/5555.12"), 1, t);
  // No CR at the end, and none may be added.
  AppendMessageText(t, "Only line");
  const JamMessage p = JamMessageOf(o, t);
  EXPECT_EQ(p.origin, "2:280/5555.12");
  EXPECT_EQ(p.body, "Only line");
}

TEST(JamDateOf, LocalTimeCountedAsUtc) {
  struct Case {
    Date date;
    TimeOfDay time;
    std::uint32_t seconds;
  };
  // The field holds 32 unsigned bits and its last second is 2106-02-07 06:28:15. A time outside
  // the range gives 0: an hour before 1970 is -3600 seconds, which would otherwise wrap to
  // 4294963696 and look like a date in 2106.
  for (const Case& c :
       {Case{{1970, 1, 1}, {0, 0, 0, 0}, 0}, Case{{1994, 3, 5}, {9, 7, 0, 0}, 762858420},
        Case{{2026, 12, 31}, {23, 59, 58, 0}, 1798761598},
        Case{{2106, 2, 7}, {6, 28, 15, 0}, 0xFFFFFFFF}, Case{{2106, 2, 7}, {6, 28, 16, 0}, 0},
        Case{{1969, 12, 31}, {23, 0, 0, 0}, 0}})
    EXPECT_EQ(JamDateOf(c.date, c.time), c.seconds)
        << c.date.year << "-" << c.date.month << "-" << c.date.day;
}

}  // namespace

// The store uses nothing but the file layer it is given: on files in
// memory the message goes in, under its lock, as on disk.
TEST(JamStoreInMemory, APostGoesIntoAnAreaHeldInMemory) {
  StartInProcessRun();
  TestClock().Set({2026, 12, 31}, {23, 59, 58, 0});
  // The base number is 77 and one message is added, so the post must get 77 + 1 = 78.
  JamAreaWriter w(77);
  JamTestMessage earlier;
  earlier.from = "Ann";
  w.Add(earlier);
  MemoryFiles files;
  w.WriteTo(files, "/mem/fido.stats");
  // Declared after the files it points at, so that it is undone before they go.
  ScopedEnv inMemory(files.EnvWithThese());
  JamPostTarget a;
  ASSERT_EQ(a.Open("/mem/fido.stats"), DosOk);
  EXPECT_EQ(a.TakeLock(), LockOutcome::Held);
  ASSERT_EQ(a.Store(Composed(), {"/mem/", "/mem/echotoss.log", "FIDO.STATS"}),
            JamStoreResult::Stored);
  EXPECT_EQ(a.Stored()->number, 78u);
  EXPECT_EQ(a.Close(), DosOk);

  const auto text = [&files](const std::string& path) {
    const std::vector<unsigned char> b = files.Bytes(path);
    return std::string(b.begin(), b.end());
  };
  const std::string jdx = text("/mem/fido.stats.jdx");
  // Two records of 8 bytes; the new one begins at byte 8.
  ASSERT_EQ(jdx.size(), 16u);
  const JamIndexRecord r = DecodeJamIndexRecord(reinterpret_cast<const unsigned char*>(&jdx[8]));
  EXPECT_EQ(r.toCrc, 0xC4E78E22u);
  // The header must be appended: its offset is the length the .jhr had before the post.
  EXPECT_EQ(r.hdrOffset, w.jhr.size());
  const std::string jhr = text("/mem/fido.stats.jhr");
  const JamMsgHeader h =
      DecodeJamMsgHeader(reinterpret_cast<const unsigned char*>(&jhr[r.hdrOffset]));
  EXPECT_EQ(h.messageNumber, 78u);
  // No length is given to substr, so the new text must also be the last thing in the .jdt.
  EXPECT_EQ(text("/mem/fido.stats.jdt").substr(h.txtOffset), ComposedBody);
  EXPECT_EQ(DecodeJamFixedHeader(reinterpret_cast<const unsigned char*>(jhr.data())).activeMsgs,
            w.fixed.activeMsgs + 1);
  EXPECT_EQ(text("/mem/echomail.jam"), "/mem/fido.stats 78\r\n");
  EXPECT_EQ(text("/mem/echotoss.log"), "FIDO.STATS\r\n");
  EXPECT_TRUE(files.Exists("/mem/fido.stats.jlr"));
}

// A check of the run says what a post would come to, and changes nothing.
TEST_F(JamStore, APreviewTellsTheNumberAndTheListsWithoutWriting) {
  struct Case {
    const char* name;
    std::uint32_t baseMsgNum;
    int messages;
    bool upper;
    std::function<void(const std::string& area)> damage;
    // Empty where the damage leaves no number to tell. The names of the lists are still expected
    // in those rows.
    std::optional<std::int64_t> number;
    const char* list;
  };
  const auto none = [](const std::string&) {};
  // The number follows the same sum as a real post, as in 500 + 3 = 503. Cutting the index of two
  // records from 16 to 12 bytes leaves half a record, from which no count can be taken.
  const Case cases[] = {
      {"a new area", 1, 0, false, none, 1, "echomail.jam"},
      {"numbered from 500", 500, 3, false, none, 503, "echomail.jam"},
      {"upper case", 1, 2, true, none, 3, "ECHOMAIL.JAM"},
      {"a partial index record", 1, 2, false,
       [](const std::string& a) { truncate((a + ".jdx").c_str(), 12); }, std::nullopt,
       "echomail.jam"},
      {"no .jdt beside messages", 1, 2, false,
       [](const std::string& a) { unlink((a + ".jdt").c_str()); }, std::nullopt, "echomail.jam"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    JamAreaShape shape = Shape();
    shape.dir = dir.Dir();
    shape.baseMsgNum = c.baseMsgNum;
    shape.messages = c.messages;
    shape.upper = c.upper;
    const std::string area = MakeJamArea(shape);
    c.damage(area);
    const DirSnapshot before = SnapshotDir(dir.Path());
    const JamPostPreview p = PreviewJamPost(area, {dir.Dir(), dir.File("toss.log"), "FIDO.STATS"});
    EXPECT_EQ(p.number, c.number);
    EXPECT_EQ(p.echomail, dir.File(c.list));
    // The log does not exist, and its path comes back as it was given. The snapshots show that
    // asking did not create it.
    EXPECT_EQ(p.echoToss, dir.File("toss.log"));
    for (const std::string& d : SnapshotDiff(before, SnapshotDir(dir.Path()))) ADD_FAILURE() << d;
  }
}

// The serial of a post must lie past the area's last change: the newest
// time of the three files a store appends to, whichever of them it is.
TEST_F(JamStore, TheLastChangeIsTheNewestOfTheThreeFilesAStoreWrites) {
  TestClock().UseFake(false);  // the files' own times, as the system keeps them
  for (const char* ext : {"jhr", "jdt", "jdx"}) {
    SCOPED_TRACE(ext);
    TempDir dir;
    JamAreaShape shape = Shape();
    shape.dir = dir.Dir();
    shape.messages = 1;
    const std::string area = MakeJamArea(shape);
    for (const char* e : {"jhr", "jdt", "jdx", "jlr"}) {
      // The files have just been made and carry the present time, which could lie past the one
      // expected. All four are first set back to one old moment; the two entries are the access
      // and the modification time.
      const timespec old[2] = {{1700000000, 0}, {1700000000, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, (area + "." + e).c_str(), old, 0), 0);
    }
    // Only one of the three files gets the newer time in each round, so an answer that left that
    // file out would come back with the old second.
    const timespec newer[2] = {{1800000000, 0}, {1800000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (area + "." + ext).c_str(), newer, 0), 0);
    // The .jlr is not written by a store: its time does not count.
    const timespec newest[2] = {{1900000000, 0}, {1900000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (area + ".jlr").c_str(), newest, 0), 0);
    JamPostTarget a;
    ASSERT_EQ(a.Open(area), DosOk);
    std::int64_t second = 0;
    ASSERT_EQ(a.LastChangeSecond(second), DosOk);
    // 1900000000 here would mean that the time of the .jlr was counted, and 1700000000 that the
    // changed file was overlooked.
    EXPECT_EQ(second, 1800000000);
  }
}
