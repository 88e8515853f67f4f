// What the real program leaves on a terminal at its end, and what it does
// with terminals that want no colour, cannot place the cursor, are too
// short, or stop the run with Ctrl-Z: seen in tmux and on a pty.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "support/base_fixture.h"
#include "support/control_writer.h"
#include "support/in_process.h"
#include "support/lock_holder.h"
#include "support/real_terminal.h"
#include "support/run_harness.h"
#include "support/temp_dir.h"

namespace {

constexpr int LongWaitMs = 20000;

// A directory with a small base and a control file; the run's screen as
// the same run in the test process leaves it.
struct Scene {
  TempDir dir;
  std::string base = dir.File("msgbase");
  std::string ctl = dir.File("run.ctl");
  ControlLines lines;
  explicit Scene(void (*change)(ControlLines&) = nullptr) {
    mkdir(base.c_str(), 0755);
    WriteThreeBoardBase(base);
    lines.reportPath = dir.File("WRITERS.TXT");
    lines.basePath = base;
    if (change != nullptr) change(lines);
    WriteControlFile(ctl, lines);
  }
  std::vector<std::string> Args(bool withControlFile) const {
    return withControlFile ? std::vector<std::string>{ctl} : std::vector<std::string>{};
  }
  // The base as before any post, so that every run sees the same base.
  void FreshBase() const {
    std::filesystem::remove_all(base);
    mkdir(base.c_str(), 0755);
    WriteThreeBoardBase(base);
  }
  struct Model {
    console::ScreenModel screen;
    std::string lines;  // the screen as the lines of text it holds
    int exitCode = -1;
  };
  Model InProcess(bool withControlFile) const {
    StartInProcessRun();
    Model m;
    m.exitCode = RunProgramInProcess(Args(withControlFile));
    m.screen = console::Screen();
    m.lines = console::Screen().Lines();
    FreshBase();
    return m;
  }
};

std::string ModelRow(const console::ScreenModel& m, int row) {
  std::string s;
  for (const console::ScreenCell& c : m.cells[row - 1]) s += console::Cp437ToUtf8(c.ch);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Lines as a pty's reader gets them: the terminal's output processing
// turns each line feed into CR LF.
std::string AsPtyGetsIt(const std::string& lines) {
  std::string out;
  for (char c : lines) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// The last cursor position a stream sent, 1-based; {0, 0} when none.
std::pair<int, int> LastCursorPosition(const std::string& out) {
  static const std::regex cup("\x1b\\[([0-9]+);([0-9]+)H");
  std::pair<int, int> at{0, 0};
  for (auto it = std::sregex_iterator(out.begin(), out.end(), cup); it != std::sregex_iterator();
       ++it)
    at = {std::stoi((*it)[1]), std::stoi((*it)[2])};
  return at;
}

bool HasSgr(const std::string& out) {
  return std::regex_search(out, std::regex("\x1b\\[[0-9;]*m"));
}

void InvalidKind(ControlLines& l) {
  l.kind = "WHO";
}
void BoardZero(ControlLines& l) {
  l.postOption = "POSTYES";
  l.postBoard = "0";
}

struct EndCase {
  const char* name;
  void (*change)(ControlLines&);
  bool withControlFile;
  int rowsBelowTheText;  // where the cursor ends, counted from the last row with text
};
const EndCase EndCases[] = {
    {"an invalid option, whose message ends inside a row", InvalidKind, true, 1},
    {"a refused post", BoardZero, true, 1},
    {"the usage screen", nullptr, false, 1},
    {"a finished run, which ends with an empty line", nullptr, true, 2},
};

// The shell's prompt comes after the run: at the start of a row below all
// the text of the screen, a refusal's line included.
TEST(TerminalEnd, TheCursorEndsAtTheStartOfARowBelowTheText) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  for (const EndCase& c : EndCases) {
    SCOPED_TRACE(c.name);
    Scene scene(c.change);
    const Scene::Model model = scene.InProcess(c.withControlFile);
    TermScreen screen = RunInTerminal(scene.Args(c.withControlFile), scene.dir.Path());
    EXPECT_EQ(screen.exitCode, model.exitCode);
    for (int r = 1; r <= console::ScreenRows; ++r)
      EXPECT_EQ(screen.Row(r), ModelRow(model.screen, r)) << "row " << r;
    EXPECT_TRUE(screen.cursorVisible);
    EXPECT_EQ(screen.cursorRow, LastTextRow(model.screen) + c.rowsBelowTheText);
    EXPECT_EQ(screen.cursorCol, 1);
    EXPECT_TRUE(screen.autowrap);
  }
}

TEST(TerminalEnd, TheLastCursorPositionSentIsBelowTheText) {
  for (const EndCase& c : EndCases) {
    SCOPED_TRACE(c.name);
    Scene scene(c.change);
    const Scene::Model model = scene.InProcess(c.withControlFile);
    PtyRun pty = RunOnPty(80, 25, scene.Args(c.withControlFile), scene.dir.Path());
    EXPECT_EQ(pty.exitCode, model.exitCode);
    EXPECT_EQ(LastCursorPosition(pty.out),
              std::make_pair(LastTextRow(model.screen) + c.rowsBelowTheText, 1));
  }
}

// NO_COLOR set to anything but the empty text: the same screen, without a
// colour or blink sequence.
TEST(TerminalEnd, NoColourDrawsTheScreenWithoutColourSequences) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    bool colours;
  };
  const Case cases[] = {
      {"NO_COLOR=1", {"NO_COLOR=1"}, false},
      {"NO_COLOR=yes", {"NO_COLOR=yes"}, false},
      {"NO_COLOR empty", {"NO_COLOR="}, true},
      {"without NO_COLOR", {}, true},
  };
  Scene scene;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyRun pty = RunOnPty(80, 25, {scene.ctl}, scene.dir.Path(), "", c.env);
    EXPECT_EQ(pty.exitCode, 0);
    EXPECT_EQ(HasSgr(pty.out), c.colours);
    EXPECT_NE(pty.out.find("finished."), std::string::npos) << "the screen was not drawn";
    EXPECT_NE(pty.out.find("\x1b[2J"), std::string::npos);
  }
}

