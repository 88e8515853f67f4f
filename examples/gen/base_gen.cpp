#include "gen/base_gen.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

#include "base/hudson/base.h"

namespace fs = std::filesystem;

namespace {

constexpr int KeyLength = 35;  // what the tally compares of a text
constexpr int BlockText = 255;
constexpr std::int32_t BlockLimit = 65536;  // block numbers are words
constexpr int MaxPoolNames = 100000;

// The generator must give the same base on every machine and library, so
// it carries its own random numbers, shuffle and sampling instead of the
// standard distributions, whose results the library may choose.
struct Rng {
  std::uint64_t state;
  std::uint64_t Next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // 0 <= result < n, for n >= 1.
  std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(Next() % n); }
  double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
};

template <typename T>
void Shuffle(std::vector<T>& v, Rng& rng) {
  for (std::size_t i = v.size(); i > 1; --i) {
    std::size_t j = rng.Below(static_cast<std::uint32_t>(i));
    std::swap(v[i - 1], v[j]);
  }
}

// A few are very popular, most are rare: the shape of who writes and what
// is talked about on a real system.
struct Zipf {
  std::vector<double> cumulative;
  Zipf(int n, double s) {
    double sum = 0;
    cumulative.reserve(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i) {
      sum += 1.0 / std::pow(static_cast<double>(i), s);
      cumulative.push_back(sum);
    }
  }
  int Draw(Rng& rng) const {
    double u = rng.Unit() * cumulative.back();
    auto it = std::upper_bound(cumulative.begin(), cumulative.end(), u);
    if (it == cumulative.end()) --it;
    return static_cast<int>(it - cumulative.begin());
  }
};

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

std::string GenKeyOf(const std::string& text) {
  std::string k = text.substr(0, KeyLength);
  while (!k.empty() && k.back() == ' ') k.pop_back();
  std::size_t lead = k.find_first_not_of(' ');
  k.erase(0, lead == std::string::npos ? k.size() : lead);
  return Lower(k);
}

