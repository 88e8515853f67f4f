// --csv and --html: the ranking read back with parsers of their own (the
// csv module, html5lib) and the page drawn by a headless Chromium, on a
// phone's width and a desktop's; and what their failures do to the run.
// The ranking's files are the same over a Hudson base and JAM areas: the
// tests that read them run over both formats.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "support/base_fixture.h"
#include "support/both_formats.h"
#include "support/control_writer.h"
#include "support/in_process.h"
#include "support/run_harness.h"
#include "support/screen_text.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Taken from the source tree by its full path, so the tests find the script whatever directory
// they are started in.
const std::string Reader = std::string(MBTALLY_SOURCE_DIR) + "/tests/driver/read_side_files.py";

std::string Python() {
  // Debian's own, where python3-html5lib installs; another python3 on the
  // path may not have it.
  return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// Makes one shell word of any text. Inside single quotes only the quote itself is special, so it
// is written as '\'' (close, escaped quote, reopen): it's becomes 'it'\''s'.
std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The command's standard output; status its exit status.
std::string Output(const std::string& command, int& status) {
  // The command goes through the shell, so callers must quote names with Quoted. Only standard
  // output is collected; a caller that wants the error text as well adds 2>&1 to the command.
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) {
    status = -1;
    return out;
  }
  char buf[4096];
  // Appends exactly the n bytes read, so zero bytes and a short last block are kept as they are; a
  // count of 0 ends the loop.
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int raw = pclose(p);
  // pclose gives a wait status, not an exit code. A command ended by a signal counts as -1, which
  // no exit code can equal.
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

// Used to skip a test when a tool or Python module is absent: it is true only if the check exits
// with 0, and the output of the check is thrown away.
bool Have(const std::string& check) {
  int status = 0;
  Output(check + " >/dev/null 2>&1", status);
  return status == 0;
}

// Texts travel as hex so that spaces and line ends inside them cannot be taken for separators by
// Facts. "4869" gives "Hi", "c3bc" gives the two UTF-8 bytes of ü, and "-" stands for an empty
// text.
std::string Unhex(const std::string& hex) {
  if (hex == "-") return "";
  std::string s;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    s += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return s;
}

// The reader's facts: each line's first word, then its texts.
std::vector<std::vector<std::string>> Facts(const std::string& what, const std::string& file) {
  int status = 0;
  // 2>&1 puts the script's error text into out, so that the check below can show it when the
  // script fails.
  const std::string out =
      Output(Python() + " " + Quoted(Reader) + " " + what + " " + Quoted(file) + " 2>&1", status);
  EXPECT_EQ(status, 0) << out;
  std::vector<std::vector<std::string>> facts;
  std::size_t at = 0;
  while (at < out.size()) {
    // For a last line without a newline end is npos; substr then stops at the end of the text, and
    // at is set to out.size() to finish the loop.
    const std::size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at);
    at = end == std::string::npos ? out.size() : end + 1;
    std::vector<std::string> words;
    // The <= makes even an empty line yield one empty word, so f[0] exists in every fact. "row 31
    // 4869" gives row, 31 and 4869: the last word ends at line.size(), which is 11, and w becomes
    // 12 and leaves the loop.
    for (std::size_t w = 0; w <= line.size();) {
      const std::size_t space = std::min(line.find(' ', w), line.size());
      words.push_back(line.substr(w, space - w));
      w = space + 1;
    }
    facts.push_back(words);
  }
  return facts;
}

// Keeps the order of the facts, so comparing with Names or Labels checks the ranking's order too.
// Lines that do not have exactly one value are passed over.
std::vector<std::string> Texts(const std::vector<std::vector<std::string>>& facts,
                               const std::string& kind) {
  std::vector<std::string> texts;
  for (const auto& f : facts)
    if (f[0] == kind && f.size() == 2) texts.push_back(Unhex(f[1]));
  return texts;
}

