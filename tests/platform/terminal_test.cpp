// The program drawn in a real terminal emulator: what the terminal shows
// must be the screen model, whatever the terminal did on its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/hudson/base.h"
#include "base/hudson/hudson_areas.h"
#include "platform/console.h"
#include "stats/scan.h"
#include "stats/tally.h"
#include "support/base_fixture.h"
#include "support/control_writer.h"
#include "support/in_process.h"
#include "support/real_terminal.h"
#include "support/run_harness.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace {

TEST(Terminal, TheBackgroundFoundAtTheStartIsKeptInEveryLine) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  // A blue screen, as a previous program may leave it.
  TermScreen screen = RunInTerminal({}, dir.Path(), "printf '\\033[44m\\033[2J\\033[H'");
  ASSERT_EQ(screen.exitCode, 1);
  ASSERT_EQ(screen.Row(13), "Example: MBTALLY /etc/mbtally/writers.ctl");
  int checked = 0;
  for (int r : {1, 5, 7, 9, 11, 13}) {
    std::size_t width = screen.Row(r).size();
    for (std::size_t c = 0; c < width; ++c) {
      EXPECT_EQ(screen.Cells(r)[c].bg, 44) << "row " << r << " col " << c + 1;
      ++checked;
    }
  }
  EXPECT_GT(checked, 100);
  EXPECT_EQ(screen.rows[4][0].fg, SgrLightRed) << "the foreground is still set";
}

TEST(Terminal, AStopPaintsOverWhatTheTerminalEchoed) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  // Typed during the 600 ms beep of the usage text: the terminal echoes the
  // keys and then "^C" after them, before the program writes its own "^C"
  // at the start of the row.
  TermScreen screen = RunInTerminal({}, dir.Path(), "", {"xyz", "C-c"});
  ASSERT_EQ(screen.exitCode, 255);
  EXPECT_EQ(screen.Row(1), "MBTALLY v2.7");
  EXPECT_EQ(screen.Row(5), "^C");
  for (int r = 2; r <= 25; ++r) {
    if (r == 5) continue;
    EXPECT_EQ(screen.Row(r), "") << "row " << r;
  }
  EXPECT_TRUE(screen.cursorVisible);
  EXPECT_EQ(screen.cursorRow, 6);
}

// The run in a process group of its own on a terminal whose foreground is
// another group, as "mbtally ctl &" from an interactive shell: a stop must
// still end it with 255, not leave it stopped for touching the terminal.
TEST(Terminal, AStopOfABackgroundRunEndsItWith255) {
  TempDir dir;
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  pid_t session = fork();
  if (session == 0) {
    close(master);
    setsid();
    if (ioctl(slave, TIOCSCTTY, 0) != 0) _exit(120);
    pid_t run = fork();
    if (run == 0) {
      setpgid(0, 0);  // not the terminal's foreground group
      if (chdir(dir.Path().c_str()) != 0) _exit(121);
      execl(MBTALLY_BINARY, MBTALLY_BINARY, static_cast<char*>(nullptr));
      _exit(127);
    }
    setpgid(run, run);
    usleep(150 * 1000);  // inside the usage text's 600 ms beep
    kill(run, SIGTERM);
    int status = 0;
    waitpid(run, &status, WUNTRACED);
    if (WIFSTOPPED(status)) {
      kill(run, SIGKILL);
      waitpid(run, &status, 0);
      _exit(122);
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 123);
  }
  close(slave);
  // Keep the terminal's output drained so that the run never blocks on it.
  char buf[4096];
  int status = 0;
  while (waitpid(session, &status, WNOHANG) == 0) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20) > 0 && read(master, buf, sizeof buf) <= 0) usleep(20 * 1000);
  }
  close(master);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 122) << "the run was stopped by its terminal";
  EXPECT_EQ(WEXITSTATUS(status), 255);
}

