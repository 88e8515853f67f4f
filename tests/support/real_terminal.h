// The real mbtally program in a real terminal emulator: a detached tmux
// session (80x25 unless told), read back with its colours.
#pragma once

#include <string>
#include <vector>

#include "platform/console.h"

struct TermCell {
  std::string glyph = " ";  // UTF-8
  int fg = -1;              // SGR colour: 30..37, 90..97, or -1 for the default
  int bg = -1;              // SGR background: 40..47, 100..107, or -1 for the default
  bool blink = false;
};

struct TermScreen {
  std::vector<std::vector<TermCell>> rows;  // every row of the terminal, each of its full width
  // The rows that scrolled off the top, oldest first, each of the full width.
  std::vector<std::vector<TermCell>> history;
  bool cursorVisible = false;
  bool autowrap = false;
  int cursorCol = 0;  // 1-based
  int cursorRow = 0;
  int exitCode = -1;
  std::string Row(int row) const;                     // 1-based, trailing blanks removed
  const std::vector<TermCell>& Cells(int row) const;  // 1-based, the full width
};

// A row's glyphs, trailing blanks removed.
std::string RowText(const std::vector<TermCell>& row);

// The rows a terminal cols wide shows for lines of text (each ending in a
// line feed): each line cut into rows of that many glyphs, trailing blanks
// removed.
std::vector<std::string> RowsOfLines(const std::string& lines, int cols);
// The model's last row that holds text, 0 when none does.
int LastTextRow(const console::ScreenModel& model);

bool TmuxAvailable();
// Runs mbtally with args in directory cwd and returns the final screen.
// before is shell text run in the pane first (it may set colours); keys,
// when given, are typed once the banner shows: each entry is one tmux
// send-keys argument list, sent 100 ms after the one before.
TermScreen RunInTerminal(const std::vector<std::string>& args, const std::string& cwd,
                         const std::string& before = "", const std::vector<std::string>& keys = {});
// The same in a terminal of cols x rows.
TermScreen RunInTerminalOfSize(int cols, int rows, const std::vector<std::string>& args,
                               const std::string& cwd, const std::string& before = "");

// An interactive shell (bash, job control on) in a tmux terminal, typed
// into as a user would.
class ShellInTerminal {
 public:
  ShellInTerminal(int cols, int rows, const std::string& cwd);
  ~ShellInTerminal();
  ShellInTerminal(const ShellInTerminal&) = delete;
  ShellInTerminal& operator=(const ShellInTerminal&) = delete;
  void TypeLine(const std::string& text);  // the text as typed, then Enter
  void Press(const std::string& key);      // a tmux key name: "C-z"
  // Whether text shows on the screen, or has gone from it, within timeoutMs.
  bool WaitForText(const std::string& text, int timeoutMs) const;
  bool WaitUntilGone(const std::string& text, int timeoutMs) const;
  TermScreen Screen() const;

 private:
  std::string tmux_;
  int cols_, rows_;
};

// The program with a fresh pty of cols x rows as its controlling terminal:
// every byte it sent to the terminal, as the terminal received it.
struct PtyRun {
  int exitCode = -1;
  std::string out;
};
// errFile, when given, takes the program's standard error instead. The
// program gets TERM=xterm, then env: "NAME=value" sets, "NAME" unsets.
PtyRun RunOnPty(int cols, int rows, const std::vector<std::string>& args, const std::string& cwd,
                const std::string& errFile = "", const std::vector<std::string>& env = {});

// The program on a pty that the test keeps hold of, started as a shell with
// job control starts a command: in a process group of its own, the
// terminal's foreground, under a parent in the same session that reports
// when it stops or ends. The test reads the terminal when it likes, holds
// its output as Ctrl-S does, types keys and signals the program.
class PtyProgram {
 public:
  PtyProgram(int cols, int rows, const std::vector<std::string>& args, const std::string& cwd,
             const std::vector<std::string>& env = {});
  ~PtyProgram();  // kills the program if it is still there
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;
  bool Started() const { return pid_ > 0; }
  // Reads the terminal until text has arrived after byte `from` of Out(),
  // or timeoutMs passed: whether it came.
  bool ReadUntil(const std::string& text, int timeoutMs, std::size_t from = 0);
  const std::string& Out() const { return out_; }
  // What Ctrl-S and Ctrl-Q do: the terminal takes nothing more, or again.
  void HoldOutput(bool hold);
  void Type(const std::string& keys);  // bytes as typed on the keyboard
  void Signal(int sig);
  // Waits, reading the terminal unless it is held, until the program stops
  // (job control) or ends: true when it did so within timeoutMs.
  bool WaitForStop(int timeoutMs);
  bool WaitForExit(int timeoutMs);
  // What fg does for a stopped program.
  void Continue();
  int ExitCode() const { return exitCode_; }  // -1 before the end, or ended by a signal

 private:
  void ReadStatus(int timeoutMs);
  bool ReadSome(int timeoutMs);
  void Drain(int quietMs);  // reads until nothing came for quietMs
  int master_ = -1, slave_ = -1;
  int status_ = -1, command_ = -1;  // pipes to and from the program's parent
  pid_t parent_ = -1, pid_ = -1;
  bool held_ = false, stopped_ = false, ended_ = false;
  int exitCode_ = -1;
  std::string out_;
};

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