// Gives the first value as text, not decoded from hex. "missing" equals no expected number, so an
// absent fact fails the comparison and names the reason.
std::string Number(const std::vector<std::vector<std::string>>& facts, const std::string& kind) {
  for (const auto& f : facts)
    if (f[0] == kind && f.size() == 2) return f[1];
  return "missing";
}

// Writers whose names need quoting in CSV, escaping in HTML and
// converting from code page 437: 15 messages.
struct Scene {
  TempDir dir;
  ControlLines lines;
  explicit Scene(BaseFormat format = BaseFormat::Hudson) {
    // The counts all differ, so the ranking has no ties and its order is certain. \x81, \x94 and
    // \x82 are ü, ö and é in code page 437; the byte \x07 has to come out as '?' in the files.
    const std::vector<std::pair<std::string, int>> writers = {{"Smith, John", 5},
                                                              {"\"Bo\" <b>&co", 4},
                                                              {"j\x81rgen m\x94ller", 3},
                                                              {"Ann 'the' Sysop", 2},
                                                              {"Bell\x07Name", 1}};
    std::vector<BothMessage> messages;
    int n = 0;
    // n runs on across the writers, so the messages alternate between areas 1 and 2, with 8 in the
    // first and 7 in the second. Writers with more than one message are spread over both, and
    // their counts are right only if the areas are added up.
    for (const auto& [name, count] : writers)
      for (int i = 0; i < count; ++i, ++n) messages.push_back({1 + n % 2, "All", name, "Hi"});
    WriteMessages(format, dir.File("base"), messages);
    lines.systemName = "Caf\x82 <Bits> & Bytes";
    // More positions than the five writers, so nobody is cut off. Tests that want an empty ranking
    // set it to "0" before Run.
    lines.topN = "12";
    lines.boards = AreaLines(format, {1, 2});
    lines.basePath = dir.File("base");
    lines.reportPath = dir.File("report.txt");
  }
  // The options with "<dir>" standing for the scene's directory.
  std::string Here(std::string text) const {
    // Replaces every occurrence, 5 being the length of "<dir>". The search starts from the front
    // each time, so it ends only because the directory's own path does not contain "<dir>".
    for (std::size_t at; (at = text.find("<dir>")) != std::string::npos;)
      text.replace(at, 5, dir.Path());
    return text;
  }
  std::vector<std::string> Here(const std::vector<std::string>& options) const {
    std::vector<std::string> placed;
    for (const std::string& o : options) placed.push_back(Here(o));
    return placed;
  }
  // Writes the control file from lines at each call, so changes to lines must come before it. The
  // control file goes last on the command line, and the return value is the program's exit code.
  int Run(std::vector<std::string> options) {
    WriteControlFile(dir.File("w.ctl"), lines);
    options.push_back(dir.File("w.ctl"));
    StartInProcessRun();
    return RunProgramInProcess(options);
  }
};

// The first row is the header, which is why Names and Labels start at 1. Shares are parts of 15
// messages with one decimal: 5/15 is 33.3 and 4/15 is 26.7. Names come out with their letter case
// evened, <b> as <B> and 'the' as 'The'.
const std::vector<std::vector<std::string>> ExpectedRows = {
    {"rank", "name", "count", "share"},    {"1", "Smith, John", "5", "33.3"},
    {"2", "\"Bo\" <B>&co", "4", "26.7"},   {"3", "Jürgen Möller", "3", "20.0"},
    {"4", "Ann 'The' Sysop", "2", "13.3"}, {"5", "Bell?name", "1", "6.7"},
};

class SideFilesInBothFormats : public testing::TestWithParam<FormatParam> {
 protected:
  BaseFormat format = GetParam().format;
};
// The empty first argument leaves the test names without a prefix; FormatParamName supplies the
// part that tells the formats apart.
INSTANTIATE_TEST_SUITE_P(, SideFilesInBothFormats, testing::ValuesIn(BothFormats), FormatParamName);

