// The real mbtally program in a real terminal emulator: a detached tmux
// session (80x25 unless told), read back with its colours.
#pragma once

#include <string>
#include <vector>

struct TermCell {
  std::string glyph = " ";  // UTF-8
  int fg = -1;              // SGR colour: 30..37, 90..97, or -1 for the default
  int bg = -1;              // SGR background: 40..47, 100..107, or -1 for the default
  bool blink = false;
};

struct TermScreen {
  std::vector<std::vector<TermCell>> rows;  // every row of the terminal, each of its full width
  bool cursorVisible = false;
  int cursorCol = 0;  // 1-based
  int cursorRow = 0;
  int exitCode = -1;
  std::string Row(int row) const;                     // 1-based, trailing blanks removed
  const std::vector<TermCell>& Cells(int row) const;  // 1-based, the full width
};

bool TmuxAvailable();
// Runs mbtally with args in directory cwd and returns the final screen.
// before is shell text run in the pane first (it may set colours); keys,
// when given, are typed once the banner shows: each entry is one tmux
// send-keys argument list, sent 100 ms after the one before.
TermScreen RunInTerminal(const std::vector<std::string>& args, const std::string& cwd,
                         const std::string& before = "", const std::vector<std::string>& keys = {});
// The same in a terminal of cols x rows.
TermScreen RunInTerminalOfSize(int cols, int rows, const std::vector<std::string>& args,
                               const std::string& cwd);

// The program with a fresh pty of cols x rows as its controlling terminal:
// every byte it sent to the terminal, as the terminal received it.
struct PtyRun {
  int exitCode = -1;
  std::string out;
};
// errFile, when given, takes the program's standard error instead.
PtyRun RunOnPty(int cols, int rows, const std::vector<std::string>& args, const std::string& cwd,
                const std::string& errFile = "");

// The program without a controlling terminal (its own session), with
// standard output and standard error captured.
struct DetachedRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};
// interruptAfterMs > 0 sends SIGINT that long after the start.
DetachedRun RunDetached(const std::vector<std::string>& args, const std::string& cwd,
                        int interruptAfterMs = 0);

// SGR foreground codes of the PC colours the program uses.
inline constexpr int SgrWhite = 97;
inline constexpr int SgrLightRed = 91;
inline constexpr int SgrLightGreen = 92;