TEST(TerminalEnd, NoColourShowsEveryCellInTheTerminalsOwnColour) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  Scene scene;
  const Scene::Model model = scene.InProcess(true);
  bool modelBlinks = false;
  for (const auto& row : model.screen.cells)
    for (const console::ScreenCell& cell : row) modelBlinks = modelBlinks || cell.blink;
  ASSERT_TRUE(modelBlinks) << "nothing on the final screen blinks";
  TermScreen screen = RunInTerminal({scene.ctl}, scene.dir.Path(), "export NO_COLOR=1");
  EXPECT_EQ(screen.exitCode, 0);
  for (int r = 1; r <= console::ScreenRows; ++r) {
    EXPECT_EQ(screen.Row(r), ModelRow(model.screen, r)) << "row " << r;
    for (const TermCell& cell : screen.Cells(r)) {
      EXPECT_EQ(cell.fg, -1) << "row " << r;
      EXPECT_FALSE(cell.blink) << "row " << r;
    }
  }
}

// A terminal that cannot place the cursor is treated as no terminal:
// nothing drawn during the run, the final screen as plain lines at the end
// on standard error (here the terminal itself).
TEST(TerminalEnd, ADumbTerminalGetsTheScreenAsPlainLinesAtTheEnd) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    void (*change)(ControlLines&);
  };
  const Case cases[] = {
      {"TERM=dumb, a finished run", {"TERM=dumb"}, nullptr},
      {"TERM unset, a finished run", {"TERM"}, nullptr},
      {"TERM=dumb, a refused post", {"TERM=dumb"}, BoardZero},
      {"TERM empty, a refused post", {"TERM="}, BoardZero},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene(c.change);
    const Scene::Model model = scene.InProcess(true);
    PtyRun pty = RunOnPty(80, 25, {scene.ctl}, scene.dir.Path(), "", c.env);
    EXPECT_EQ(pty.exitCode, model.exitCode);
    EXPECT_EQ(pty.out, AsPtyGetsIt(model.lines)) << "no escape, no bell, only the text";
  }
}

TEST(TerminalEnd, ADumbTerminalKeepsWhatItShowedAndGetsTheLinesBelow) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  for (const char* setting : {"export TERM=dumb", "unset TERM"}) {
    SCOPED_TRACE(setting);
    Scene scene(BoardZero);
    const Scene::Model model = scene.InProcess(true);
    TermScreen screen =
        RunInTerminal({scene.ctl}, scene.dir.Path(), std::string("echo shown before; ") + setting);
    EXPECT_EQ(screen.exitCode, 1);
    EXPECT_EQ(screen.Row(1), "shown before") << "the terminal was cleared";
    const std::vector<std::string> want = RowsOfLines(model.lines, 80);
    for (std::size_t i = 0; i < want.size(); ++i)
      EXPECT_EQ(screen.Row(static_cast<int>(i) + 2), want[i]) << "line " << i + 1;
    EXPECT_EQ(screen.cursorRow, static_cast<int>(want.size()) + 2);
    EXPECT_EQ(screen.cursorCol, 1);
  }
}

