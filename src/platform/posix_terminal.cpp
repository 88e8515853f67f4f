// The controlling terminal: an ANSI renderer of the screen model that
// never waits for the terminal, the probing of what the terminal can do,
// and the stop and continue of job control.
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

#include "platform/console.h"
#include "platform/terminal.h"

namespace {

using console::ScreenCell;
using console::ScreenCols;
using console::ScreenModel;
using console::ScreenRows;

// Set when the run goes on after job control stopped it; a signal handler
// sets it, so it is the process's, as the terminal is.
volatile std::sig_atomic_t ContinuedFlag = 0;

constexpr std::int64_t DrawIntervalNs = 33'000'000;

std::int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1'000'000'000LL + ts.tv_nsec;
}

// A terminal that cannot place the cursor would show the sequences as
// text: such a session gets the screen as text at the end, as a log does.
bool TermCanPlaceCursor() {
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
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

// The terminal's own cursor shape and automatic margins, which the shell
// and the next program expect to find.
constexpr const char* TerminalDefaults = "\x1b[0 q\x1b[?7h";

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

void WriteStandardError(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t r = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    // A reader that takes nothing must not keep a stopped run alive.
    if (r < 0 && errno == EINTR && !console::BreakPending()) continue;
    if (r <= 0) break;
    done += static_cast<std::size_t>(r);
  }
}

class PosixTty final : public Terminal {
 public:
  void Start(const ScreenModel& screen) override;
  bool Draws() const override { return fd_ >= 0; }
  void Flush(bool force) override {
    if (fd_ < 0) return;
    if (force || MonotonicNs() - lastDrawNs_ >= DrawIntervalNs) Draw();
  }
  void Repaint() override { drawnValid_ = false; }
  void Stopping() override;
  void Sound(int hz, bool wasSilent) override;
  void NoSound() override;
  // Also once a run that drew nothing in the background is brought to the
  // foreground: a shell's fg continues only a job that was stopped.
  void Refresh() override {
    if (ContinuedFlag ||
        (!drawnValid_ && fd_ >= 0 && screen_ != nullptr && screen_->anchored && InForeground()))
      Flush(true);
  }
  void Finish(bool failed) override;

  // What the handler of SIGTSTP writes before the stop, without waiting.
  void LeaveForTheShell() const;

 private:
  bool InForeground() const;
  void Open();
  bool Push();
  void Send(const std::string& s);
  void WaitForTerminal();
  bool Resized();
  void AppendGlyph(std::string& out, unsigned char ch) const;
  void Draw(bool atExit = false);

  const ScreenModel* screen_ = nullptr;
  int fd_ = -1;
  bool tried_ = false;
  bool isVt_ = false;
  bool rawCp437_ = false;
  bool noColour_ = false;
  // What the terminal has not taken yet. Writes never wait for it: a
  // terminal held by Ctrl-S or a session nobody reads must not hold up the
  // run, which may be holding the base's lock.
  std::string pending_;
  // What the terminal shows, as far as we know.
  ScreenCell drawn_[ScreenRows][ScreenCols];
  bool drawnValid_ = false;
  bool drawnCursorHidden_ = false;
  int drawnCursorShape_ = -1;
  std::int64_t lastDrawNs_ = 0;
  std::int64_t stopSeenNs_ = 0;  // when the end's waits first saw a stop
  // The terminal's size at the last draw, -1 before the first.
  int termCols_ = -1;
  int termRows_ = -1;
};

PosixTty Tty;

