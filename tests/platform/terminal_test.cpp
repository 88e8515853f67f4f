// The program drawn in a real terminal emulator: what the terminal shows
// must be the screen model, whatever the terminal did on its own.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/console.h"
#include "support/real_terminal.h"
#include "support/temp_dir.h"

namespace {

TEST(Terminal, TheBackgroundFoundAtTheStartIsKeptInEveryLine) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  // A blue screen, as a previous program may leave it.
  TermScreen screen = RunInTerminal({}, dir.Path(), "printf '\\033[44m\\033[2J\\033[H'");
  ASSERT_EQ(screen.exitCode, 0);
  ASSERT_EQ(screen.Row(13), "Example: MBTALLY C:\\RA\\MBTALLY\\MBTALLY.CTL");
  int checked = 0;
  for (int r : {1, 5, 7, 9, 11, 13}) {
    std::size_t width = screen.Row(r).size();
    for (std::size_t c = 0; c < width; ++c) {
      EXPECT_EQ(screen.rows[r - 1][c].bg, 44) << "row " << r << " col " << c + 1;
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

// Console steps run in a child whose controlling terminal is a fresh pty;
// gives all the console sent to that terminal, or "" when the child failed.
// Echo writes what the terminal itself would have shown (its echo).
std::string ConsoleOnATerminal(void (*steps)(void (*echo)(const char*))) {
  static int slaveFd = -1;
  int master = -1;
  if (openpty(&master, &slaveFd, nullptr, nullptr, nullptr) != 0) return "";
  pid_t child = fork();
  if (child == 0) {
    close(master);
    setsid();
    if (ioctl(slaveFd, TIOCSCTTY, 0) != 0) _exit(120);
    ConsoleSetOutput(ConsoleOutput::Auto);
    ConsoleStart();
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
    ConClearScreen();
    ConWrite("first");
    ConEndLine();
    echo("typed");
    ConClearScreen();
    ConWrite("second");
    ConEndLine();
  });
  std::size_t typed = out.find("typed");
  ASSERT_NE(typed, std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[2J", typed), std::string::npos) << "no clear after the echo";
  EXPECT_NE(out.find("second", typed), std::string::npos);
}

// An end before the screen was ever cleared (no memory for the tables)
// still leaves the underline cursor that every end of the run sets.
TEST(Terminal, AnEndBeforeTheBannerSetsTheUnderlineCursorToo) {
  std::string out = ConsoleOnATerminal([](void (*)(const char*)) {
    ConWrite("Run-time error 203: out of memory");
    ConEndLine();
    ConSetCursorType(0x06, 0x07);
    ConFinish();
  });
  std::size_t text = out.find("Run-time error 203");
  ASSERT_NE(text, std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[?25h", text), std::string::npos);
  EXPECT_NE(out.find("\x1b[3 q", text), std::string::npos) << "no underline shape";
}

}  // namespace
