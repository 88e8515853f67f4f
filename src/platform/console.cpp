#include "platform/console.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <ctime>

#if __has_include(<linux/kd.h>)
#include <linux/kd.h>
#endif

#include "platform/clock.h"
#include "platform/run_end.h"

namespace console {

ScreenModel Screen;

namespace {

volatile std::sig_atomic_t BreakFlag = 0;
Output OutputMode = Output::Auto;
int TtyFd = -1;
bool TtyTried = false;
bool TtyIsVt = false;
bool RawCp437 = false;
bool InBreak = false;

// What the terminal shows, as far as we know.
ScreenCell Drawn[ScreenRows][ScreenCols];
bool DrawnValid = false;
bool DrawnCursorHidden = false;
int DrawnCursorShape = -1;
std::int64_t LastDrawNs = 0;
constexpr std::int64_t DrawIntervalNs = 33'000'000;
// The terminal's size at the last draw, -1 before the first.
int TermCols = -1;
int TermRows = -1;

void OnStopSignal(int) {
  BreakFlag = 1;
}

std::int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1'000'000'000LL + ts.tv_nsec;
}

bool HaveTerminal() {
  return OutputMode == Output::Auto && TtyFd >= 0;
}

void TtySend(const std::string& s) {
  std::size_t done = 0;
  while (TtyFd >= 0 && done < s.size()) {
    ssize_t r = ::write(TtyFd, s.data() + done, s.size() - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      // The terminal went away; the run goes on without it.
      ::close(TtyFd);
      TtyFd = -1;
      return;
    }
    done += static_cast<std::size_t>(r);
  }
}

void OpenTerminal() {
  if (TtyTried) return;
  TtyTried = true;
  TtyFd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (TtyFd < 0) return;
#ifdef KDGKBTYPE
  char kbType = 0;
  TtyIsVt = ioctl(TtyFd, KDGKBTYPE, &kbType) == 0;
#endif
  const char* previous = std::setlocale(LC_CTYPE, nullptr);
  std::string saved = previous ? previous : "C";
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = nl_langinfo(CODESET);
    RawCp437 = codeset != nullptr && (std::strstr(codeset, "437") != nullptr);
  }
  std::setlocale(LC_CTYPE, saved.c_str());
}

void InstallStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no restart: a pause ends early so the stop is seen soon
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &sa, nullptr);
  // The final screen may go to a standard error whose reader has gone; that
  // must not turn the run's own exit code into a death by signal.
  signal(SIGPIPE, SIG_IGN);
}

bool SameLook(const ScreenCell& a, const ScreenCell& b) {
  bool blankA = (a.ch == ' ' || a.ch == 0 || a.ch == 0xFF) && !a.blink;
  bool blankB = (b.ch == ' ' || b.ch == 0 || b.ch == 0xFF) && !b.blink;
  if (blankA || blankB) return blankA == blankB;
  return a.ch == b.ch && a.colour == b.colour && a.blink == b.blink;
}