namespace {

// Accented letters are code page 437 bytes: 0x81 u-umlaut, 0x82 e-acute,
// 0x84 a-umlaut, 0x87 c-cedilla, 0x94 o-umlaut.
const char* const FirstNames[] = {
    "John",      "Mary",     "Peter",   "Linda",       "Michael", "Susan",  "David",   "Karen",
    "Robert",    "Nancy",    "James",   "Carol",       "Thomas",  "Sandra", "Richard", "Donna",
    "Mark",      "Ruth",     "Paul",    "Sharon",      "Steven",  "Laura",  "Kevin",   "Helen",
    "Brian",     "Anne",     "Gary",    "Diane",       "Frank",   "Joyce",  "Scott",   "Alice",
    "Wim",       "Joost",    "Kees",    "Marieke",     "Sven",    "Ingrid", "Lars",    "Astrid",
    "J\x81rgen", "Bj\224rn", "Ren\x82", "Fran\x87ois", "Hans",    "Ulrike", "Klaus",   "Petra",
    "Giorgio",   "Chiara",   "Pierre",  "Sophie",      "Ian",     "Fiona",  "Doug",    "Trish",
    "Al",        "Bo",       "Max",     "Kim",         "Hiroshi", "Yuki",   "Raj",     "Priya"};

const char* const LastNames[] = {
    "Smith",     "Jones",     "Williams", "Brown",     "Taylor",  "Wilson",       "Johnson",
    "Davies",    "Robinson",  "Wright",   "Thompson",  "Evans",   "Walker",       "White",
    "Roberts",   "Green",     "Hall",     "Wood",      "Jackson", "Clarke",       "McLeod",
    "MacGregor", "O'Brien",   "O'Neill",  "DeWitt",    "LaRue",   "van der Berg", "de Vries",
    "van Dijk",  "de Jong",   "Jansen",   "Bakker",    "Visser",  "Smit",         "Meijer",
    "de Boer",   "M\x81ller", "Schmidt",  "Schneider", "Fischer", "Weber",        "Sch\204fer",
    "Becker",    "Hoffmann",  "Koch",     "Richter",   "Klein",   "Wolf",         "Andersson",
    "Johansson", "Karlsson",  "Nilsson",  "Eriksson",  "Larsen",  "Hansen",       "Nielsen",
    "Rossi",     "Russo",     "Ferrari",  "Esposito",  "Dubois",  "Lef\x82vre",   "Moreau",
    "Laurent",   "Girard",    "Fontaine", "Tanaka",    "Suzuki",  "Sato",         "Patel",
    "Singh",     "Kowalski",  "Nowak",    "Horvath",   "Novak",   "Petrov",       "Ivanov",
    "Popescu",   "Silva",     "Santos"};

const char* const Topics[] = {"Modem init string",  "Nodelist segment",
                              "Echomail tosser",    "Netmail routing",
                              "Door games",         "File echo setup",
                              "QWK packets",        "Offline reader",
                              "ANSI art",           "Sysop chat",
                              "Zmodem transfers",   "FOSSIL driver",
                              "Baud rate",          "Callback verifier",
                              "User ratios",        "New BBS software",
                              "Hard disk crash",    "Memory manager",
                              "DESQview windows",   "OS/2 warp",
                              "Fax modem",          "Phone bill",
                              "Long distance",      "Net coordinator",
                              "Zone mail hour",     "Point system",
                              "Message base pack",  "Areafix requests",
                              "Archiver choice",    "Virus scanner",
                              "Shareware register", "Local echo rules",
                              "Pascal compiler",    "C compiler",
                              "Assembler help",     "Batch files",
                              "Printer trouble",    "Sound card",
                              "CD-ROM drive",       "SCSI controller",
                              "Upgrade to a 486",   "Pentium bug",
                              "Windows 3.1",        "Dos 6.22",
                              "Trade wars",         "Legend of the realm",
                              "Tetris scores",      "Chess by mail",
                              "Ham radio",          "Science fiction",
                              "Star Trek",          "Football results",
                              "Holiday plans",      "Pizza order",
                              "Weekend meeting",    "BBS picnic",
                              "Cats and dogs",      "Used car",
                              "Job offer",          "Birthday wishes"};

const char* const Aspects[] = {
    "help",    "question", "problem",    "tips",    "update",  "news",     "wanted",     "for sale",
    "review",  "advice",   "again",      "solved",  "FAQ",     "howto",    "errors",     "crashes",
    "setup",   "config",   "opinions",   "rumours", "test",    "announce", "discussion", "idea",
    "warning", "thanks",   "bug report", "survey",  "results", "list"};

const char* const LongTails[] = {
    " - does anyone know what is going on here", " and what the net coordinator said about it",
    ", please read this before you post again", " (long thread, continued from last week)"};

const char* const Words[] = {
    "the",    "a",       "and",     "to",     "of",     "is",     "it",    "that",   "in",
    "you",    "for",     "on",      "with",   "my",     "but",    "not",   "have",   "this",
    "board",  "modem",   "message", "echo",   "sysop",  "file",   "night", "call",   "line",
    "base",   "node",    "mail",    "tosser", "setup",  "works",  "again", "think",  "know",
    "tried",  "problem", "would",   "could",  "should", "maybe",  "today", "week",   "last",
    "new",    "old",     "fast",    "slow",   "really", "thanks", "help",  "please", "anyone",
    "config", "version", "upgrade", "disk",   "memory", "screen", "point", "net",    "zone"};

std::string NameFor(int k) {
  constexpr int F = static_cast<int>(std::size(FirstNames));
  constexpr int L = static_cast<int>(std::size(LastNames));
  // A step prime to F * L walks all the pairs, and neighbours in the walk
  // share neither first nor last name, so a small pool is varied too.
  const int pair = static_cast<int>((static_cast<long long>(k % (F * L)) * 2971) % (F * L));
  std::string name = FirstNames[pair % F];
  const int tier = k / (F * L);
  // Beyond the plain pairs, middle initials make further people.
  if (tier > 0) name += std::string(" ") + static_cast<char>('A' + (tier - 1) % 26) + ".";
  return name + " " + LastNames[pair / F];
}

std::string SubjectFor(int k) {
  constexpr int T = static_cast<int>(std::size(Topics));
  constexpr int A = static_cast<int>(std::size(Aspects));
  const std::string topic = Topics[k % T];
  const std::string aspect = Aspects[(k / T) % A];
  const int round = k / (T * A);
  std::string s;
  switch (round % 4) {
    case 0:
      s = topic + " " + aspect;
      break;
    case 1:
      s = "Re: " + topic + " " + aspect;
      break;
    case 2:
      s = topic + ": " + aspect;
      break;
    default:
      s = "Re: " + topic + ": " + aspect;
      break;
  }
  if (round >= 4) s += " #" + std::to_string(round / 4 + 1);
  return s;
}

// Texts whose keys are pairwise different, as make gives them for 0, 1, ...
std::vector<std::string> DistinctTexts(int wanted, std::string (*make)(int), Rng& rng,
                                       bool allowLong) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (int k = 0; static_cast<int>(out.size()) < wanted && k < MaxPoolNames * 4; ++k) {
    std::string s = make(k);
    if (allowLong && rng.Below(9) == 0) s += LongTails[rng.Below(std::size(LongTails))];
    if (seen.insert(GenKeyOf(s)).second) out.push_back(std::move(s));
  }
  return out;
}