void OnContinue(int) {
  ContinuedFlag = 1;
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
  Tty.LeaveForTheShell();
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

void InstallJobControl() {
  // A shell that started the run with Ctrl-Z ignored keeps it so.
  struct sigaction old {};
  if (sigaction(SIGTSTP, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) InstallTerminalStop();
  struct sigaction cont {};
  cont.sa_handler = OnContinue;
  sigemptyset(&cont.sa_mask);
  cont.sa_flags = SA_RESTART;
  sigaction(SIGCONT, &cont, nullptr);
}

void PosixTty::LeaveForTheShell() const {
  if (fd_ < 0 || screen_ == nullptr || !screen_->anchored) return;
  char out[64] = "\x1b[?25h\x1b[0 q\x1b[?7h\x1b[";
  std::size_t n = std::strlen(out);
  const int rows = termRows_ > 0 ? termRows_ : ScreenRows;
  const int below = screen_->RowBelowTheText();
  const int row = std::min(below, rows);
  char digits[8];
  int d = 0;
  for (int v = row; v > 0 && d < 8; v /= 10) digits[d++] = static_cast<char>('0' + v % 10);
  while (d > 0) out[n++] = digits[--d];
  for (char c : {';', '1', 'H'}) out[n++] = c;
  if (below > rows)
    for (char c : {'\r', '\n'}) out[n++] = c;
  // Async-signal-safe, and never waiting: a terminal that takes nothing
  // loses it, the redraw after fg mends that.
  const ssize_t ignored = ::write(fd_, out, n);
  static_cast<void>(ignored);
}

void PosixTty::Start(const ScreenModel& screen) {
  screen_ = &screen;
  drawnValid_ = false;
  drawnCursorShape_ = -1;
  drawnCursorHidden_ = false;
  termCols_ = termRows_ = -1;
  pending_.clear();
  stopSeenNs_ = 0;
  ContinuedFlag = 0;
  const char* noColour = std::getenv("NO_COLOR");
  noColour_ = noColour != nullptr && *noColour != '\0';
  Open();
  InstallJobControl();
}

void PosixTty::Open() {
  if (tried_) return;
  tried_ = true;
  if (!TermCanPlaceCursor()) return;
  // Its own open file description: non-blocking here leaves the shell's
  // standard input and output as they are.
  fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) return;
#ifdef KDGKBTYPE
  char kbType = 0;
  isVt_ = ioctl(fd_, KDGKBTYPE, &kbType) == 0;
#endif
  const char* previous = std::setlocale(LC_CTYPE, nullptr);
  std::string saved = previous ? previous : "C";
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = nl_langinfo(CODESET);
    rawCp437_ = codeset != nullptr && (std::strstr(codeset, "437") != nullptr);
  }
  std::setlocale(LC_CTYPE, saved.c_str());
}

// Gives whether the terminal has taken everything sent to it.
bool PosixTty::Push() {
  if (fd_ >= 0 && !pending_.empty() && !InForeground()) {
    // Dropped: back in the foreground the whole screen is drawn again.
    pending_.clear();
    drawnValid_ = false;
    drawnCursorShape_ = -1;
    return true;
  }
  while (fd_ >= 0 && !pending_.empty()) {
    ssize_t r = ::write(fd_, pending_.data(), pending_.size());
    if (r > 0) {
      pending_.erase(0, static_cast<std::size_t>(r));
      continue;
    }
    // Full, or interrupted: later, never in a loop that a stop could not end.
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
    // The terminal went away; the run goes on without it.
    ::close(fd_);
    fd_ = -1;
    pending_.clear();
  }
  return pending_.empty();
}

void PosixTty::Send(const std::string& s) {
  if (fd_ < 0) return;
  pending_ += s;
  Push();
}

// At the end, with the base let go, the terminal is waited for: what it
// shows last is what the run says, the cursor given back. A stop ends the
// wait, after a moment for a terminal that is only slow.
void PosixTty::WaitForTerminal() {
  constexpr int SliceMs = 50;
  // One moment for all the waits of the end together, counted from the
  // first one that saw the stop: a stop is over within about a second.
  constexpr std::int64_t AfterAStopNs = 700'000'000;
  while (!Push() && fd_ >= 0) {
    if (console::StopUnderway()) {
      if (stopSeenNs_ == 0) stopSeenNs_ = MonotonicNs();
      if (MonotonicNs() - stopSeenNs_ >= AfterAStopNs) return;
    }
    pollfd p{fd_, POLLOUT, 0};
    // In slices, so that a stop that comes just before the poll is seen.
    ::poll(&p, 1, SliceMs);
  }
}

