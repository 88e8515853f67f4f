/*
 * Builds small JAM areas in memory, has ReadJamKeys read them, and compares the keys, their index
 * places and the counts with what is expected. A JamAreaWriter holds the raw .jdx and .jhr bytes,
 * so a test can add messages and then bend offsets or lengths; the bytes go into MemoryFiles,
 * which a ScopedEnv puts in place of the disk while the files are open. Collect gathers what the
 * reader hands out. Most expectations are written by hand; for a large random area they come from
 * ReadWhole, a second and simpler reader. Wrappers around the file layer make reads fail or count
 * them.
 */
#include "base/jam/jam_read.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/jam/jam_area_files.h"
#include "base/jam/jam_records.h"
#include "platform/env.h"
#include "platform/run_end.h"
#include "support/jam_writer.h"
#include "support/memory_files.h"
#include "support/test_env.h"
#include "util/calendar.h"

namespace {

// What the reader should hand out for one live message: the key text and its place in the .jdx,
// counted from 0. Equality and the stream operator let gtest compare whole lists and print them
// readably.
struct Met {
  std::string key;
  std::int64_t index;
  bool operator==(const Met&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Met& m) {
  return os << "{\"" << m.key << "\", " << m.index << "}";
}

class Collect final : public JamKeySink {
 public:
  void Take(std::span<const JamKey> keys) override {
    ++batches;
    // The key is copied into a string of its own, so the list does not depend on how long the
    // reader keeps the bytes of a batch.
    for (const JamKey& k : keys) met.push_back({std::string(k.key), k.index});
  }
  std::vector<Met> met;
  int batches = 0;
};

struct ReadResult {
  std::vector<Met> met;
  JamReadCounts counts;
};

// The area's .jdx and .jhr read from memory, as the scan reads them.
ReadResult ReadArea(const JamAreaWriter& w, std::uint16_t id,
                    std::optional<DateWindow> window = std::nullopt) {
  // Declared before the ScopedEnv, so that the environment pointing at these files is gone before
  // the files themselves are destroyed.
  MemoryFiles files;
  w.WriteTo(files, "area");
  ScopedEnv scoped(files.EnvWithThese());
  File jdx, jhr;
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this function
  // has to return a result.
  EXPECT_EQ(FileOpenRead(jdx, "area.jdx"), 0);
  EXPECT_EQ(FileOpenRead(jhr, "area.jhr"), 0);
  Collect sink;
  ReadResult r;
  // A run that ends inside the reader is caught here, so that both files are closed first; the
  // same end is then thrown on to the caller.
  std::optional<RunEnd> end = EndOf([&] { r.counts = ReadJamKeys(jdx, jhr, id, window, sink); });
  (void)FileClose(jdx);
  (void)FileClose(jhr);
  if (end) throw *end;
  r.met = sink.met;
  return r;
}

// Only the sender has to be given. The defaults matter to the SUBJECT cases, where a message made
// from a name alone is expected to yield "Hi".
JamTestMessage Msg(std::string from, std::string to = "All", std::string subject = "Hi") {
  JamTestMessage m;
  m.from = std::move(from);
  m.to = std::move(to);
  m.subject = std::move(subject);
  return m;
}

// Seconds of a local time counted as UTC.
std::uint32_t At(int year, int month, int day, int secondOfDay = 0) {
  // The product is taken in 64 bits, since a signed 32-bit one would run over in 2038, and is then
  // narrowed to the unsigned 32-bit field of the header.
  return static_cast<std::uint32_t>(DayNumber(Date{year, month, day}) * 86400LL + secondOfDay);
}

// One row of the table: build shapes the area, id picks the subfield read, and want lists the keys
// in index order. Counters not named in a row must come out as their defaults, so a record skipped
// for the wrong reason fails as well.
struct Case {
  const char* name;
  std::function<void(JamAreaWriter&)> build;
  std::uint16_t id;
  std::vector<Met> want;
  JamReadCounts counts;  // live is want.size()
};

TEST(JamRead, MeetsEveryLiveMessageInIndexOrderAndSkipsTheRest) {
  // 49 bytes with two leading blanks. Cut to 35 it ends after "past the", and the blanks count
  // towards the 35.
  const std::string longName = "  A sender whose name runs past the tally's width";
  const Case cases[] = {
      {"each kind takes its own subfield: FROM",
       [](JamAreaWriter& w) {
         w.Add(Msg("Ann", "Bob", "One"));
         w.Add(Msg("Cy", "Di", "Two"));
       },
       JamSenderName,
       {{"Ann", 0}, {"Cy", 1}},
       {}},
      {"TO",
       [](JamAreaWriter& w) { w.Add(Msg("Ann", "Bob", "One")); },
       JamReceiverName,
       {{"Bob", 0}},
       {}},
      {"SUBJECT",
       [](JamAreaWriter& w) { w.Add(Msg("Ann", "Bob", "One")); },
       JamSubject,
       {{"One", 0}},
       {}},
      {"a removed record (0xFFFFFFFF) is skipped",
       [](JamAreaWriter& w) {
         w.Add(Msg("Ann"));
         w.Add(Msg("Bob"));
         w.Add(Msg("Cy"));
         // The removed record keeps its eight bytes in the .jdx, so the message behind it stays at
         // place 2 and does not move up to 1.
         w.RemoveRecord(1);
       },
       JamSenderName,
       {{"Ann", 0}, {"Cy", 2}},
       {.removed = 1}},
      {"a header with the DELETED bit is skipped",
       [](JamAreaWriter& w) {
         w.Add(Msg("Ann"));
         JamTestMessage gone = Msg("Bob");
         gone.attribute |= JamAttrDeleted;
         w.Add(gone);
       },
       JamSenderName,
       {{"Ann", 0}},
       {.deleted = 1}},
      {"a header rewritten in place shorter leaves stale bytes that are not read",
       [](JamAreaWriter& w) {
         w.Add(Msg("A much longer sender name", "All", "A subject line"));
         w.Add(Msg("Bob"));
         w.RewriteInPlace(0, Msg("Al", "All", "Re"));
       },
       JamSubject,
       {{"Re", 0}, {"Hi", 1}},
       {}},
      {"a header moved to the end is met once, at its index place",
       [](JamAreaWriter& w) {
         w.Add(Msg("Ann"));
         w.Add(Msg("Bob"));
         w.Add(Msg("Cy"));
         // The moved header now lies last in the .jhr while record 0 points at it. The keys must
         // therefore follow the .jdx, even where the reader takes the headers in another order.
         w.MoveToEnd(0, Msg("Ann Moved"));
       },
       JamSenderName,
       {{"Ann Moved", 0}, {"Bob", 1}, {"Cy", 2}},
       {}},
      {"an absent subfield is the empty text",
       [](JamAreaWriter& w) {
         JamTestMessage m = Msg("Ann");
         // No FROM subfield is written at all. The message still counts as live and takes part
         // with an empty key.
         m.from.reset();
         w.Add(m);
       },
       JamSenderName,
       {{"", 0}},
       {}},
      {"of two subfields of one id the first counts",
       [](JamAreaWriter& w) {
         JamTestMessage m = Msg("Second");
         // These subfields go in front of the three usual ones, so "First" lies before the
         // "Second" that Msg sets.
         m.before = {{JamOAddress, "2:280/1"}, {JamSenderName, "First"}};
         w.Add(m);
       },
       JamSenderName,
       {{"First", 0}},
       {}},
      {"a long name is cut to 35 bytes, blanks kept",
       [&](JamAreaWriter& w) { w.Add(Msg(longName)); },
       JamSenderName,
       {{longName.substr(0, 35), 0}},
       {}},
      {"a BaseMsgNum above 1 leaves the index places from 0",
       [](JamAreaWriter& w) {
         w.fixed.baseMsgNum = 500;
         w.Add(Msg("Ann"));
         w.Add(Msg("Bob"));
       },
       JamSenderName,
       {{"Ann", 0}, {"Bob", 1}},
       {}},
      {"a header offset past the end is skipped",
       [](JamAreaWriter& w) {
         w.Add(Msg("Ann"));
         w.Add(Msg("Bob"));
         // Nearly 2 GiB, far behind the end of this small file. The record counts as damaged and
         // reading goes on with the next one.
         w.SetHdrOffset(0, 0x7FFFFFF0u);
       },
       JamSenderName,
       {{"Bob", 1}},
       {.damaged = 1}},
      {"a header that does not lie whole in .jhr is skipped",
       [](JamAreaWriter& w) {
         w.Add(Msg("Ann"));
         w.Add(Msg("Bob"));
         // One byte too far: the header would start at size - 76 + 1 and end at size + 1. This is
         // the smallest offset that must be refused for want of room.
         w.SetHdrOffset(1, static_cast<std::uint32_t>(w.jhr.size() - JamMsgHeaderSize + 1));
       },
       JamSenderName,
       {{"Ann", 0}},
       {.damaged = 1}},
      {"a header without the signature is skipped",
       [](JamAreaWriter& w) {
         w.Add(Msg("Ann"));
         w.Add(Msg("Bob"));
         // The offset now points at the "A" of the signature. The subfields behind leave enough
         // bytes for a whole header, so only the signature check can turn it down.
         w.SetHdrOffset(1, w.HdrOffset(1) + 1);
       },
       JamSenderName,
       {{"Ann", 0}},
       {.damaged = 1}},
      {"an odd .jdx size leaves the whole records read",
       [](JamAreaWriter& w) {
         w.Add(Msg("Ann"));
         // The index is now 8 + 3 = 11 bytes: one whole record is read and the three bytes left
         // over only set partialRecord.
         w.jdx += "\x01\x02\x03";
       },
       JamSenderName,
       {{"Ann", 0}},
       {.partialRecord = true}},
      {"a short .jhr: a subfield cut by the end is absent",
       [](JamAreaWriter& w) {
         w.Add(Msg("Ann", "Bob", "Subject cut"));
         // Takes 3 of the 11 bytes of "Subject cut", the last subfield in the file. What is left
         // must not come out as a shortened subject: the subfield counts as absent.
         w.jhr.resize(w.jhr.size() - 3);
       },
       JamSubject,
       {{"", 0}},
       {}},
      {"a short .jhr: the subfields before the cut are read",
       [](JamAreaWriter& w) {
         w.Add(Msg("Ann", "Bob", "Subject cut"));
         w.jhr.resize(w.jhr.size() - 3);
       },
       JamReceiverName,
       {{"Bob", 0}},
       {}},
      {"a SubfieldLen short of the subfields hides those behind it",
       [](JamAreaWriter& w) {
         w.Add(Msg("Ann", "Bob", "Hidden"));
         // Two heads of 8 bytes plus the six letters of "Ann" and "Bob" make 22, so the length
         // ends exactly where the SUBJECT head begins.
         w.SetSubfieldLen(0, static_cast<std::uint32_t>(2 * JamSubfieldHeadSize + 6));
       },
       JamSubject,
       {{"", 0}},
       {}},
      {"a SubfieldLen past the file ends at the file",
       [](JamAreaWriter& w) {
         w.Add(Msg("Ann"));
         w.Add(Msg("Bob", "Cy", "Last"));
         // Added to a file offset in 32 bits, this length would wrap round to a small number. It
         // must instead be held to the end of the file.
         w.SetSubfieldLen(1, 0xFFFFFFF0u);
       },
       JamSubject,
       {{"Hi", 0}, {"Last", 1}},
       {}},
      {"a DatLen past SubfieldLen ends the subfields",
       [](JamAreaWriter& w) {
         JamTestMessage m = Msg("Ann", "Bob", "After");
         // The address goes first so that its DatLen lies four bytes into the subfields, behind
         // the two 16-bit ids. With that length broken, the FROM behind it can no longer be
         // reached.
         m.before = {{JamOAddress, "2:280/1"}};
         w.Add(m);
         // The address's DatLen now claims the rest of the header and more.
         JamPut32(
             reinterpret_cast<unsigned char*>(w.jhr.data()) + w.HdrOffset(0) + JamMsgHeaderSize + 4,
             1000);
       },
       JamSenderName,
       {{"", 0}},
       {}},
      {"an empty index", [](JamAreaWriter&) {}, JamSenderName, {}, {}},
  };
  for (const Case& c : cases) {
    JamAreaWriter w;
    c.build(w);
    const ReadResult r = ReadArea(w, c.id);
    EXPECT_EQ(r.met, c.want) << c.name;
    EXPECT_EQ(r.counts.live, static_cast<std::int64_t>(c.want.size())) << c.name;
    EXPECT_EQ(r.counts.removed, c.counts.removed) << c.name;
    EXPECT_EQ(r.counts.deleted, c.counts.deleted) << c.name;
    EXPECT_EQ(r.counts.damaged, c.counts.damaged) << c.name;
    EXPECT_EQ(r.counts.partialRecord, c.counts.partialRecord) << c.name;
  }
}

TEST(JamRead, CountsOnlyTheDatesInsideTheWindowAcrossAYearBoundary) {
  JamAreaWriter w;
  // The window takes in both its end days. Two dates lie on its first and last second, two lie one
  // second outside it, and 0 stands for a message without a date. The names not expected below are
  // "before", "none" and "after", which make up the three outside.
  const std::pair<const char*, std::uint32_t> dates[] = {
      {"before", At(2026, 12, 29, 86399)},
      {"first", At(2026, 12, 30)},
      {"none", 0},
      {"last", At(2027, 1, 2, 86399)},
      {"after", At(2027, 1, 3)},
      {"new year", At(2027, 1, 1, 43200)},
  };
  for (const auto& [name, date] : dates) {
    JamTestMessage m = Msg(name);
    m.dateWritten = date;
    w.Add(m);
  }
  const ReadResult r = ReadArea(w, JamSenderName, DateWindow{20261230, 20270102});
  const std::vector<Met> want = {{"first", 1}, {"last", 3}, {"new year", 5}};
  EXPECT_EQ(r.met, want);
  EXPECT_EQ(r.counts.outsideWindow, 3);
  // Without a window every one counts, the undated too.
  EXPECT_EQ(ReadArea(w, JamSenderName).counts.live, 6);
}

TEST(JamRead, SecondsOfAWindowSpanItsWholeDays) {
  const JamSecondsWindow s = JamSecondsOf(DateWindow{19700101, 19700102});
  // Both ends are inclusive: the two days run from second 0 to second 172799.
  EXPECT_EQ(s.first, 0);
  EXPECT_EQ(s.last, 2 * 86400 - 1);
}

TEST(JamRead, AFailingReadEndsTheRunWithItsErrorNamingTheFile) {
  JamAreaWriter w;
  w.Add(Msg("Ann"));
  for (const char* part : {"area.jdx", "area.jhr"}) {
    MemoryFiles files;
    w.WriteTo(files, "area");
    FaultInjectionFiles faulty(files);
    // Only the first read of the file named by part fails. Opening is left alone, so the error has
    // to come out of ReadJamKeys.
    faulty.InjectFault(FileOp::Read, 1, EIO, part);
    Env env = files.EnvWithThese();
    env.files = &faulty;
    ScopedEnv withFaults(env);
    File jdx, jhr;
    ASSERT_EQ(FileOpenRead(jdx, "area.jdx"), 0);
    ASSERT_EQ(FileOpenRead(jhr, "area.jhr"), 0);
    Collect sink;
    std::optional<RunEnd> end =
        EndOf([&] { (void)ReadJamKeys(jdx, jhr, JamSenderName, std::nullopt, sink); });
    ASSERT_TRUE(end.has_value()) << part;
    EXPECT_NE(end->ExitCode(), 0) << part;
    EXPECT_NE(end->Line().find(part), std::string::npos) << end->Line();
    (void)FileClose(jdx);
    (void)FileClose(jhr);
  }
}

// The same rules over the whole .jhr in memory at once: what the windowed
// read must come to, however the headers lie and however large they are.
std::vector<Met> ReadWhole(const JamAreaWriter& w, std::uint16_t id) {
  std::vector<Met> out;
  const std::string jhr = w.jhr;
  const auto* base = reinterpret_cast<const unsigned char*>(jhr.data());
  for (std::size_t i = 0; i < w.jdx.size() / 8; ++i) {
    const std::uint64_t at = w.HdrOffset(i);
    // The offset is held in 64 bits, so adding the header size cannot wrap for offsets near the
    // top of the 32-bit range. The check also keeps the subtraction below from going under zero.
    if (at == JamNoHeader || at + JamMsgHeaderSize > jhr.size()) continue;
    const JamMsgHeader h = DecodeJamMsgHeader(base + at);
    if (!HasJamSignature(h.signature.data()) || (h.attribute & JamAttrDeleted) != 0) continue;
    const std::size_t body = at + JamMsgHeaderSize;
    const std::size_t span = std::min<std::size_t>(h.subfieldLen, jhr.size() - body);
    std::string key(FindJamSubfield(std::string_view(jhr).substr(body, span), id));
    out.push_back(
        {key.substr(0, std::min<std::size_t>(key.size(), 35)), static_cast<std::int64_t>(i)});
  }
  return out;
}

TEST(JamRead, AgreesWithAWholeFileReadOverALargeShuffledArea) {
  // The seed is fixed, so a failure comes back on the next run of the same build. pick(k) gives 0
  // to k - 1.
  std::mt19937 rng(20270101);
  const auto pick = [&](std::size_t k) { return static_cast<std::size_t>(rng() % k); };
  JamAreaWriter w;
  const int n = 30000;
  for (int i = 0; i < n; ++i) {
    JamTestMessage m =
        Msg("Writer " + std::to_string(pick(300)), "All", "Subject " + std::to_string(pick(5000)));
    // One number decides the odd shapes: below 5 a large address in front, 7 no sender, 8 deleted,
    // each value about one message in a hundred.
    const std::size_t shape = pick(100);
    if (shape < 5) m.before = {{JamOAddress, std::string(pick(3000), 'a')}};  // large kludges
    if (i == 1234 || i == n - 1)
      m.after = {{2000, std::string(1300000, 's')}};                 // larger than the window
    if (i == 20000) m.before = {{2000, std::string(1300000, 'p')}};  // and the key behind it
    if (shape == 7) m.from.reset();
    if (shape == 8) m.attribute |= JamAttrDeleted;
    w.Add(m);
  }
  // Moves, removals and rewrites first, as tossers and readers make them;
  // then damage, offsets anywhere in the file.
  for (int k = 0; k < 2000; ++k) {
    const std::size_t i = pick(n);
    if (w.HdrOffset(i) == JamNoHeader) continue;
    switch (pick(3)) {
      case 0:
        w.MoveToEnd(i, Msg("Moved " + std::to_string(k)));
        break;
      case 1:
        w.RemoveRecord(i);
        break;
      default:
        // At most 25 bytes of subfields: three heads and one letter. The smallest header it can
        // replace has no FROM and holds 16 + 3 + 9 = 28, so the new one fits in the old place.
        w.RewriteInPlace(i, Msg("R", "", ""));
    }
  }
  // A random offset may hit the middle of a header, or a sound header that another record already
  // points at, which is then met twice. This comes last because the moves and rewrites above need
  // offsets that lead to real headers.
  for (int k = 0; k < 500; ++k)
    w.SetHdrOffset(pick(n), static_cast<std::uint32_t>(pick(w.jhr.size())));
  for (std::uint16_t id : {JamSenderName, JamSubject}) {
    const ReadResult r = ReadArea(w, id);
    const std::vector<Met> want = ReadWhole(w, id);
    ASSERT_EQ(r.met.size(), want.size());
    EXPECT_EQ(r.met, want);
    // Without a window each record falls into exactly one of the four counts, so they must add up
    // to the number of records added.
    EXPECT_EQ(r.counts.live + r.counts.removed + r.counts.damaged + r.counts.deleted, n);
  }
}

TEST(JamRead, FindsTheAreaFilesOnAnyFileLayer) {
  MemoryFiles files;
  JamAreaWriter w;
  w.WriteTo(files, "/m/area", {.upperCase = true, .skip = {"jhr"}});
  ScopedEnv scoped(files.EnvWithThese());
  const JamAreaFiles found = FindJamAreaFiles("/m/area");
  EXPECT_FALSE(found.Exists(JamFile::Header));  // the missing .jhr
  // A missing file still gets a path, in the letter case of the files that are there.
  EXPECT_EQ(found[JamFile::Header].path, "/m/area.JHR");
  EXPECT_TRUE(found.Exists(JamFile::Index));
}

}  // namespace

namespace {

TEST(JamRead, ADamagedHeaderClaimingTheWholeFileCostsFewReads) {
  // SubfieldLen past the end, then 4 MiB of empty subfields (id 0, no
  // data): half a million heads to walk past, and the key after them.
  JamAreaWriter w;
  w.Add(Msg("Ann"));
  const std::string empties(4u << 20, '\0');
  const std::size_t at = w.Add(Msg("Found"));
  // The second header is the last in the file, so all bytes behind it are its subfields. They are
  // copied out before the resize cuts them off.
  const std::uint32_t offset = w.HdrOffset(at);
  // Move the subfields of the second header behind the empties.
  std::string subfields = w.jhr.substr(offset + JamMsgHeaderSize);
  w.jhr.resize(offset + JamMsgHeaderSize);
  w.jhr += empties + subfields;
  w.SetSubfieldLen(at, 0xFFFFFFFFu);
  MemoryFiles files;
  w.WriteTo(files, "area");
  FaultInjectionFiles counted(files);
  Env env = files.EnvWithThese();
  env.files = &counted;
  ScopedEnv scoped(env);
  File jdx, jhr;
  ASSERT_EQ(FileOpenRead(jdx, "area.jdx"), 0);
  ASSERT_EQ(FileOpenRead(jhr, "area.jhr"), 0);
  Collect sink;
  const JamReadCounts c = ReadJamKeys(jdx, jhr, JamSenderName, std::nullopt, sink);
  (void)FileClose(jdx);
  (void)FileClose(jhr);
  const std::vector<Met> want = {{"Ann", 0}, {"Found", 1}};
  EXPECT_EQ(sink.met, want);
  EXPECT_EQ(c.live, 2);
  // The limit covers both files. Getting past 4 MiB in ten reads means walking the heads in large
  // blocks in memory, not reading each one from the file.
  EXPECT_LE(counted.OpCount(FileOp::Read), 10);
}

}  // namespace