// count picks of 0..distinct-1 in which each value appears at least once
// (when there are enough picks) and the rest follow the popularity curve.
std::vector<int> Picks(int distinct, int count, double skew, Rng& rng) {
  std::vector<int> v;
  v.reserve(static_cast<std::size_t>(std::max(count, distinct)));
  for (int i = 0; i < distinct; ++i) v.push_back(i);
  Shuffle(v, rng);
  if (count <= distinct) {
    v.resize(static_cast<std::size_t>(count));
    return v;
  }
  Zipf z(distinct, skew);
  for (int i = distinct; i < count; ++i) v.push_back(z.Draw(rng));
  Shuffle(v, rng);
  return v;
}

// Other programs write names in whatever case the user typed, and some pad
// them; the tally must see through that.
std::string Decorate(const std::string& s, int capacity, Rng& rng) {
  const std::uint32_t r = rng.Below(100);
  if (r < 78) return s;
  if (r < 86) return Upper(s);
  if (r < 92) return Lower(s);
  const int n = 1 + static_cast<int>(rng.Below(3));
  // Leading blanks count against the 35 compared characters, so only a
  // text short enough keeps its key with them.
  if (r < 96)
    return static_cast<int>(s.size()) + n <= KeyLength
               ? std::string(static_cast<std::size_t>(n), ' ') + s
               : s;
  return static_cast<int>(s.size()) + n <= capacity
             ? s + std::string(static_cast<std::size_t>(n), ' ')
             : s;
}

struct Stamp {
  int year = 1994, month = 1, day = 3, minute = 8 * 60;
  void Advance(int minutes) {
    static const int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    minute += minutes;
    while (minute >= 24 * 60) {
      minute -= 24 * 60;
      int inMonth = Days[month - 1] + (month == 2 && year % 4 == 0 ? 1 : 0);
      if (++day > inMonth) {
        day = 1;
        if (++month > 12) {
          month = 1;
          ++year;
        }
      }
    }
  }
};

std::string Two(int n) {
  return std::string(1, static_cast<char>('0' + n / 10 % 10)) + static_cast<char>('0' + n % 10);
}

std::string Hex8(std::uint32_t v) {
  static const char Digits[] = "0123456789abcdef";
  std::string s(8, '0');
  for (int i = 7; i >= 0; --i, v >>= 4) s[static_cast<std::size_t>(i)] = Digits[v & 15];
  return s;
}