// A refusal's reason lies on row 14: a terminal of 12 rows gets the
// screen's text after the drawing, so the reason is on its last rows.
TEST(TerminalEnd, AShortTerminalShowsTheReasonOfARefusal) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  Scene scene(BoardZero);
  const Scene::Model model = scene.InProcess(true);
  const int last = LastTextRow(model.screen);
  ASSERT_GT(last, 12);
  const std::string reason = ModelRow(model.screen, last);
  ASSERT_NE(reason.find("Message not posted: board 0"), std::string::npos) << reason;
  TermScreen screen = RunInTerminalOfSize(80, 12, {scene.ctl}, scene.dir.Path());
  EXPECT_EQ(screen.exitCode, 1);
  EXPECT_EQ(screen.Row(11), reason);
  EXPECT_EQ(screen.cursorRow, 12);
  EXPECT_EQ(screen.cursorCol, 1);
  // The drawing scrolled off the top, the text after it.
  std::vector<std::string> all;
  for (const auto& row : screen.history) all.push_back(RowText(row));
  for (int r = 1; r <= 12; ++r) all.push_back(screen.Row(r));
  ASSERT_GE(all.size(), 12u);
  for (int r = 1; r <= 12; ++r)
    EXPECT_EQ(all[static_cast<std::size_t>(r - 1)], ModelRow(model.screen, r)) << "row " << r;
  std::vector<std::string> want = RowsOfLines(model.lines, 80);
  want.push_back("");
  EXPECT_EQ(std::vector<std::string>(all.begin() + 12, all.end()), want);
}

TEST(TerminalEnd, AShortPtyGetsTheTextAfterTheDrawing) {
  Scene scene(BoardZero);
  const Scene::Model model = scene.InProcess(true);
  PtyRun pty = RunOnPty(80, 12, {scene.ctl}, scene.dir.Path());
  EXPECT_EQ(pty.exitCode, 1);
  const std::string defaults = "\x1b[0 q\x1b[?7h";
  const std::size_t end = pty.out.rfind(defaults);
  ASSERT_NE(end, std::string::npos);
  // A line end to leave the drawing, then the lines, each ending in CR LF,
  // to which the pty adds a CR of its own.
  std::string want = "\r\r\n";
  for (char c : model.lines) want += c == '\n' ? std::string("\r\r\n") : std::string(1, c);
  EXPECT_EQ(pty.out.substr(end + defaults.size()), want)
      << "the text of the screen after the drawing";
}

// Ctrl-Z while the run waits for the lock: the shell gets the cursor and
// the terminal's modes back, fg draws the whole screen again, and the run
// goes on to its end.
TEST(TerminalEnd, CtrlZGivesTheTerminalBackAndFgDrawsTheScreenAgain) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  Scene scene([](ControlLines& l) { l.postOption = "POSTYES"; });
  const std::string go = scene.dir.File("go");
  LockHolder holder(scene.base + "/MsgInfo.Bbs", go);
  ASSERT_TRUE(holder.Holding());
  ShellInTerminal shell(80, 25, scene.dir.Path());
  shell.TypeLine(std::string(MBTALLY_BINARY) + " " + scene.ctl);
  ASSERT_TRUE(shell.WaitForText("Created [", LongWaitMs));
  shell.Press("C-z");
  ASSERT_TRUE(shell.WaitForText("Stopped", LongWaitMs));
  const TermScreen stopped = shell.Screen();
  EXPECT_TRUE(stopped.cursorVisible);
  EXPECT_TRUE(stopped.autowrap);
  int createdRow = 0, stoppedRow = 0;
  for (int r = 1; r <= 25; ++r) {
    if (stopped.Row(r).find("Created [") != std::string::npos) createdRow = r;
    if (stopped.Row(r).find("Stopped") != std::string::npos) stoppedRow = r;
  }
  EXPECT_GT(stoppedRow, createdRow) << "the shell wrote into the screen";
  EXPECT_EQ(stopped.Row(1), "MBTALLY v2.7");

  shell.TypeLine("fg");
  ASSERT_TRUE(shell.WaitUntilGone("Stopped", LongWaitMs)) << "the screen was not drawn again";
  const TermScreen continued = shell.Screen();
  EXPECT_FALSE(continued.cursorVisible) << "the run hides the cursor";
  for (int r = 1; r <= createdRow; ++r) EXPECT_EQ(continued.Row(r), stopped.Row(r)) << "row " << r;
  for (int r = createdRow + 1; r <= 25; ++r) EXPECT_EQ(continued.Row(r), "") << "row " << r;

  WriteFileBytes(go, {});
  ASSERT_TRUE(shell.WaitForText("finished.", LongWaitMs));
  shell.TypeLine("echo rc=$?");
  EXPECT_TRUE(shell.WaitForText("rc=0", LongWaitMs));
}