bool PosixTty::InForeground() const {
  // With `stty tostop` a write from a background process group stops the
  // run (SIGTTOU); without it the drawing lands over the shell's. Either
  // way a run in the background draws nothing until it is brought back.
  return fd_ >= 0 && tcgetpgrp(fd_) == getpgrp();
}

void PosixTty::Stopping() {
  // Only the foreground may discard the terminal's input: for a background
  // run it is the shell's, and the call would stop the run (SIGTTOU).
  if (fd_ >= 0 && tcgetpgrp(fd_) == getpgrp()) tcflush(fd_, TCIFLUSH);
  // The terminal itself has echoed "^C" (and any keys typed) wherever its
  // cursor stood, and may have dropped output not yet shown: paint it all
  // again rather than trust what we believe it shows.
  drawnValid_ = false;
}

void PosixTty::Sound(int hz, bool wasSilent) {
  if (fd_ < 0) return;
#ifdef KIOCSOUND
  if (isVt_) {
    ioctl(fd_, KIOCSOUND, static_cast<unsigned long>(1193180 / hz));
    return;
  }
#endif
  if (wasSilent) Send("\a");
}

void PosixTty::NoSound() {
#ifdef KIOCSOUND
  if (fd_ >= 0 && isVt_) ioctl(fd_, KIOCSOUND, 0UL);
#endif
}

void PosixTty::AppendGlyph(std::string& out, unsigned char ch) const {
  if (rawCp437_ && ch >= 0x20 && ch != 0x7F) {
    out.push_back(static_cast<char>(ch));
    return;
  }
  out.append(console::Cp437ToUtf8(ch));
}

// Asked at every draw, which costs little next to the drawing, so that no
// resize signal can interrupt the run's other calls. Gives whether the size
// changed; a terminal that cannot tell (a pty nobody sized) counts as 80x25.
bool PosixTty::Resized() {
  winsize ws{};
  int cols = ScreenCols, rows = ScreenRows;
  if (ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    cols = ws.ws_col;
    rows = ws.ws_row;
  }
  bool changed = cols != termCols_ || rows != termRows_;
  termCols_ = cols;
  termRows_ = rows;
  return changed;
}