TEST_P(SideFilesInBothFormats, TheCsvReadsBackWithACsvParser) {
  if (!Have(Python() + " -c 'import csv'")) GTEST_SKIP() << "python3 is not installed";
  Scene s(format);
  ASSERT_EQ(s.Run({"--csv", s.dir.File("w.csv")}), 0);
  std::vector<std::vector<std::string>> rows;
  for (const auto& f : Facts("csv", s.dir.File("w.csv"))) {
    // Checks the kind of each line before decoding it, as the words after another kind need not be
    // hex.
    ASSERT_EQ(f[0], "row") << "the file is not CSV with CR LF: " << f[0];
    std::vector<std::string> row;
    for (std::size_t i = 1; i < f.size(); ++i) row.push_back(Unhex(f[i]));
    rows.push_back(row);
  }
  EXPECT_EQ(rows, ExpectedRows);
}

TEST_P(SideFilesInBothFormats, TheCsvOfNoPositionsIsItsHeader) {
  Scene s(format);
  s.lines.topN = "0";
  ASSERT_EQ(s.Run({"--csv", s.dir.File("w.csv")}), 0);
  const std::vector<unsigned char> bytes = ReadFileBytes(s.dir.File("w.csv"));
  // Compared byte for byte and without Python, so this test also runs where the parser test is
  // skipped, and it pins the CR LF line end.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "rank,name,count,share\r\n");
}

std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (std::size_t i = 1; i < ExpectedRows.size(); ++i) names.push_back(ExpectedRows[i][1]);
  return names;
}

std::vector<std::string> Labels() {
  std::vector<std::string> labels;
  for (std::size_t i = 1; i < ExpectedRows.size(); ++i)
    labels.push_back(ExpectedRows[i][0] + ". " + ExpectedRows[i][1]);
  return labels;
}

TEST_P(SideFilesInBothFormats, ThePageIsStrictHtml5WithEveryName) {
  if (!Have(Python() + " -c 'import html5lib'")) GTEST_SKIP() << "python3-html5lib is missing";
  Scene s(format);
  // --since is given so that the page has a period to print; it ends on 05-03-1994, the same date
  // as in the heading.
  ASSERT_EQ(s.Run({"--since", "1994-01-01", "--html", s.dir.File("w.html")}), 0);
  const auto facts = Facts("html", s.dir.File("w.html"));
  EXPECT_EQ(Number(facts, "bars"), "5");
  EXPECT_EQ(Texts(facts, "cell"), Names());
  EXPECT_EQ(Texts(facts, "label"), Labels());
  EXPECT_EQ(Number(facts, "outside"), "0") << "a script or something loaded from elsewhere";
  EXPECT_EQ(Number(facts, "viewport"), "1");
  // The heading is compared after HTML parsing, so <Bits> and & appear as plain characters here;
  // had they not been escaped, the parser would have read <Bits> as a tag.
  EXPECT_EQ(
      Texts(facts, "heading"),
      std::vector<std::string>{"Best Message Writers found on Café <Bits> & Bytes on 05-03-1994"});
  const std::vector<unsigned char> bytes = ReadFileBytes(s.dir.File("w.html"));
  const std::string page(bytes.begin(), bytes.end());
  EXPECT_NE(page.find("Messages written from 01-01-1994 to 05-03-1994"), std::string::npos);
  EXPECT_NE(page.find("Total Scanned: 15, Selected: 15"), std::string::npos);
}

TEST_P(SideFilesInBothFormats, APageOfNoPositionsIsStrictHtml5Too) {
  if (!Have(Python() + " -c 'import html5lib'")) GTEST_SKIP() << "python3-html5lib is missing";
  Scene s(format);
  s.lines.topN = "0";
  ASSERT_EQ(s.Run({"--html", s.dir.File("w.html")}), 0);
  const auto facts = Facts("html", s.dir.File("w.html"));
  EXPECT_EQ(Number(facts, "bars"), "0");
  EXPECT_TRUE(Texts(facts, "cell").empty());
  EXPECT_EQ(Number(facts, "viewport"), "1");
}

