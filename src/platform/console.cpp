#include "platform/console.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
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
// Set when the run goes on after job control stopped it.
volatile std::sig_atomic_t ContinuedFlag = 0;
Output OutputMode = Output::Auto;
int TtyFd = -1;
bool TtyTried = false;
bool TtyIsVt = false;
bool RawCp437 = false;
bool InBreak = false;
bool NoColour = false;
// What the terminal has not taken yet. Writes never wait for it: a
// terminal held by Ctrl-S or a session nobody reads must not hold up the
// run, which may be holding the base's lock.
std::string Pending;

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

void OnContinue(int) {
  ContinuedFlag = 1;
}

std::int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1'000'000'000LL + ts.tv_nsec;
}

bool HaveTerminal() {
  return OutputMode == Output::Auto && TtyFd >= 0;
}

// Gives whether the terminal has taken everything sent to it.
bool TtyPush() {
  while (TtyFd >= 0 && !Pending.empty()) {
    ssize_t r = ::write(TtyFd, Pending.data(), Pending.size());
    if (r > 0) {
      Pending.erase(0, static_cast<std::size_t>(r));
      continue;
    }
    // Full, or interrupted: later, never in a loop that a stop could not end.
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
    // The terminal went away; the run goes on without it.
    ::close(TtyFd);
    TtyFd = -1;
    Pending.clear();
  }
  return Pending.empty();
}

void TtySend(const std::string& s) {
  if (TtyFd < 0) return;
  Pending += s;
  TtyPush();
}

// At the end, with the base let go, the terminal is waited for: what it
// shows last is what the run says, the cursor given back. A stop ends the
// wait, after a moment for a terminal that is only slow.
void WaitForTerminal() {
  constexpr int SliceMs = 100, SlicesAfterAStop = 10;
  int slicesLeft = SlicesAfterAStop;
  while (!TtyPush() && TtyFd >= 0) {
    if ((BreakFlag || InBreak) && --slicesLeft < 0) return;
    pollfd p{TtyFd, POLLOUT, 0};
    // In slices, so that a stop that comes just before the poll is seen.
    ::poll(&p, 1, SliceMs);
  }
}