std::string FirstWord(const std::string& name) {
  std::size_t start = name.find_first_not_of(' ');
  if (start == std::string::npos) return "All";
  std::size_t end = name.find(' ', start);
  return name.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string Body(int bytes, Rng& rng) {
  std::string out, line;
  while (static_cast<int>(out.size() + line.size()) < bytes) {
    std::string w = Words[rng.Below(std::size(Words))];
    if (line.empty()) w[0] = static_cast<char>(Upper(w.substr(0, 1))[0]);
    if (line.size() + w.size() + 1 > 72) {
      out += line + (rng.Below(5) == 0 ? ".\r\r" : "\r");
      line.clear();
      w[0] = static_cast<char>(Upper(w.substr(0, 1))[0]);
    }
    line += (line.empty() ? "" : " ") + w;
  }
  if (!line.empty()) out += line + ".\r";
  return out;
}

std::string MessageTextFor(const std::string& to, int writer, std::uint32_t serial, int bodyBytes,
                           Rng& rng) {
  const std::string net = std::to_string(200 + writer % 50);
  const std::string node = std::to_string(1 + writer % 300);
  std::string t = "\x01MSGID: 2:" + net + "/" + node + " " + Hex8(serial) + "\r";
  t += "Hello " + FirstWord(to) + ",\r\r";
  t += Body(bodyBytes, rng);
  t += "\r--- \r * Origin: Example Node " + net + "/" + node + " (2:" + net + "/" + node + ")\r";
  return t;
}

}  // namespace

std::string CheckBaseGenOptions(const BaseGenOptions& o) {
  if (o.liveMessages < 0 || o.liveMessages > 32767)
    return "live messages must be 0 to 32767 (message numbers are 1 to 32767)";
  if (o.highestNumber < o.liveMessages || o.highestNumber > 32767)
    return "the highest number must be 32767 at most and leave a number for every live message";
  if (o.deletedSlots < 0 || o.liveMessages + o.deletedSlots > 65535)
    return "deleted slots must be 0 or more, and live plus deleted at most 65535";
  if (o.boards < 1 || o.boards > BoardCount) return "boards must be 1 to 200";
  if (o.writers < 1 || o.receivers < 2 || o.writers + o.receivers > MaxPoolNames)
    return "writers must be 1 or more, receivers 2 or more, together at most 100000";
  if (o.subjects < 1 || o.subjects > MaxPoolNames) return "subjects must be 1 to 100000";
  if (o.textBytes < 0 || o.textBytes > 16000) return "text size must be 0 to 16000 bytes";
  if (o.emptySubjectPerMille < 0 || o.emptySubjectPerMille > 1000)
    return "empty subjects must be 0 to 1000 per mille";
  return "";
}