TEST(TerminalEnd, CtrlZOnAPtySendsTheTerminalDefaultsAndContinuingRepaints) {
  Scene scene([](ControlLines& l) { l.postOption = "POSTYES"; });
  const std::string go = scene.dir.File("go");
  LockHolder holder(scene.base + "/MsgInfo.Bbs", go);
  ASSERT_TRUE(holder.Holding());
  PtyProgram run(80, 25, {scene.ctl}, scene.dir.Path());
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.ReadUntil("Created", LongWaitMs));
  const std::size_t beforeStop = run.Out().size();
  run.Type("\x1a");  // Ctrl-Z, as typed
  ASSERT_TRUE(run.WaitForStop(LongWaitMs));
  EXPECT_TRUE(run.ReadUntil("\x1b[?25h\x1b[0 q\x1b[?7h", LongWaitMs, beforeStop))
      << "cursor shown, its shape and the margins not given back";
  const std::size_t beforeContinue = run.Out().size();
  run.Continue();
  ASSERT_TRUE(run.ReadUntil("\x1b[2J", LongWaitMs, beforeContinue)) << "no repaint";
  EXPECT_TRUE(run.ReadUntil("MBTALLY", LongWaitMs, run.Out().find("\x1b[2J", beforeContinue)));
  EXPECT_TRUE(run.ReadUntil("Created", LongWaitMs, run.Out().find("\x1b[2J", beforeContinue)));
  WriteFileBytes(go, {});
  ASSERT_TRUE(run.WaitForExit(LongWaitMs));
  EXPECT_EQ(run.ExitCode(), 0);
}

}  // namespace

namespace {

// Whether cond came true within ms, asked every 10 ms.
template <typename Cond>
bool Within(int ms, Cond cond) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// With `stty tostop` a process of a background group that writes to the
// terminal is stopped by it. A run started with & must neither stop nor
// draw while it is in the background; brought back with fg, it draws.
TEST(TerminalEnd, ARunInTheBackgroundWithTostopNeverStopsAndDrawsNothing) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  {
    SCOPED_TRACE("the whole run in the background");
    Scene scene;
    ShellInTerminal shell(80, 25, scene.dir.Path());
    shell.TypeLine("stty tostop; clear");
    // The quotes keep the typed line from reading as the shell's answer.
    shell.TypeLine(std::string(MBTALLY_BINARY) + " " + scene.ctl +
                   " & wait $!; echo \"r\"\"c=$?\"");
    ASSERT_TRUE(shell.WaitForText("rc=", LongWaitMs));
    const TermScreen screen = shell.Screen();
    std::string all;
    for (int r = 1; r <= 25; ++r) all += screen.Row(r) + "\n";
    EXPECT_NE(all.find("rc=0"), std::string::npos) << all;
    EXPECT_EQ(all.find("Stopped"), std::string::npos) << all;
    EXPECT_EQ(all.find("MBTALLY v2.7"), std::string::npos) << "drawn in the background: " << all;
    EXPECT_TRUE(PathExists(scene.lines.reportPath));
  }
  {
    SCOPED_TRACE("in the background, then brought back");
    Scene scene([](ControlLines& l) { l.postOption = "POSTYES"; });
    const std::string go = scene.dir.File("go");
    LockHolder holder(scene.base + "/MsgInfo.Bbs", go);
    ASSERT_TRUE(holder.Holding());
    ShellInTerminal shell(80, 25, scene.dir.Path());
    shell.TypeLine("stty tostop; clear");
    shell.TypeLine(std::string(MBTALLY_BINARY) + " " + scene.ctl + " &");
    // The run waits for the lock, which the holder gives up on the
    // semaphore the run makes: by then it has gone through its drawing.
    ASSERT_TRUE(Within(LongWaitMs, [&scene] { return PathExists(scene.base + "/MbUnLock.Now"); }));
    shell.TypeLine("jobs");
    ASSERT_TRUE(shell.WaitForText("Running", LongWaitMs)) << "the run stopped in the background";
    EXPECT_FALSE(shell.WaitForText("Created [", 300)) << "drawn in the background";
    shell.TypeLine("fg");
    ASSERT_TRUE(shell.WaitForText("Created [", LongWaitMs)) << "not drawn once in the foreground";
    WriteFileBytes(go, {});
    ASSERT_TRUE(shell.WaitForText("finished.", LongWaitMs));
  }
}

}  // namespace