// Chromium as the Debian package installs it, started so that it asks
// nothing of the network, in a profile of its own.
std::string Chromium(const TempDir& dir, const std::string& what, const std::string& page) {
  // what is put into the command unquoted so that it can hold several switches; a caller must
  // quote any path inside it, as the screenshot test does. The result is the program's standard
  // output, which matters for --dump-dom.
  std::string command =
      "chromium --headless --disable-gpu --disable-quic --no-first-run "
      "--disable-background-networking --disable-component-update "
      "--disable-sync --user-data-dir=" +
      Quoted(dir.File("profile-" + std::to_string(std::rand())));
  if (geteuid() == 0) command += " --no-sandbox";  // Chromium refuses root with its sandbox
  int status = 0;
  const std::string out =
      Output(command + " " + what + " " + Quoted("file://" + page) + " 2>/dev/null", status);
  EXPECT_EQ(status, 0);
  return out;
}

TEST(SideFiles, ChromiumDrawsABarForEveryPosition) {
  if (!Have("command -v chromium")) GTEST_SKIP() << "chromium is not installed";
  if (!Have(Python() + " -c 'import html5lib, zlib'"))
    GTEST_SKIP() << "python3-html5lib is missing";
  Scene s;
  ASSERT_EQ(s.Run({"--html", s.dir.File("w.html")}), 0);
  // A phone's width and a desktop's, at the same height. The bars are counted in the picture
  // itself, so one that is in the markup but not drawn is noticed.
  for (const char* size : {"390,1400", "1280,1400"}) {
    SCOPED_TRACE(size);
    const std::string png = s.dir.File(std::string("page-") + size + ".png");
    Chromium(s.dir, std::string("--window-size=") + size + " --screenshot=" + Quoted(png),
             s.dir.File("w.html"));
    ASSERT_TRUE(PathExists(png));
    EXPECT_EQ(Number(Facts("png", png), "bars"), "5");
  }
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // Facts opens the file on the next line.
  std::ofstream(s.dir.File("dom.html")) << Chromium(s.dir, "--dump-dom", s.dir.File("w.html"));
  const auto dom = Facts("dom", s.dir.File("dom.html"));
  EXPECT_EQ(Texts(dom, "cell"), Names());
  EXPECT_EQ(Texts(dom, "label"), Labels());
  EXPECT_EQ(Number(dom, "bars"), "5");
}

// A message's text without its MSGID line, which names the second it was
// stored in.
std::string WithoutMsgId(const std::string& text) {
  const std::size_t at = text.find("\x01MSGID:");
  if (at == std::string::npos) return text;
  // Cuts from the \x01 up to and including the CR that ends the line, and joins what stands before
  // and after it.
  return text.substr(0, at) + text.substr(text.find('\r', at) + 1);
}

// A CSV or page that cannot be written ends the run with its numbered error
// after the report, and the report is posted as it would be without it.
TEST(SideFiles, AFileThatCannotBeWrittenEndsTheRunAfterThePost) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    int exitCode;
    std::string line;
  };
  // The exit code is the number in the error line: 3 for a directory that does not exist, 5 for a
  // path that is itself a directory.
  const std::vector<Case> cases = {
      {"a CSV in a missing directory",
       {"--csv", "<dir>/none/w.csv"},
       3,
       "Run-time error 3: path not found on <dir>/none/w.csv"},
      {"a page over a directory",
       {"--html", "<dir>/base"},
       5,
       "Run-time error 5: file access denied on <dir>/base"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    s.lines.postOption = "POSTYES";
    const std::vector<std::string> options = s.Here(c.options);
    EXPECT_EQ(s.Run(options), c.exitCode);
    const std::string screen = WholeScreenText();
    EXPECT_NE(screen.find(s.Here(c.line)), std::string::npos) << screen;
    const std::vector<MsgHdrRec> headers = ReadHeaderFile(s.dir.File("base"));
    // The scene's 15 messages and the posted report make 16. The ASSERT also guards headers.back()
    // below.
    ASSERT_EQ(headers.size(), 16u) << "the report was stored";
    EXPECT_TRUE(PathExists(s.lines.reportPath));

    // A second scene with its own directory posts the same report without a side file and serves
    // as the pattern for the message. The two may be stored in different seconds, hence
    // WithoutMsgId on both.
    Scene plain;
    plain.lines.postOption = "POSTYES";
    ASSERT_EQ(plain.Run({}), 0);
    const std::vector<MsgHdrRec> plainHeaders = ReadHeaderFile(plain.dir.File("base"));
    ASSERT_EQ(plainHeaders.size(), 16u);
    EXPECT_EQ(WithoutMsgId(ReadMessageBody(s.dir.File("base"), headers.back())),
              WithoutMsgId(ReadMessageBody(plain.dir.File("base"), plainHeaders.back())))
        << "the message is the one a run without the file posts";
  }
}