void PosixTty::Draw(bool atExit) {
  if (fd_ < 0 || screen_ == nullptr || !screen_->anchored) return;
  const ScreenModel& screen = *screen_;
  if (ContinuedFlag) {
    ContinuedFlag = 0;
    // Back from a stop by job control: the shell has written over the
    // screen and has the cursor and modes as it left them. What was not sent
    // yet is replaced by the whole screen; the repaint's first escape ends
    // any sequence cut short.
    drawnValid_ = false;
    drawnCursorShape_ = -1;
    pending_.clear();
  }
  if (!InForeground()) {
    drawnValid_ = false;
    drawnCursorShape_ = -1;
    lastDrawNs_ = MonotonicNs();
    return;
  }
  // Until the terminal has taken the last draw, this one waits: what
  // changes meanwhile is still told as a difference from what was sent.
  if (!Push()) {
    lastDrawNs_ = MonotonicNs();
    return;
  }
  // A resized terminal has cut, moved or reflowed what it showed.
  if (Resized()) drawnValid_ = false;
  const int visibleCols = std::min(termCols_, ScreenCols);
  const int visibleRows = std::min(termRows_, ScreenRows);
  // Without automatic margins the last column of a narrow terminal holds
  // its glyph instead of wrapping onto the next row and scrolling.
  std::string out = "\x1b[?7l";
  // Never SGR 0 or a background code: the background stays whatever the
  // terminal had when the run began, as the PC screen keeps the colour it
  // found under the cursor. Only the other attributes are put back.
  if (!drawnValid_) {
    if (!noColour_) out += "\x1b[22;23;24;25;27;28;29;39m";
    out += "\x1b[H\x1b[2J";
    for (auto& row : drawn_)
      for (ScreenCell& c : row) c = ScreenCell{};
    drawnValid_ = true;
  }
  int atRow = -1, atCol = -1;
  int sgrColour = -1;
  bool sgrBlink = false;
  for (int r = 0; r < visibleRows; ++r) {
    for (int c = 0; c < visibleCols; ++c) {
      const ScreenCell& want = screen.cells[r][c];
      if (SameLook(want, drawn_[r][c])) continue;
      if (atRow != r || atCol != c) {
        out += "\x1b[" + std::to_string(r + 1) + ";" + std::to_string(c + 1) + "H";
      }
      if (!noColour_ && (want.colour != sgrColour || want.blink != sgrBlink)) {
        out += "\x1b[" + std::to_string(AnsiColour(want.colour)) + (want.blink ? ";5m" : ";25m");
        sgrColour = want.colour;
        sgrBlink = want.blink;
      }
      AppendGlyph(out, want.ch);
      drawn_[r][c] = want;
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
        CursorTo(std::min(screen.cursorRow, visibleRows), std::min(screen.cursorCol, visibleCols));
  } else {
    const int below = screen.RowBelowTheText();
    int row = screen.cursorCol == 1 && screen.cursorRow >= below ? screen.cursorRow : below;
    if (row > termRows_ && below <= termRows_) row = termRows_;
    if (row <= termRows_) {
      out += CursorTo(row, 1);
    } else {
      out += CursorTo(termRows_, 1);
      afterDrawing = "\r\n";
      if (below - 1 > termRows_) afterDrawing += WithCrLf(screen.Lines());
    }
  }
  if (screen.cursorHidden != drawnCursorHidden_ || drawnCursorShape_ < 0) {
    out += screen.cursorHidden ? "\x1b[?25l" : "\x1b[?25h";
    drawnCursorHidden_ = screen.cursorHidden;
  }
  int shape = screen.cursorStart * 32 + screen.cursorEnd;
  if (atExit) {
    out += TerminalDefaults;
    out += afterDrawing;
  } else {
    if (!screen.cursorHidden && shape != drawnCursorShape_) {
      // An underline cursor; a taller shape shows as a block.
      out += (screen.cursorEnd - screen.cursorStart <= 2) ? "\x1b[3 q" : "\x1b[1 q";
      drawnCursorShape_ = shape;
    }
    out += "\x1b[?7h";
  }
  Send(out);
  lastDrawNs_ = MonotonicNs();
}

void PosixTty::Finish(bool failed) {
  if (screen_ == nullptr) return;
  const ScreenModel& screen = *screen_;
  // Never anchored (an end before the banner), or no terminal at all: the
  // screen as plain text, a line of text whole even where it took two rows.
  std::string text = screen.Lines();
  // A failed run drawn on a terminal also leaves its reason where a
  // redirected standard error (a log) can keep it.
  const bool errorIsLog = isatty(STDERR_FILENO) == 0;
  if (fd_ >= 0 && failed && errorIsLog) WriteStandardError(text);
  // Still in the background at the end: nothing is drawn, and a failure's
  // screen goes to standard error only where that is no terminal.
  if (fd_ >= 0 && !InForeground()) return;
  if (fd_ >= 0 && screen.anchored) {
    WaitForTerminal();
    Draw(true);
    WaitForTerminal();
    return;
  }
  if (fd_ >= 0) {
    std::string crlf = WithCrLf(text);
    if (!screen.cursorHidden) crlf += "\x1b[?25h";
    crlf += TerminalDefaults;
    Send(crlf);
    WaitForTerminal();
    return;
  }
  WriteStandardError(text);
}

}  // namespace

Terminal& PosixTerminal() {
  return Tty;
}