GeneratedBase GenerateBase(const BaseGenOptions& o, std::string& error) {
  error.clear();
  GeneratedBase base;
  Rng rng{o.seed * 0x2545F4914F6CDD1DULL + 1};

  // Shuffled, so that the most popular are not all of one family.
  std::vector<std::string> people = DistinctTexts(o.writers + o.receivers, NameFor, rng, false);
  Shuffle(people, rng);
  std::vector<std::string> writerNames(
      people.begin(), people.begin() + std::min<std::ptrdiff_t>(
                                           o.writers, static_cast<std::ptrdiff_t>(people.size())));
  // Receivers are mostly people who also write, plus the two everyone
  // addresses.
  std::vector<std::string> receiverNames = {"All", "Sysop"};
  for (int i = 0; static_cast<int>(receiverNames.size()) < o.receivers; ++i) {
    const std::string& p = people[static_cast<std::size_t>(i + o.writers / 2) % people.size()];
    if (GenKeyOf(p) != "all" && GenKeyOf(p) != "sysop") receiverNames.push_back(p);
  }
  std::vector<std::string> subjects = DistinctTexts(o.subjects, SubjectFor, rng, true);
  Shuffle(subjects, rng);

  const int live = o.liveMessages;
  const int total = live + o.deletedSlots;
  std::vector<char> deleted(static_cast<std::size_t>(total), 0);
  std::fill(deleted.begin() + live, deleted.end(), 1);
  Shuffle(deleted, rng);
  std::vector<char> emptySubject(static_cast<std::size_t>(live), 0);
  int emptyCount = 0;
  for (char& e : emptySubject) {
    if (rng.Below(1000) >= static_cast<std::uint32_t>(o.emptySubjectPerMille)) continue;
    e = 1;
    ++emptyCount;
  }

  // The live messages hold every distinct text at least once, so the
  // counts asked for are the counts a scan of all boards finds; deleted
  // slots draw from the same people and subjects.
  const int writerCount = static_cast<int>(writerNames.size());
  const int receiverCount = static_cast<int>(receiverNames.size());
  const int subjectCount = static_cast<int>(subjects.size());
  std::vector<int> writerOf = Picks(writerCount, live, 1.0, rng);
  std::vector<int> receiverOf = Picks(receiverCount, live, 1.1, rng);
  std::vector<int> subjectOf = Picks(subjectCount, live - emptyCount, 1.0, rng);
  const Zipf writerCurve(writerCount, 1.0), receiverCurve(receiverCount, 1.1),
      subjectCurve(subjectCount, 1.0);

  std::vector<double> boardWeight(static_cast<std::size_t>(o.boards));
  double weightSum = 0;
  for (double& w : boardWeight) weightSum += (w = 0.4 + 1.2 * rng.Unit());

  // Numbers go up with the slots; a deleted message used one up too while
  // the numbers up to the highest leave room for that, else it carries -1.
  int nextNumber = 1;
  int spare = o.highestNumber - live;
  int liveSeen = 0, subjectSeen = 0;
  Stamp when;
  base.slots.reserve(static_cast<std::size_t>(total));
  for (int s = 0; s < total; ++s) {
    GenSlot slot;
    const bool gone = deleted[static_cast<std::size_t>(s)] != 0;
    double u = rng.Unit() * weightSum;
    int board = 1;
    for (double w : boardWeight) {
      if (u < w || board == o.boards) break;
      u -= w;
      ++board;
    }
    int number = -1;
    if (!gone) {
      number = nextNumber++;
    } else if (spare > 0) {
      number = -nextNumber++;
      --spare;
    }
    when.Advance(1 + static_cast<int>(rng.Below(90)));

    int writer, receiver, subject = -1;
    if (gone) {
      writer = writerCurve.Draw(rng);
      receiver = receiverCurve.Draw(rng);
      subject = subjectCurve.Draw(rng);
    } else {
      writer = writerOf[static_cast<std::size_t>(liveSeen)];
      receiver = receiverOf[static_cast<std::size_t>(liveSeen)];
      if (!emptySubject[static_cast<std::size_t>(liveSeen)])
        subject = subjectOf[static_cast<std::size_t>(subjectSeen++)];
      ++liveSeen;
    }
    MsgHdrRec& h = slot.hdr;
    h.msgNum = static_cast<std::int16_t>(number);
    h.timesRead = static_cast<std::uint16_t>(rng.Below(40));
    h.origNet = static_cast<std::uint16_t>(200 + writer % 50);
    h.origNode = static_cast<std::uint16_t>(1 + writer % 300);
    h.origZone = 2;
    h.msgAttr = static_cast<std::uint8_t>((rng.Below(10) == 0 ? AttrLocal : 0) | (gone ? 0x01 : 0));
    h.board = static_cast<std::uint8_t>(board);
    h.postTime = Two(when.minute / 60) + ":" + Two(when.minute % 60);
    h.postDate = Two(when.month) + "-" + Two(when.day) + "-" + Two(when.year % 100);
    h.whoFrom = Decorate(writerNames[static_cast<std::size_t>(writer)], NameCapacity, rng);
    h.whoTo = Decorate(receiverNames[static_cast<std::size_t>(receiver)], NameCapacity, rng);
    h.subject = subject < 0
                    ? std::string(rng.Below(3), ' ')
                    : Decorate(subjects[static_cast<std::size_t>(subject)], SubjectCapacity, rng);
    slot.idx.msgNum = h.msgNum;
    slot.idx.board = h.board;

    const int bodyBytes =
        o.textBytes == 0 ? 0 : static_cast<int>(o.textBytes * (0.3 + 1.4 * rng.Unit()));
    slot.text =
        MessageTextFor(h.whoTo, writer, static_cast<std::uint32_t>(rng.Next()), bodyBytes, rng);
    const std::int32_t blocks =
        static_cast<std::int32_t>((slot.text.size() + BlockText - 1) / BlockText);
    if (base.textBlocks + blocks > BlockLimit) {
      error = "the texts need more than 65536 blocks; choose a smaller text size";
      return GeneratedBase{};
    }
    h.startBlock = static_cast<std::uint16_t>(base.textBlocks);
    h.numBlocks = static_cast<std::uint16_t>(blocks);
    base.textBlocks += blocks;

    if (!gone) {
      ++base.info.totalMsgs;
      ++base.info.activeMsgs[static_cast<std::size_t>(board - 1)];
      if (base.info.lowMsg == 0) base.info.lowMsg = static_cast<std::uint16_t>(number);
    }
    base.slots.push_back(std::move(slot));
  }
  base.info.highMsg = static_cast<std::uint16_t>(nextNumber - 1);
  return base;
}