TEST_P(SideFilesInBothFormats, PathsOfTheBaseTheReportOrTheControlFileAreRefused) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string line;
    // Left empty, as {} in the table, the row runs for both formats.
    std::optional<BaseFormat> only;  // a row of one format's files
  };
  // Some paths differ from the real file only in letter case, such as MSGHDR.BBS for MsgHdr.Bbs
  // and area1.jhr for area1.JHR, so the refusal must hold even where the system would treat them
  // as two files. The message quotes the path as typed.
  const std::vector<Case> cases = {
      {"a CSV over a base file",
       {"--csv", "<dir>/base/MSGHDR.BBS"},
       "Unable to create [<dir>/base/MSGHDR.BBS]: it names a file of the message base",
       BaseFormat::Hudson},
      {"a page as the export list",
       {"--html", "<dir>/base/echomail.bbs"},
       "Unable to create [<dir>/base/echomail.bbs]: it names a file of the message base",
       BaseFormat::Hudson},
      {"a CSV over an area's header file, named in the other letter case",
       {"--csv", "<dir>/base/area1.jhr"},
       "Unable to create [<dir>/base/area1.jhr]: it names a file of the message base",
       BaseFormat::Jam},
      {"a page over an area's index",
       {"--html", "<dir>/base/area2.jdx"},
       "Unable to create [<dir>/base/area2.jdx]: it names a file of the message base",
       BaseFormat::Jam},
      {"a page over the report",
       {"--html", "<dir>/report.txt"},
       "Unable to create [<dir>/report.txt]: it names the report",
       {}},
      {"a CSV over the control file",
       {"--csv", "<dir>/w.ctl"},
       "Unable to create [<dir>/w.ctl]: it names the control file",
       {}},
      {"the page and the CSV in one file",
       {"--csv", "<dir>/x", "--html", "<dir>/x"},
       "Unable to create [<dir>/x]: it names the CSV file",
       {}},
  };
  // The file of the base whose bytes must stay.
  const std::string kept = format == BaseFormat::Hudson ? "base/MsgHdr.Bbs" : "base/area1.JHR";
  for (const Case& c : cases) {
    // The optional is tested first, since it may be read only when it holds a format.
    if (c.only && *c.only != format) continue;
    SCOPED_TRACE(c.name);
    Scene s(format);
    const std::vector<std::string> options = s.Here(c.options);
    WriteControlFile(s.dir.File("w.ctl"), s.lines);
    const std::vector<unsigned char> header = ReadFileBytes(s.dir.File(kept));
    // Without this, a header file that could not be read before or after the run might compare as
    // equal and prove nothing.
    ASSERT_FALSE(header.empty());
    EXPECT_EQ(s.Run(options), 1);
    const std::string screen = WholeScreenText();
    EXPECT_NE(screen.find(s.Here(c.line)), std::string::npos) << screen;
    EXPECT_FALSE(PathExists(s.lines.reportPath)) << "refused before the report";
    EXPECT_EQ(ReadFileBytes(s.dir.File(kept)), header);
  }
}

}  // namespace