// Console steps run in a child whose controlling terminal is a fresh pty
// (of the given size, or of none); gives all the console sent to that
// terminal, or "" when the child failed. Echo writes what the terminal
// itself would have shown (its echo).
std::string ConsoleOnATerminal(void (*steps)(void (*echo)(const char*)), winsize size = {}) {
  static int slaveFd = -1;
  int master = -1;
  if (openpty(&master, &slaveFd, nullptr, nullptr, size.ws_col > 0 ? &size : nullptr) != 0)
    return "";
  pid_t child = fork();
  if (child == 0) {
    close(master);
    setsid();
    if (ioctl(slaveFd, TIOCSCTTY, 0) != 0) _exit(120);
    setenv("TERM", "xterm", 1);
    unsetenv("NO_COLOR");
    UseTerminal(PosixTerminal());
    console::Start();
    steps([](const char* text) {
      if (write(slaveFd, text, strlen(text)) < 0) _exit(121);
    });
    _exit(0);
  }
  close(slaveFd);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<std::size_t>(n));
  close(master);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : "";
}

// The banner clears the screen again when the base stays locked; keys typed
// during that wait were echoed by the terminal, so the clear must reach the
// terminal as a clear, not as "nothing changed".
TEST(Terminal, EveryClearOfTheScreenClearsTheTerminal) {
  std::string out = ConsoleOnATerminal([](void (*echo)(const char*)) {
    console::ClearScreen();
    console::Write("first");
    console::EndLine();
    echo("typed");
    console::ClearScreen();
    console::Write("second");
    console::EndLine();
  });
  std::size_t typed = out.find("typed");
  ASSERT_NE(typed, std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[2J", typed), std::string::npos) << "no clear after the echo";
  EXPECT_NE(out.find("second", typed), std::string::npos);
}

// Rows 7 and 8 as a terminal showed them after each draw of a stream: the
// glyphs (UTF-8) by position, a clear wiping them all.
std::vector<std::pair<std::string, std::string>> RowsAfterEachDraw(const std::string& out) {
  std::vector<std::vector<std::string>> grid(console::ScreenRows,
                                             std::vector<std::string>(console::ScreenCols, " "));
  std::vector<std::pair<std::string, std::string>> seen;
  auto rowText = [&grid](int row) {
    std::string s;
    for (const std::string& g : grid[static_cast<std::size_t>(row - 1)]) s += g;
    return s;
  };
  int row = 1, col = 1;
  for (std::size_t i = 0; i < out.size();) {
    if (out.compare(i, 2, "\x1b[") == 0) {
      std::size_t j = i + 2;
      while (j < out.size() && !(out[j] >= 0x40 && out[j] <= 0x7e)) ++j;
      if (j == out.size()) break;
      const std::string params = out.substr(i + 2, j - i - 2);
      if (out[j] == 'H') {
        row = 1, col = 1;
        std::sscanf(params.c_str(), "%d;%d", &row, &col);
      } else if (out[j] == 'J' && params == "2") {
        for (auto& r : grid) std::fill(r.begin(), r.end(), " ");
      } else if (out[j] == 'l' && params == "?7") {
        // Every draw starts by switching the margins off.
        seen.emplace_back(rowText(7), rowText(8));
      }
      i = j + 1;
      continue;
    }
    const auto c = static_cast<unsigned char>(out[i]);
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    if (c >= 0x20 && c != 0x7f && row <= console::ScreenRows && col <= console::ScreenCols)
      grid[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(col - 1)] = out.substr(i, n);
    if (c >= 0x20 && c != 0x7f) ++col;
    i += n;
  }
  seen.emplace_back(rowText(7), rowText(8));
  return seen;
}

std::string ScanBaseDir;

// On a terminal someone watches the bar, so the scan draws it message by
// message: the draw forced by a board without messages shows the bar as the
// boards before it left it, not as the whole scan leaves it.
TEST(Terminal, TheScanShowsTheBarStepByStepOnATerminal) {
  TempDir dir;
  ScanBaseDir = dir.Dir();
  {
    BaseFixture b(dir.Path());
    int num = 0;
    for (int i = 0; i < 5; ++i) b.Add(1, ++num, "All", "Ann", "Hi");
    for (int i = 0; i < 3; ++i) b.Add(3, ++num, "All", "Bob", "Hi");
    b.Write();
  }
  std::string out = ConsoleOnATerminal([](void (*)(const char*)) {
    if (!console::Draws()) _exit(122);
    console::ClearScreen();
    MessageBase mb(ScanBaseDir);
    TallyTable t;
    if (!ReserveTallyTable(t)) _exit(123);
    const ScanResult r = ScanBase(mb, StatKind::From, HudsonBoardTable({1, 2, 3}), std::move(t));
    if (r.messagesScanned != 8) _exit(124);
  });
  ASSERT_FALSE(out.empty()) << "the child failed";
  // Columns 18 to 27 of row 8, a full block as '#' and a light shade as '.'.
  auto bar = [](const std::string& row8) {
    std::string s;
    for (std::size_t i = 0; i < row8.size();) {
      const auto c = static_cast<unsigned char>(row8[i]);
      const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
      const std::string g = row8.substr(i, n);
      s += g == "\u2588" ? "#" : g == "\u2591" ? "." : g.size() == 1 ? g : "?";
      i += n;
    }
    return s.substr(17, 10);
  };
  std::vector<std::string> barAtBoardTwo;
  for (const auto& [row7, row8] : RowsAfterEachDraw(out))
    if (row7.find("No messages in board [2]") != std::string::npos)
      barAtBoardTwo.push_back(bar(row8));
  ASSERT_FALSE(barAtBoardTwo.empty()) << "board 2 was never drawn";
  EXPECT_EQ(barAtBoardTwo.front(), "####......");
  // Only the model: nothing to draw on.
  UseTerminal(ModelOnlyTerminal());
  console::Start();
  EXPECT_FALSE(console::Draws());
}

// What a stream sent to a terminal did with margins, positions and the
// cursor shape, for a terminal that shows cols x rows of the screen.
struct Trace {
  std::string fault;  // the first position or glyph outside that part, "" when none
  int glyphs = 0;
  int glyphsWithMargins = 0;       // drawn while automatic margins were on
  std::string lastShape = "none";  // parameter of the last DECSCUSR
  bool marginsOn = true;           // DECAWM at the end
};

Trace TraceOutput(const std::string& out, int cols, int rows) {
  Trace t;
  int row = 1, col = 1;
  for (std::size_t i = 0; i < out.size();) {
    auto fault = [&](const std::string& what) {
      if (t.fault.empty()) t.fault = what + " at byte " + std::to_string(i);
    };
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (c == 0x1b && i + 1 < out.size() && out[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < out.size() && !(out[j] >= 0x40 && out[j] <= 0x7e)) ++j;
      if (j == out.size()) break;
      std::string params = out.substr(i + 2, j - i - 2);
      char final = out[j];
      if (final == 'H') {
        int r = 1, k = 1;
        std::sscanf(params.c_str(), "%d;%d", &r, &k);
        if (r > rows || k > cols)
          fault("cursor sent to " + std::to_string(r) + ";" + std::to_string(k));
        row = std::min(r, rows);
        col = std::min(k, cols);
      } else if ((final == 'h' || final == 'l') && params == "?7") {
        t.marginsOn = final == 'h';
      } else if (final == 'q' && !params.empty() && params.back() == ' ') {
        t.lastShape = params.substr(0, params.size() - 1);
      }
      i = j + 1;
      continue;
    }
    if (c == '\r') col = 1;
    if (c == '\n') row = std::min(row + 1, rows);
    if (c < 0x20 || c == 0x7f) {
      ++i;
      continue;
    }
    ++t.glyphs;
    if (t.marginsOn) ++t.glyphsWithMargins;
    if (col > cols)
      fault("glyph past column " + std::to_string(cols) + " on row " + std::to_string(row));
    ++col;
    i += c < 0x80 ? 1u : (c >> 5) == 6 ? 2u : (c >> 4) == 14 ? 3u : 4u;
  }
  return t;
}

winsize SizeOf(int cols, int rows) {
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  return ws;
}

// An end before the screen was ever cleared (no memory for the tables)
// shows the cursor and gives the terminal its own shape and margins back.
TEST(Terminal, AnEndBeforeTheBannerGivesTheTerminalItsOwnCursorShapeBack) {
  std::string out = ConsoleOnATerminal([](void (*)(const char*)) {
    console::Write("Run-time error 203: out of memory");
    console::EndLine();
    console::SetCursorType(0x06, 0x07);
    console::Finish();
  });
  std::size_t text = out.find("Run-time error 203");
  ASSERT_NE(text, std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[?25h", text), std::string::npos);
  Trace t = TraceOutput(out, 80, 25);
  EXPECT_EQ(t.lastShape, "0");
  EXPECT_TRUE(t.marginsOn);
}

// The underline of ShowCursor is the run's own; the end of the run gives
// the terminal back the shape it shows for every other program.
TEST(Terminal, TheUnderlineCursorLastsUntilTheEndOfTheRun) {
  std::string out = ConsoleOnATerminal([](void (*echo)(const char*)) {
    console::ClearScreen();
    console::SetCursorType(0x06, 0x07);
    console::Write("during the run");
    console::EndLine();
    echo("<end>");
    console::Finish();
  });
  std::size_t end = out.find("<end>");
  ASSERT_NE(end, std::string::npos) << out;
  EXPECT_EQ(TraceOutput(out.substr(0, end), 80, 25).lastShape, "3")
      << "no underline during the run";
  Trace atEnd = TraceOutput(out.substr(end), 80, 25);
  EXPECT_EQ(atEnd.lastShape, "0");
  EXPECT_TRUE(atEnd.marginsOn);
}

// A terminal made smaller during the run: what it showed may have been
// cut or reflowed, so all of the part that still fits is painted again.
TEST(Terminal, AResizedTerminalIsPaintedAgainWithinItsNewSize) {
  std::string out = ConsoleOnATerminal(
      [](void (*echo)(const char*)) {
        console::ClearScreen();
        for (int r = 1; r <= console::ScreenRows; ++r) {
          console::GotoXY(1, r);
          console::Write(std::string(console::ScreenCols - 1, static_cast<char>('a' + r)));
        }
        console::Flush(true);
        int fd = open("/dev/tty", O_RDWR);
        winsize small = SizeOf(60, 20);
        if (fd < 0 || ioctl(fd, TIOCSWINSZ, &small) != 0) _exit(122);
        close(fd);
        echo("<resized>");
        console::GotoXY(1, 1);
        console::Write("x");
        console::Flush(true);
      },
      SizeOf(80, 25));
  std::size_t resized = out.find("<resized>");
  ASSERT_NE(resized, std::string::npos) << out;
  std::string after = out.substr(resized + 9);
  EXPECT_NE(after.find("\x1b[2J"), std::string::npos) << "not cleared";
  Trace t = TraceOutput(after, 60, 20);
  EXPECT_EQ(t.fault, "");
  EXPECT_EQ(t.glyphs, 60 * 20) << "every cell that fits, and none else";
  EXPECT_EQ(t.glyphsWithMargins, 0);
}

// A posting run whose screen is wider and taller than a small terminal:
// the long path of the control file and the long names of the posting line
// run past column 80 and down to the last rows of the screen.
struct WideRun {
  TempDir dir;
  std::string base, ctl;
  WideRun() {
    std::string sub = dir.File(std::string(120, 'c'));
    mkdir(sub.c_str(), 0755);
    ctl = sub + "/mbtally.ctl";
    base = dir.File("msgbase");
    ControlLines lines;
    // The longest names a control file keeps.
    lines.postFrom = "Sysop " + std::string(249, 'f');
    lines.postTo = "All " + std::string(251, 't');
    lines.reportPath = dir.File("WRITERS.TXT");
    lines.basePath = base;
    lines.postOption = "POSTYES";
    WriteControlFile(ctl, lines);
    FreshBase();
  }
  // The base as before any post, so that every run sees the same base.
  void FreshBase() {
    std::filesystem::remove_all(base);
    mkdir(base.c_str(), 0755);
    WriteThreeBoardBase(base);
  }
};

// The screen the run ends with, from the same run in the test process,
// and its text as the lines it holds.
console::ScreenModel FinalScreenOf(WideRun& run, int& exitCode, std::string* lines = nullptr) {
  StartInProcessRun();
  exitCode = RunProgramInProcess({run.ctl});
  run.FreshBase();
  if (lines != nullptr) *lines = console::Screen().Lines();
  return console::Screen();
}

bool Blank(const console::ScreenCell& c) {
  return (c.ch == ' ' || c.ch == 0 || c.ch == 0xFF) && !c.blink;
}

int SgrOf(int pc) {
  static const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return ((pc & 8) ? 90 : 30) + ansi[pc & 7];
}

struct TermSize {
  int cols, rows;
};
const TermSize Sizes[] = {{60, 20}, {80, 25}, {120, 40}};

// A terminal with fewer rows than the run wrote gets the drawing and then
// the screen's text below it (the drawing scrolls off the top), so that its
// last rows can be read.
TEST(Terminal, EachTerminalSizeShowsTheTopLeftOfTheScreenAndNoWrappedRows) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  WideRun run;
  int modelExit = -1;
  std::string modelLines;
  console::ScreenModel model = FinalScreenOf(run, modelExit, &modelLines);
  ASSERT_EQ(modelExit, 0);
  ASSERT_FALSE(Blank(model.cells[22][0])) << "the run does not reach row 23";
  ASSERT_FALSE(Blank(model.cells[5][console::ScreenCols - 1])) << "row 6 does not reach column 80";
  for (const TermSize& size : Sizes) {
    SCOPED_TRACE(std::to_string(size.cols) + "x" + std::to_string(size.rows));
    TermScreen screen = RunInTerminalOfSize(size.cols, size.rows, {run.ctl}, run.dir.Path());
    run.FreshBase();
    ASSERT_EQ(screen.exitCode, 0);
    ASSERT_EQ(screen.rows.size(), static_cast<std::size_t>(size.rows));
    const bool fits = LastTextRow(model) <= size.rows;
    std::vector<std::vector<TermCell>> all = screen.history;
    all.insert(all.end(), screen.rows.begin(), screen.rows.end());
    if (fits) {
      EXPECT_TRUE(screen.history.empty()) << "the drawing scrolled";
    }
    ASSERT_GE(all.size(), static_cast<std::size_t>(size.rows));
    for (int r = 1; r <= size.rows; ++r) {
      const std::vector<TermCell>& shownRow = all[static_cast<std::size_t>(r - 1)];
      std::string want;
      for (int c = 1; r <= console::ScreenRows && c <= std::min(size.cols, console::ScreenCols);
           ++c) {
        const console::ScreenCell& cell = model.cells[r - 1][c - 1];
        want += Blank(cell) ? std::string(" ") : std::string(console::Cp437ToUtf8(cell.ch));
      }
      while (!want.empty() && want.back() == ' ') want.pop_back();
      EXPECT_EQ(RowText(shownRow), want) << "row " << r;
      for (int c = 1; r <= console::ScreenRows && c <= std::min(size.cols, console::ScreenCols);
           ++c) {
        const console::ScreenCell& cell = model.cells[r - 1][c - 1];
        if (Blank(cell)) continue;
        const TermCell& shown = shownRow[static_cast<std::size_t>(c - 1)];
        EXPECT_EQ(shown.fg, SgrOf(cell.colour)) << "row " << r << " col " << c;
        EXPECT_EQ(shown.blink, cell.blink) << "row " << r << " col " << c;
        if (shown.fg != SgrOf(cell.colour) || shown.blink != cell.blink) break;
      }
    }
    EXPECT_TRUE(screen.cursorVisible);
    if (fits) {
      EXPECT_EQ(screen.cursorRow, std::min(model.cursorRow, size.rows));
      EXPECT_EQ(screen.cursorCol, std::min(model.cursorCol, size.cols));
      continue;
    }
    // Below the drawing: the text, row by row as the terminal wraps it, and
    // the cursor at the start of the row after it.
    std::vector<std::string> after;
    for (std::size_t i = static_cast<std::size_t>(size.rows); i < all.size(); ++i)
      after.push_back(RowText(all[i]));
    std::vector<std::string> want = RowsOfLines(modelLines, size.cols);
    want.push_back("");
    EXPECT_EQ(after, want);
    EXPECT_EQ(screen.cursorRow, size.rows);
    EXPECT_EQ(screen.cursorCol, 1);
  }
}

// Seen from the terminal's side, byte by byte: a run never positions or
// draws outside the part of the screen that fits, draws with automatic
// margins off, and leaves the terminal's own cursor shape and margins on.
TEST(Terminal, EachTerminalSizeGetsOnlyWhatFitsAndItsDefaultsBackAtTheEnd) {
  WideRun run;
  int modelExit = -1;
  std::string modelLines;
  const console::ScreenModel model = FinalScreenOf(run, modelExit, &modelLines);
  ASSERT_EQ(modelExit, 0);
  // Each line ends in CR LF, to which the terminal's output processing
  // (ONLCR) adds a CR of its own.
  std::string linesAsSent;
  for (char c : modelLines) linesAsSent += c == '\n' ? std::string("\r\r\n") : std::string(1, c);
  for (const TermSize& size : Sizes) {
    for (bool usage : {true, false}) {
      SCOPED_TRACE(std::to_string(size.cols) + "x" + std::to_string(size.rows) +
                   (usage ? " usage" : " posting run"));
      std::vector<std::string> args;
      if (!usage) args = {run.ctl};
      PtyRun pty = RunOnPty(size.cols, size.rows, args, run.dir.Path());
      run.FreshBase();
      // The usage text's exit code is checked elsewhere; here only that it ended.
      if (usage)
        ASSERT_GE(pty.exitCode, 0);
      else
        ASSERT_EQ(pty.exitCode, 0);
      // The drawing ends with the terminal's defaults; after them only the
      // text of a screen that did not fit, below the drawing.
      const std::string defaults = "\x1b[0 q\x1b[?7h";
      const std::size_t end = pty.out.rfind(defaults);
      ASSERT_NE(end, std::string::npos);
      const std::string drawing = pty.out.substr(0, end + defaults.size());
      if (!usage && LastTextRow(model) > size.rows)
        EXPECT_EQ(pty.out.substr(drawing.size()), "\r\r\n" + linesAsSent);
      else
        EXPECT_EQ(pty.out.substr(drawing.size()), "");
      Trace t = TraceOutput(drawing, std::min(size.cols, console::ScreenCols),
                            std::min(size.rows, console::ScreenRows));
      EXPECT_EQ(t.fault, "");
      EXPECT_GT(t.glyphs, 100);
      EXPECT_EQ(t.glyphsWithMargins, 0);
      EXPECT_EQ(t.lastShape, "0") << "not the terminal's own cursor shape at the end";
      EXPECT_TRUE(t.marginsOn) << "automatic margins left off";
    }
  }
}

}  // namespace
