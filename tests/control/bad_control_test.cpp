// Hostile control files and paths, each a whole run with one clear end:
// random bytes, huge files and lines, long paths, control bytes in names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/hudson/records.h"
#include "platform/console.h"
#include "support/base_fixture.h"
#include "support/control_writer.h"
#include "support/in_process.h"
#include "support/run_harness.h"
#include "support/screen_text.h"
#include "support/temp_dir.h"

namespace {

// Each case gets its own directory, message base and set of valid control lines, so it only
// changes what it wants to break and leaves nothing behind for the next case.
struct Setting {
  TempDir dir;
  std::string base;
  ControlLines lines;
  Setting() {
    base = dir.File("msgbase");
    mkdir(base.c_str(), 0755);
    WriteThreeBoardBase(base);
    lines.basePath = base;
    lines.reportPath = dir.File("REPORT.TXT");
    lines.postOption = "POSTYES";
  }
  // Writes the lines as they stand at the time of the call; a case has to make its changes first.
  std::string Write(const std::string& name) {
    std::string path = dir.File(name);
    WriteControlFile(path, lines);
    return path;
  }
};

// The length comes from the string's size, so zero bytes inside it are written too.
void WriteBytes(const std::string& path, const std::string& bytes) {
  WriteFileBytes(path, std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

// The generator's sequence is fixed by the C++ standard for a given seed, so a failing seed can be
// run again with the same bytes. Each draw gives one byte, its lowest.
std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// One row of the table. The optional last function runs after the program has ended, on the same
// setting, and can look at the files it left.
struct BadControl {
  const char* name;
  // Builds the setting and gives the control file's path.
  std::function<std::string(Setting&)> make;
  int exitCode;
  const char* screen;  // a text the final screen shows
  std::function<void(Setting&)> more = nullptr;
};

std::string ScreenText() {
  return WholeScreenText();
}

const char* const Finished = "MBTALLY v2.7 finished.";

TEST(BadControl, EachHasOneEnd) {
  const std::vector<BadControl> cases = {
      {"empty file",
       [](Setting& s) {
         WriteBytes(s.dir.File("c.ctl"), "");
         return s.dir.File("c.ctl");
       },
       1, "Invalid option [] found on Line [6] of"},
      {"a directory", [](Setting& s) { return s.dir.Path(); }, 1, "Unable to open Control-File ["},
      {"100,000 board lines",
       [](Setting& s) {
         s.lines.boards.clear();
         // The numbers cycle through 1 to 200, so each board is listed about 500 times, yet the
         // screen must report 200 boards: repeats count once.
         for (int i = 0; i < 100000 - 11; ++i)
           s.lines.boards.push_back(std::to_string(i % 200 + 1));
         return s.Write("c.ctl");
       },
       0, "Scanned 13 message's in 200 boards"},
      {"a first line of 100,000 characters",
       [](Setting& s) {
         s.lines.systemName = std::string(100000, 'N');
         return s.Write("c.ctl");
       },
       0, Finished,
       [](Setting& s) {
         // The posted message is the last header in the base, so its body is the one to search.
         std::vector<MsgHdrRec> h = ReadHeaderFile(s.base);
         // The leading space and the words up to "on " take 31 characters, which leaves 49 of the
         // 100,000 letters within the 80.
         std::string body = ReadMessageBody(s.base, h.back());
         // The heading keeps the first 80 characters.
         EXPECT_NE(body.find("\r Best Message Writers found on " + std::string(49, 'N') + "\r"),
                   std::string::npos);
       }},
      {"a control path of 255 characters",
       [](Setting& s) {
         // The 1 is for the slash between directory and name. The directory's path must be shorter
         // than 254 characters, or the unsigned subtraction leaves no usable length.
         std::string name(255 - s.dir.Path().size() - 1, 'c');
         return s.Write(name);
       },
       0, Finished},
      {"a file name longer than the system allows",
       [](Setting&) { return "/tmp/" + std::string(300, 'x'); }, 1,
       "Unable to open Control-File [/tmp/xxx"},
      {"a report path of 255 characters, used whole",
       [](Setting& s) {
         s.lines.reportPath = s.dir.Path() + "/" + std::string(255 - s.dir.Path().size() - 1, 'r');
         // The check afterwards looks for the report on disk, so the option has to be set before
         // the control file is written.
         s.lines.deleteOption = "DELNO";
         return s.Write("c.ctl");
       },
       0, Finished, [](Setting& s) { EXPECT_TRUE(PathExists(s.lines.reportPath)); }},
      {"a base path of 255 characters that does not exist",
       [](Setting& s) {
         // The base directory itself exists; only the long name below it is missing, so the run
         // fails on opening the base and not on the control file.
         s.lines.basePath = s.base + "/" + std::string(255 - s.base.size() - 1, 'b');
         return s.Write("c.ctl");
       },
       1, "Unable to open MessageBase in ["},
      {"control bytes in the names",
       [](Setting& s) {
         // The length is given because a plain literal would end at the zero byte after "Sys": 3 +
         // 1 + 3 + 3 control bytes + 3 = 13.
         s.lines.systemName = std::string("Sys\x00tem\x01\x07\x1B[2J", 13);
         // The literal is split because "F" is a hex digit: joined, "\x01F" would be read as the
         // single byte 0x1F.
         s.lines.postFrom = std::string(
             "\x01"
             "From\x00\x1F",
             7);
         // Looks like a MSGID line of its own. If it began a line of the body, the count below
         // would be 3.
         s.lines.postTo = "\x01MSGID: 1:1/1 0";
         return s.Write("c.ctl");
       },
       0, Finished,
       [](Setting& s) {
         std::vector<MsgHdrRec> h = ReadHeaderFile(s.base);
         EXPECT_EQ(h.back().whoFrom, std::string("\x01"
                                                 "From\x00\x1F",
                                                 7))
             << "the header keeps the bytes";
         std::string body = ReadMessageBody(s.base, h.back());
         // Only the PID and MSGID lines may begin with 0x01.
         int controlLines = body.empty() || body[0] != '\x01' ? 0 : 1;
         // Looks at the byte after each "\r", where a new line begins. The first line has no "\r"
         // before it, so its first byte is counted separately above.
         for (std::size_t at = body.find('\r'); at + 1 < body.size(); at = body.find('\r', at + 1))
           if (body[at + 1] == '\x01') ++controlLines;
         EXPECT_EQ(controlLines, 2);
       }},
      {"the end mark inside line 3",
       [](Setting& s) {
         s.lines.postFrom = "Sys\x1Aop";
         return s.Write("c.ctl");
       },
       1, "Invalid option [] found on Line [6] of"},
      {"control bytes in the control file's name",
       [](Setting& s) { return s.Write(std::string("c\x01\x02\x1F\x7F.ctl")); }, 0, Finished},
  };

  for (const BadControl& c : cases) {
    SCOPED_TRACE(c.name);
    Setting s;
    // The files are made before the run starts, and the screen is read before the extra check, so
    // the text belongs to this case alone.
    const std::string path = c.make(s);
    StartInProcessRun();
    EXPECT_EQ(RunProgramInProcess({path}), c.exitCode);
    const std::string screen = ScreenText();
    EXPECT_NE(screen.find(c.screen), std::string::npos) << screen;
    if (c.more) c.more(s);
  }
}

// Random bytes end either at a keyword, number or path line that is refused
// (exit 1 and its message) or at a number line that is not a number (106
// and the run-time error line).
TEST(BadControl, RandomBytesEndWithTheirMessage) {
  // Count how often each kind of end occurs, so the test can't pass with one of them never
  // reached.
  int keyword = 0, number = 0;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    Setting s;
    const std::string path = s.dir.File("random.ctl");
    // Sizes grow with the seed, from 50 bytes to 2000.
    std::string bytes = RandomBytes(seed * 50, seed);
    if (seed % 2 == 0) {
      // Line ends now and then, so that the fixed lines are short.
      for (std::size_t i = 7; i < bytes.size(); i += 9) bytes[i] = '\n';
    }
    WriteBytes(path, bytes);
    StartInProcessRun();
    const int code = RunProgramInProcess({path});
    const std::string screen = ScreenText();
    SCOPED_TRACE("seed " + std::to_string(seed));
    if (code == 1) {
      ++keyword;
      EXPECT_TRUE(screen.find("Invalid option [") != std::string::npos ||
                  screen.find("Invalid number [") != std::string::npos ||
                  screen.find("Invalid path [") != std::string::npos)
          << screen;
    } else {
      // Every code other than 1 lands here, so an unexpected one, such as 0, fails the comparison
      // with 106.
      ++number;
      EXPECT_EQ(code, 106);
      EXPECT_NE(screen.find("Run-time error 106: invalid numeric format ["), std::string::npos)
          << screen;
      EXPECT_NE(screen.find("] of [" + path + "]"), std::string::npos) << screen;
    }
    // The base starts with 14 index entries; a posted message would add another.
    EXPECT_EQ(ReadIndexFile(s.base).size(), 14u) << "nothing is posted";
  }
  EXPECT_GT(keyword, 0);
  EXPECT_GT(number, 0);
}

}  // namespace