// A terminal that cannot place the cursor would show the sequences as
// text: such a session gets the screen as text at the end, as a log does.
bool TermCanPlaceCursor() {
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

void OpenTerminal() {
  if (TtyTried) return;
  TtyTried = true;
  if (!TermCanPlaceCursor()) return;
  // Its own open file description: non-blocking here leaves the shell's
  // standard input and output as they are.
  TtyFd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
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

// The row below the last one that holds text, as far as the terminal has
// it; the place where whatever comes after the run may write.
int RowBelowTheText() {
  int last = 0;
  for (int r = 0; r < ScreenRows; ++r)
    for (const ScreenCell& c : Screen.cells[r])
      if (c.ch != ' ' && c.ch != 0) {
        last = r + 1;
        break;
      }
  return last + 1;
}

void OnTerminalStop(int);

void InstallTerminalStop() {
  struct sigaction sa {};
  sa.sa_handler = OnTerminalStop;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &sa, nullptr);
}

// Ctrl-Z: the shell, and whatever runs while this run is stopped, get the
// cursor and the terminal's modes as every other program leaves them, and
// the cursor below the screen's text; fg draws the whole screen again.
void OnTerminalStop(int) {
  const int savedErrno = errno;
  if (OutputMode == Output::Auto && TtyFd >= 0 && Screen.anchored) {
    char out[64] = "\x1b[?25h\x1b[0 q\x1b[?7h\x1b[";
    std::size_t n = std::strlen(out);
    const int rows = TermRows > 0 ? TermRows : ScreenRows;
    const int row = std::min(RowBelowTheText(), rows);
    char digits[8];
    int d = 0;
    for (int v = row; v > 0 && d < 8; v /= 10) digits[d++] = static_cast<char>('0' + v % 10);
    while (d > 0) out[n++] = digits[--d];
    for (char c : {';', '1', 'H'}) out[n++] = c;
    if (RowBelowTheText() > rows)
      for (char c : {'\r', '\n'}) out[n++] = c;
    // Async-signal-safe, and never waiting: a terminal that takes nothing
    // loses it, the redraw after fg mends that.
    const ssize_t ignored = ::write(TtyFd, out, n);
    static_cast<void>(ignored);
  }
  signal(SIGTSTP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);
  // Continued.
  InstallTerminalStop();
  ContinuedFlag = 1;
  errno = savedErrno;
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
  // Job control: a shell that started the run with Ctrl-Z ignored keeps it so.
  struct sigaction old {};
  if (sigaction(SIGTSTP, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) InstallTerminalStop();
  struct sigaction cont {};
  cont.sa_handler = OnContinue;
  sigemptyset(&cont.sa_mask);
  cont.sa_flags = SA_RESTART;
  sigaction(SIGCONT, &cont, nullptr);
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

std::string WithCrLf(const std::string& text) {
  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}

std::string CursorTo(int row, int col) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

void Draw(bool atExit = false) {
  if (!HaveTerminal() || !Screen.anchored) return;
  if (ContinuedFlag) {
    ContinuedFlag = 0;
    // Back from a stop by job control: the shell has written over the
    // screen and has the cursor and modes as it left them. What was not sent
    // yet is replaced by the whole screen; the repaint's first escape ends
    // any sequence cut short.
    DrawnValid = false;
    DrawnCursorShape = -1;
    Pending.clear();
  }
  // Until the terminal has taken the last draw, this one waits: what
  // changes meanwhile is still told as a difference from what was sent.
  if (!TtyPush()) {
    LastDrawNs = MonotonicNs();
    return;
  }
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
    if (!NoColour) out += "\x1b[22;23;24;25;27;28;29;39m";
    out += "\x1b[H\x1b[2J";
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
      if (!NoColour && (want.colour != sgrColour || want.blink != sgrBlink)) {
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
  // At the end the shell's prompt comes next: at the start of a row below
  // all the text, a refusal's line included. A terminal too short for the
  // rows written gets their text after the drawing, so the reason shows.
  std::string afterDrawing;
  if (!atExit) {
    out +=
        CursorTo(std::min(Screen.cursorRow, visibleRows), std::min(Screen.cursorCol, visibleCols));
  } else {
    const int below = RowBelowTheText();
    int row = Screen.cursorCol == 1 && Screen.cursorRow >= below ? Screen.cursorRow : below;
    if (row > TermRows && below <= TermRows) row = TermRows;
    if (row <= TermRows) {
      out += CursorTo(row, 1);
    } else {
      out += CursorTo(TermRows, 1);
      afterDrawing = "\r\n";
      if (below - 1 > TermRows) afterDrawing += WithCrLf(ScreenLines());
    }
  }
  if (Screen.cursorHidden != DrawnCursorHidden || DrawnCursorShape < 0) {
    out += Screen.cursorHidden ? "\x1b[?25l" : "\x1b[?25h";
    DrawnCursorHidden = Screen.cursorHidden;
  }
  int shape = Screen.cursorStart * 32 + Screen.cursorEnd;
  if (atExit) {
    out += TerminalDefaults;
    out += afterDrawing;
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
  for (int r = 0; r + 1 < ScreenRows; ++r) {
    for (int c = 0; c < ScreenCols; ++c) Screen.cells[r][c] = Screen.cells[r + 1][c];
    Screen.continued[r] = Screen.continued[r + 1];
  }
  for (int c = 0; c < ScreenCols; ++c)
    Screen.cells[ScreenRows - 1][c] = ScreenCell{' ', Screen.textColour, false};
  Screen.continued[ScreenRows - 1] = false;
}

void NextRow() {
  Screen.cursorCol = 1;
  Screen.wrapped = false;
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
    // A reader that takes nothing must not keep a stopped run alive.
    if (r < 0 && errno == EINTR && !BreakFlag) continue;
    if (r <= 0) break;
    done += static_cast<std::size_t>(r);
  }
}

std::string RowGlyphs(int row) {
  std::string line;
  for (int c = 0; c < ScreenCols; ++c) line.append(Cp437ToUtf8(Screen.cells[row - 1][c].ch));
  return line;
}

void TrimBlanks(std::string& line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
}

std::string RowUtf8(int row) {
  std::string line = RowGlyphs(row);
  TrimBlanks(line);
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
  Pending.clear();
  ContinuedFlag = 0;
  const char* noColour = std::getenv("NO_COLOR");
  NoColour = noColour != nullptr && *noColour != '\0';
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

void ActOnStop() {
  ActOnBreak();
}

void Refresh() {
  if (ContinuedFlag) Flush(true);
}

void Write(std::string_view text) {
  ActOnBreak();
  for (char ch : text) {
    // Text that runs on from the row above makes one line with it; text
    // put at the start of a row otherwise begins a line of its own.
    if (Screen.cursorCol == 1) Screen.continued[Screen.cursorRow - 1] = Screen.wrapped;
    Screen.wrapped = false;
    Screen.cells[Screen.cursorRow - 1][Screen.cursorCol - 1] =
        ScreenCell{static_cast<unsigned char>(ch), Screen.textColour, Screen.textBlink};
    if (Screen.cursorCol == ScreenCols) {
      NextRow();
      Screen.wrapped = true;
    } else {
      ++Screen.cursorCol;
    }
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
  Screen.wrapped = false;
}

void ClearScreen() {
  for (auto& row : Screen.cells)
    for (ScreenCell& c : row) c = ScreenCell{' ', Screen.textColour, false};
  Screen.cursorCol = 1;
  Screen.cursorRow = 1;
  for (bool& c : Screen.continued) c = false;
  Screen.wrapped = false;
  Screen.anchored = true;
  // The terminal is cleared too, not just told what changed: keys typed
  // during a wait were echoed by the terminal where we cannot see them.
  DrawnValid = false;
}

void ClearEol() {
  if (Screen.cursorCol == 1) Screen.continued[Screen.cursorRow - 1] = false;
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
  // Never anchored (an end before the banner), or no terminal at all: the
  // screen as plain text, a line of text whole even where it took two rows.
  std::string text = ScreenLines();
  // A failed run drawn on a terminal also leaves its reason where a
  // redirected standard error (a log) can keep it.
  const bool errorIsLog = isatty(STDERR_FILENO) == 0;
  if (TtyFd >= 0 && failed && errorIsLog) WriteStandardError(text);
  if (TtyFd >= 0 && Screen.anchored) {
    WaitForTerminal();
    Draw(true);
    WaitForTerminal();
    return;
  }
  if (TtyFd >= 0) {
    std::string crlf = WithCrLf(text);
    if (!Screen.cursorHidden) crlf += "\x1b[?25h";
    crlf += TerminalDefaults;
    TtySend(crlf);
    WaitForTerminal();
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

std::string ScreenLines() {
  int lastRow = 0;
  for (int r = 1; r <= ScreenRows; ++r)
    if (!RowUtf8(r).empty()) lastRow = r;
  std::string out;
  for (int r = 1; r <= lastRow; ++r) {
    // A row ends in a blank of the text when the next one continues it.
    std::string line = RowGlyphs(r);
    while (r < lastRow && Screen.continued[r]) line += RowGlyphs(++r);
    TrimBlanks(line);
    out += line + "\n";
  }
  return out;
}

std::string ScreenTextUtf8(int lastRow) {
  std::string out;
  for (int r = 1; r <= lastRow && r <= ScreenRows; ++r) out += RowUtf8(r) + "\n";
  return out;
}

}  // namespace console