int AnsiColour(int pc) {
  static const int map[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  int base = map[pc & 7];
  return (pc & 8) ? 90 + base : 30 + base;
}

void AppendGlyph(std::string& out, unsigned char ch) {
  if (RawCp437 && ch >= 0x20 && ch != 0x7F) {
    out.push_back(static_cast<char>(ch));
    return;
  }
  out.append(Cp437ToUtf8(ch));
}

// An underline cursor; a taller shape shows as a block.
const char* CursorShapeSequence() {
  return (Screen.cursorEnd - Screen.cursorStart <= 2) ? "\x1b[3 q" : "\x1b[1 q";
}

// The terminal's own cursor shape and automatic margins, which the shell
// and the next program expect to find.
constexpr const char* TerminalDefaults = "\x1b[0 q\x1b[?7h";

// Asked at every draw, which costs little next to the drawing, so that no
// resize signal can interrupt the run's other calls. Gives whether the size
// changed; a terminal that cannot tell (a pty nobody sized) counts as 80x25.
bool TerminalResized() {
  winsize ws{};
  int cols = ScreenCols, rows = ScreenRows;
  if (ioctl(TtyFd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    cols = ws.ws_col;
    rows = ws.ws_row;
  }
  bool changed = cols != TermCols || rows != TermRows;
  TermCols = cols;
  TermRows = rows;
  return changed;
}

void Draw(bool atExit = false) {
  if (!HaveTerminal() || !Screen.anchored) return;
  // A resized terminal has cut, moved or reflowed what it showed.
  if (TerminalResized()) DrawnValid = false;
  const int visibleCols = std::min(TermCols, ScreenCols);
  const int visibleRows = std::min(TermRows, ScreenRows);
  // Without automatic margins the last column of a narrow terminal holds
  // its glyph instead of wrapping onto the next row and scrolling.
  std::string out = "\x1b[?7l";
  // Never SGR 0 or a background code: the background stays whatever the
  // terminal had when the run began, as the PC screen keeps the colour it
  // found under the cursor. Only the other attributes are put back.
  if (!DrawnValid) {
    out += "\x1b[22;23;24;25;27;28;29;39m\x1b[H\x1b[2J";
    for (auto& row : Drawn)
      for (ScreenCell& c : row) c = ScreenCell{};
    DrawnValid = true;
  }
  int atRow = -1, atCol = -1;
  int sgrColour = -1;
  bool sgrBlink = false;
  for (int r = 0; r < visibleRows; ++r) {
    for (int c = 0; c < visibleCols; ++c) {
      const ScreenCell& want = Screen.cells[r][c];
      if (SameLook(want, Drawn[r][c])) continue;
      if (atRow != r || atCol != c) {
        out += "\x1b[" + std::to_string(r + 1) + ";" + std::to_string(c + 1) + "H";
      }
      if (want.colour != sgrColour || want.blink != sgrBlink) {
        out += "\x1b[" + std::to_string(AnsiColour(want.colour)) + (want.blink ? ";5m" : ";25m");
        sgrColour = want.colour;
        sgrBlink = want.blink;
      }
      AppendGlyph(out, want.ch);
      Drawn[r][c] = want;
      atRow = r;
      atCol = c + 1;
      if (atCol >= visibleCols) atRow = -1;  // at the margin: position again
    }
  }
  if (sgrColour >= 0) out += "\x1b[39;25m";
  out += "\x1b[" + std::to_string(std::min(Screen.cursorRow, visibleRows)) + ";" +
         std::to_string(std::min(Screen.cursorCol, visibleCols)) + "H";
  if (Screen.cursorHidden != DrawnCursorHidden || DrawnCursorShape < 0) {
    out += Screen.cursorHidden ? "\x1b[?25l" : "\x1b[?25h";
    DrawnCursorHidden = Screen.cursorHidden;
  }
  int shape = Screen.cursorStart * 32 + Screen.cursorEnd;
  if (atExit) {
    out += TerminalDefaults;
  } else {
    if (!Screen.cursorHidden && shape != DrawnCursorShape) {
      out += CursorShapeSequence();
      DrawnCursorShape = shape;
    }
    out += "\x1b[?7h";
  }
  TtySend(out);
  LastDrawNs = MonotonicNs();
}

void ScrollUp() {
  for (int r = 0; r + 1 < ScreenRows; ++r)
    for (int c = 0; c < ScreenCols; ++c) Screen.cells[r][c] = Screen.cells[r + 1][c];
  for (int c = 0; c < ScreenCols; ++c)
    Screen.cells[ScreenRows - 1][c] = ScreenCell{' ', Screen.textColour, false};
}

void NextRow() {
  Screen.cursorCol = 1;
  if (Screen.cursorRow == ScreenRows)
    ScrollUp();
  else
    ++Screen.cursorRow;
}

// A stop request takes effect at the next console output.
void ActOnBreak() {
  if (!BreakFlag || InBreak) return;
  BreakFlag = 0;
  InBreak = true;
  // Only the foreground may discard the terminal's input: for a background
  // run it is the shell's, and the call would stop the run (SIGTTOU).
  if (TtyFd >= 0 && tcgetpgrp(TtyFd) == getpgrp()) tcflush(TtyFd, TCIFLUSH);
  // The terminal itself has echoed "^C" (and any keys typed) wherever its
  // cursor stood, and may have dropped output not yet shown: paint it all
  // again rather than trust what we believe it shows.
  DrawnValid = false;
  Write("^C");
  EndLine();
  throw RunEnd(ExitStopped);
}

void WriteStandardError(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t r = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<std::size_t>(r);
  }
}

std::string RowUtf8(int row) {
  std::string line;
  for (int c = 0; c < ScreenCols; ++c) line.append(Cp437ToUtf8(Screen.cells[row - 1][c].ch));
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

}  // namespace

void Start() {
  // A stop requested before start-up is acted on at the first output.
  Screen = ScreenModel{};
  InBreak = false;
  DrawnValid = false;
  DrawnCursorShape = -1;
  DrawnCursorHidden = false;
  TermCols = TermRows = -1;
  if (OutputMode == Output::Auto) OpenTerminal();
  InstallStopSignals();
}

void SetOutput(Output mode) {
  OutputMode = mode;
}

bool BreakPending() {
  return BreakFlag != 0;
}

void RaiseBreak() {
  BreakFlag = 1;
}

void Write(std::string_view text) {
  ActOnBreak();
  for (char ch : text) {
    Screen.cells[Screen.cursorRow - 1][Screen.cursorCol - 1] =
        ScreenCell{static_cast<unsigned char>(ch), Screen.textColour, Screen.textBlink};
    if (Screen.cursorCol == ScreenCols)
      NextRow();
    else
      ++Screen.cursorCol;
  }
  if (HaveTerminal() && MonotonicNs() - LastDrawNs >= DrawIntervalNs) Draw();
}

void EndLine() {
  ActOnBreak();
  NextRow();
  Flush(true);
}

void SetColour(int colour) {
  Screen.textColour = static_cast<std::uint8_t>(colour & 0x0F);
  Screen.textBlink = (colour & 0x10) != 0;
}

void GotoXY(int col, int row) {
  if (col < 1 || col > ScreenCols || row < 1 || row > ScreenRows) return;
  Screen.cursorCol = col;
  Screen.cursorRow = row;
}

void ClearScreen() {
  for (auto& row : Screen.cells)
    for (ScreenCell& c : row) c = ScreenCell{' ', Screen.textColour, false};
  Screen.cursorCol = 1;
  Screen.cursorRow = 1;
  Screen.anchored = true;
  // The terminal is cleared too, not just told what changed: keys typed
  // during a wait were echoed by the terminal where we cannot see them.
  DrawnValid = false;
}

void ClearEol() {
  for (int c = Screen.cursorCol; c <= ScreenCols; ++c)
    Screen.cells[Screen.cursorRow - 1][c - 1] = ScreenCell{' ', Screen.textColour, false};
}

void Sound(int hz) {
  bool wasSilent = Screen.soundHz == 0;
  Screen.soundHz = hz;
  if (!HaveTerminal() || hz <= 0) return;
#ifdef KIOCSOUND
  if (TtyIsVt) {
    ioctl(TtyFd, KIOCSOUND, static_cast<unsigned long>(1193180 / hz));
    return;
  }
#endif
  if (wasSilent) TtySend("\a");
}

void NoSound() {
  Screen.soundHz = 0;
#ifdef KIOCSOUND
  if (HaveTerminal() && TtyIsVt) ioctl(TtyFd, KIOCSOUND, 0UL);
#endif
}

void Delay(int ms) {
  Flush(true);
  DelayMs(ms);
}

void SetCursorType(int startLine, int endLine) {
  Screen.cursorHidden = (startLine & 0x20) != 0;
  if (!Screen.cursorHidden) {
    Screen.cursorStart = startLine & 0x1F;
    Screen.cursorEnd = endLine & 0x1F;
  }
}

void Flush(bool force) {
  if (!HaveTerminal()) return;
  if (force || MonotonicNs() - LastDrawNs >= DrawIntervalNs) Draw();
}

bool Draws() {
  return HaveTerminal();
}

void Finish(bool failed) {
  NoSound();
  if (OutputMode != Output::Auto) return;
  int lastRow = 0;
  for (int r = 1; r <= ScreenRows; ++r)
    if (!RowUtf8(r).empty()) lastRow = r;
  // Never anchored (an end before the banner), or no terminal at all: the
  // screen as plain text.
  std::string text = ScreenTextUtf8(lastRow);
  // A failed run drawn on a terminal also leaves its reason where a
  // redirected standard error (a log) can keep it.
  const bool errorIsLog = isatty(STDERR_FILENO) == 0;
  if (TtyFd >= 0 && failed && errorIsLog) WriteStandardError(text);
  if (TtyFd >= 0 && Screen.anchored) {
    Draw(true);
    return;
  }
  if (TtyFd >= 0) {
    std::string crlf;
    for (char c : text) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    if (!Screen.cursorHidden) crlf += "\x1b[?25h";
    crlf += TerminalDefaults;
    TtySend(crlf);
    return;
  }
  WriteStandardError(text);
}

std::string ScreenRowText(int row) {
  std::string s;
  for (int c = 0; c < ScreenCols; ++c) s.push_back(static_cast<char>(Screen.cells[row - 1][c].ch));
  return s;
}

std::string ScreenRowTrimmed(int row) {
  std::string s = ScreenRowText(row);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string ScreenTextUtf8(int lastRow) {
  std::string out;
  for (int r = 1; r <= lastRow && r <= ScreenRows; ++r) out += RowUtf8(r) + "\n";
  return out;
}

}  // namespace console