std::string WriteBase(const GeneratedBase& base, const std::string& dir) {
  const fs::path root = dir.empty() ? fs::path(".") : fs::path(dir);
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return "cannot create " + root.string() + ": " + ec.message();

  const char* const names[] = {MsgInfoName, MsgIdxName, MsgHdrName, MsgToIdxName, MsgTxtName};
  for (const auto& entry : fs::directory_iterator(root, ec)) {
    const std::string have = entry.path().filename().string();
    for (const char* name : names)
      if (have != name && Lower(have) == Lower(name))
        return root.string() + " already holds " + have + "; remove it before writing " + name;
  }
  if (ec) return "cannot list " + root.string() + ": " + ec.message();

  std::vector<unsigned char> info(MsgInfoSize), idx, hdr, toIdx, txt;
  EncodeMsgInfo(base.info, info.data());
  idx.resize(base.slots.size() * MsgIdxSize);
  hdr.resize(base.slots.size() * MsgHdrSize);
  toIdx.resize(base.slots.size() * MsgToIdxSize);
  txt.reserve(static_cast<std::size_t>(base.textBlocks) * MsgTxtSize);
  for (std::size_t i = 0; i < base.slots.size(); ++i) {
    const GenSlot& s = base.slots[i];
    EncodeMsgIdx(s.idx, idx.data() + i * MsgIdxSize);
    EncodeMsgHdr(s.hdr, hdr.data() + i * MsgHdrSize);
    // A deleted message's receiver entry is blanked out the way BBS
    // software marks it.
    MsgToIdxRec to{s.idx.msgNum > 0 ? s.hdr.whoTo : std::string("* Deleted *")};
    EncodeMsgToIdx(to, toIdx.data() + i * MsgToIdxSize);
    for (std::size_t at = 0; at < s.text.size(); at += BlockText) {
      unsigned char block[MsgTxtSize];
      EncodeMsgTxt(MsgTxtRec{s.text.substr(at, BlockText)}, block);
      txt.insert(txt.end(), block, block + MsgTxtSize);
    }
  }

  const std::vector<unsigned char>* contents[] = {&info, &idx, &hdr, &toIdx, &txt};
  for (int f = 0; f < 5; ++f) {
    const fs::path path = root / names[f];
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(contents[f]->data()),
              static_cast<std::streamsize>(contents[f]->size()));
    out.close();
    if (!out) return "cannot write " + path.string();
  }
  return "";
}
