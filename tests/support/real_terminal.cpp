#include "support/real_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/temp_dir.h"

namespace {

// First thing in a child forked from the test process: the signals back to
// what a shell hands a program. An in-process run earlier in this process
// has installed its stop handlers, which do not restart calls and would
// take a signal meant for the program (until its exec) as a stop of the
// test's own; and a SIGPIPE it ignores would stay ignored across the exec.
// Which tests ran before must not change what the program gets.
void DefaultSignals() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGPIPE, SIGTTOU})
    signal(sig, SIG_DFL);
}

// The status of child pid once waitpid reports it, asked again when a
// signal interrupts the wait: the stop handlers of an in-process run do
// not restart it, and an interrupted wait leaves status as it was.
pid_t WaitFor(pid_t pid, int* status, int options = 0) {
  pid_t r;
  do {
    r = waitpid(pid, status, options);
  } while (r < 0 && errno == EINTR);
  return r;
}

// In a child: replaces it with mbtally run with args.
[[noreturn]] void ExecMbTally(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string bin = MBTALLY_BINARY;
  argv.push_back(bin.data());
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(bin.c_str(), argv.data());
  _exit(127);
}

// In a child: the terminal settings the tests expect, whatever the
// environment of the test run holds, then the case's own.
void SetTerminalEnvironment(const std::vector<std::string>& env) {
  setenv("TERM", "xterm", 1);
  unsetenv("NO_COLOR");
  for (const std::string& e : env) {
    const std::size_t eq = e.find('=');
    if (eq == std::string::npos)
      unsetenv(e.c_str());
    else
      setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
  }
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Capture(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// Turns capture-pane -e output of a cols x rowCount pane into cells.
std::vector<std::vector<TermCell>> ParseCapture(const std::string& text, int cols, int rowCount) {
  std::vector<std::vector<TermCell>> rows;
  int fg = -1;
  int bg = -1;
  bool blink = false;
  std::vector<TermCell> row;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0x1b && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < text.size() && !(text[j] >= 0x40 && text[j] <= 0x7e)) ++j;
      if (j < text.size() && text[j] == 'm') {
        std::string params = text.substr(i + 2, j - i - 2);
        if (params.empty()) params = "0";
        std::stringstream ps(params);
        std::string p;
        while (std::getline(ps, p, ';')) {
          int v = p.empty() ? 0 : std::atoi(p.c_str());
          if (v == 0) {
            fg = -1;
            bg = -1;
            blink = false;
          } else if (v == 5) {
            blink = true;
          } else if (v == 25) {
            blink = false;
          } else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97)) {
            fg = v;
          } else if (v == 39) {
            fg = -1;
          } else if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107)) {
            bg = v;
          } else if (v == 49) {
            bg = -1;
          }
        }
      }
      i = j + 1;
      continue;
    }
    if (c == '\n') {
      rows.push_back(row);
      row.clear();
      ++i;
      continue;
    }
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    row.push_back(TermCell{text.substr(i, len), fg, bg, blink});
    i += len;
  }
  if (!row.empty()) rows.push_back(row);
  rows.resize(static_cast<std::size_t>(rowCount));
  for (auto& r : rows) r.resize(static_cast<std::size_t>(cols));
  return rows;
}

int Counter = 0;

}  // namespace

const std::vector<TermCell>& TermScreen::Cells(int row) const {
  return rows.at(static_cast<std::size_t>(row - 1));
}

std::string RowText(const std::vector<TermCell>& row) {
  std::string s;
  for (const TermCell& c : row) s += c.glyph;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::vector<std::string> RowsOfLines(const std::string& lines, int cols) {
  std::vector<std::string> rows;
  std::size_t start = 0;
  for (std::size_t end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = lines.substr(start, end - start);
    std::string row;
    int glyphs = 0;
    for (std::size_t i = 0; i < line.size();) {
      const auto c = static_cast<unsigned char>(line[i]);
      const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
      if (glyphs == cols) {
        rows.push_back(row);
        row.clear();
        glyphs = 0;
      }
      row += line.substr(i, n);
      ++glyphs;
      i += n;
    }
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(row);
  }
  return rows;
}

int LastTextRow(const console::ScreenModel& model) {
  int last = 0;
  for (int r = 1; r <= console::ScreenRows; ++r)
    for (const console::ScreenCell& c : model.cells[r - 1])
      if (c.ch != ' ' && c.ch != 0) last = r;
  return last;
}

std::string TermScreen::Row(int row) const {
  return RowText(Cells(row));
}

bool TmuxAvailable() {
  return std::system("tmux -V >/dev/null 2>&1") == 0;
}

namespace {

// What a tmux terminal shows now, with the rows it scrolled off the top.
TermScreen CaptureScreen(const std::string& tmux, int cols, int rows) {
  TermScreen screen;
  screen.rows = ParseCapture(Capture(tmux + " capture-pane -e -p -t run"), cols, rows);
  std::string cursor = Capture(tmux +
                               " display -p -t run '#{cursor_flag} #{cursor_x} #{cursor_y} "
                               "#{wrap_flag} #{history_size}'");
  int flag = 0, x = 0, y = 0, wrap = 0, history = 0;
  std::sscanf(cursor.c_str(), "%d %d %d %d %d", &flag, &x, &y, &wrap, &history);
  screen.cursorVisible = flag == 1;
  screen.cursorCol = x + 1;
  screen.cursorRow = y + 1;
  screen.autowrap = wrap == 1;
  if (history > 0)
    screen.history = ParseCapture(
        Capture(tmux + " capture-pane -e -p -t run -S -" + std::to_string(history) + " -E -1"),
        cols, history);
  return screen;
}

TermScreen RunInPane(int cols, int rows, const std::vector<std::string>& args,
                     const std::string& cwd, const std::string& before,
                     const std::vector<std::string>& keys) {
  TempDir work;
  std::string socket = "mbt" + std::to_string(getpid()) + "_" + std::to_string(++Counter);
  std::string conf = work.File("tmux.conf");
  std::ofstream(conf) << "set -g status off\nset -g default-terminal xterm-256color\n";
  std::string rcFile = work.File("rc");
  std::string cmd = "unset NO_COLOR; cd " + Quote(cwd) + " && " +
                    (before.empty() ? "" : before + "; ") + Quote(MBTALLY_BINARY);
  for (const std::string& a : args) cmd += " " + Quote(a);
  // The exit code goes to a file so that nothing else reaches the screen.
  cmd += "; echo $? > " + Quote(rcFile) + ".tmp; mv " + Quote(rcFile) + ".tmp " + Quote(rcFile) +
         "; sleep 60";
  std::string tmux = "TERM=xterm tmux -L " + socket + " -f " + Quote(conf);
  std::system((tmux + " new-session -d -s run -x " + std::to_string(cols) + " -y " +
               std::to_string(rows) + " " + Quote(cmd))
                  .c_str());

  if (!keys.empty()) {
    for (int i = 0; i < 600; ++i) {
      if (Capture(tmux + " capture-pane -p -t run").find("MBTALLY v") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (k > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::system((tmux + " send-keys -t run " + keys[k]).c_str());
    }
  }
  for (int i = 0; i < 600; ++i) {
    if (access(rcFile.c_str(), R_OK) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  TermScreen screen = CaptureScreen(tmux, cols, rows);
  screen.exitCode = std::atoi(ReadAll(rcFile).c_str());
  if (ReadAll(rcFile).empty()) screen.exitCode = -1;
  std::system((tmux + " kill-server >/dev/null 2>&1").c_str());
  return screen;
}

}  // namespace

TermScreen RunInTerminal(const std::vector<std::string>& args, const std::string& cwd,
                         const std::string& before, const std::vector<std::string>& keys) {
  return RunInPane(80, 25, args, cwd, before, keys);
}

TermScreen RunInTerminalOfSize(int cols, int rows, const std::vector<std::string>& args,
                               const std::string& cwd, const std::string& before) {
  return RunInPane(cols, rows, args, cwd, before, {});
}

ShellInTerminal::ShellInTerminal(int cols, int rows, const std::string& cwd)
    : cols_(cols), rows_(rows) {
  const std::string socket = "mbt" + std::to_string(getpid()) + "_" + std::to_string(++Counter);
  const std::string conf = "/tmp/" + socket + ".conf";
  std::ofstream(conf) << "set -g status off\nset -g default-terminal xterm-256color\n";
  tmux_ = "TERM=xterm tmux -L " + socket + " -f " + Quote(conf);
  const std::string shell = "cd " + Quote(cwd) +
                            " && exec env -u NO_COLOR PS1='$ ' HISTFILE=/dev/null bash --norc "
                            "--noprofile -i";
  std::system((tmux_ + " new-session -d -s run -x " + std::to_string(cols) + " -y " +
               std::to_string(rows) + " " + Quote(shell))
                  .c_str());
  std::remove(conf.c_str());
  WaitForText("$", 5000);
}

ShellInTerminal::~ShellInTerminal() {
  std::system((tmux_ + " kill-server >/dev/null 2>&1").c_str());
}

void ShellInTerminal::TypeLine(const std::string& text) {
  std::system((tmux_ + " send-keys -t run -l " + Quote(text)).c_str());
  Press("Enter");
}

void ShellInTerminal::Press(const std::string& key) {
  std::system((tmux_ + " send-keys -t run " + key).c_str());
}

bool ShellInTerminal::WaitForText(const std::string& text, int timeoutMs) const {
  for (int waited = 0; waited <= timeoutMs; waited += 20) {
    if (Capture(tmux_ + " capture-pane -p -t run").find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool ShellInTerminal::WaitUntilGone(const std::string& text, int timeoutMs) const {
  for (int waited = 0; waited <= timeoutMs; waited += 20) {
    if (Capture(tmux_ + " capture-pane -p -t run").find(text) == std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TermScreen ShellInTerminal::Screen() const {
  return CaptureScreen(tmux_, cols_, rows_);
}

PtyRun RunOnPty(int cols, int rows, const std::vector<std::string>& args, const std::string& cwd,
                const std::string& errFile, const std::vector<std::string>& env) {
  PtyRun run;
  winsize size{};
  size.ws_col = static_cast<unsigned short>(cols);
  size.ws_row = static_cast<unsigned short>(rows);
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return run;
  pid_t pid = fork();
  if (pid < 0) {
    close(master);
    close(slave);
    return run;
  }
  if (pid == 0) {
    DefaultSignals();
    close(master);
    setsid();
    if (ioctl(slave, TIOCSCTTY, 0) != 0) _exit(120);
    if (chdir(cwd.c_str()) != 0) _exit(121);
    for (int fd = 0; fd <= 2; ++fd) dup2(slave, fd);
    if (slave > 2) close(slave);
    if (!errFile.empty()) {
      int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err < 0) _exit(122);
      dup2(err, 2);
      close(err);
    }
    SetTerminalEnvironment(env);
    ExecMbTally(args);
  }
  close(slave);
  // Read until the last holder of the terminal is gone (EIO), so that the
  // program never blocks on a full terminal.
  char buf[4096];
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.out.append(buf, static_cast<std::size_t>(n));
  }
  close(master);
  int status = 0;
  if (WaitFor(pid, &status) != pid) return run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

DetachedRun RunDetached(const std::vector<std::string>& args, const std::string& cwd,
                        int interruptAfterMs) {
  TempDir work;
  std::string outFile = work.File("out"), errFile = work.File("err");
  DetachedRun run;
  pid_t pid = fork();
  if (pid < 0) return run;
  if (pid == 0) {
    DefaultSignals();
    setsid();  // no controlling terminal from here on
    if (chdir(cwd.c_str()) != 0) _exit(120);
    int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    ExecMbTally(args);
  }
  if (interruptAfterMs > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(interruptAfterMs));
    kill(pid, SIGINT);
  }
  int status = 0;
  if (WaitFor(pid, &status) != pid) return run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadAll(outFile);
  run.err = ReadAll(errFile);
  return run;
}

namespace {

// The messages from the program's parent to the test.
constexpr char StatusPid = 'P', StatusStopped = 'S', StatusExited = 'E', StatusKilled = 'K';

// The program's parent: reports the program's pid, each stop and the end,
// and continues the program when the test says so.
[[noreturn]] void ParentOfProgram(int slave, int status, int command, const std::string& cwd,
                                  const std::vector<std::string>& args,
                                  const std::vector<std::string>& env) {
  DefaultSignals();
  setsid();
  if (ioctl(slave, TIOCSCTTY, 0) != 0) _exit(120);
  // Handing the terminal to the program's group from outside it.
  signal(SIGTTOU, SIG_IGN);
  pid_t run = fork();
  if (run == 0) {
    setpgid(0, 0);
    tcsetpgrp(slave, getpid());
    signal(SIGTTOU, SIG_DFL);
    if (chdir(cwd.c_str()) != 0) _exit(121);
    for (int fd = 0; fd <= 2; ++fd) dup2(slave, fd);
    if (slave > 2) close(slave);
    close(status);
    close(command);
    SetTerminalEnvironment(env);
    ExecMbTally(args);
  }
  setpgid(run, run);
  tcsetpgrp(slave, run);
  char msg[1 + sizeof(pid_t)] = {StatusPid};
  std::memcpy(msg + 1, &run, sizeof run);
  if (write(status, msg, sizeof msg) != static_cast<ssize_t>(sizeof msg)) _exit(122);
  for (;;) {
    int st = 0;
    if (WaitFor(run, &st, WUNTRACED) != run) _exit(123);
    if (WIFSTOPPED(st)) {
      char c = StatusStopped;
      if (write(status, &c, 1) != 1 || read(command, &c, 1) != 1) _exit(124);
      kill(-run, SIGCONT);
      continue;
    }
    char end[2] = {WIFEXITED(st) ? StatusExited : StatusKilled,
                   static_cast<char>(WIFEXITED(st) ? WEXITSTATUS(st) : WTERMSIG(st))};
    _exit(write(status, end, 2) == 2 ? 0 : 125);
  }
}

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

PtyProgram::PtyProgram(int cols, int rows, const std::vector<std::string>& args,
                       const std::string& cwd, const std::vector<std::string>& env) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(cols);
  size.ws_row = static_cast<unsigned short>(rows);
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
  int status[2], command[2];
  if (pipe(status) != 0 || pipe(command) != 0) return;
  parent_ = fork();
  if (parent_ == 0) {
    close(master_);
    close(status[0]);
    close(command[1]);
    ParentOfProgram(slave_, status[1], command[0], cwd, args, env);
  }
  close(status[1]);
  close(command[0]);
  status_ = status[0];
  command_ = command[1];
  char msg[1 + sizeof(pid_t)] = {};
  if (read(status_, msg, sizeof msg) == static_cast<ssize_t>(sizeof msg) && msg[0] == StatusPid)
    std::memcpy(&pid_, msg + 1, sizeof pid_);
}

PtyProgram::~PtyProgram() {
  if (pid_ > 0 && !ended_) kill(pid_, SIGKILL);
  if (parent_ > 0) {
    if (stopped_) Continue();
    close(command_);
    WaitFor(parent_, nullptr);
  }
  for (int fd : {master_, slave_, status_}) close(fd);
}

bool PtyProgram::ReadSome(int timeoutMs) {
  pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  char buf[4096];
  const ssize_t n = read(master_, buf, sizeof buf);
  if (n > 0) out_.append(buf, static_cast<std::size_t>(n));
  return n > 0;
}

void PtyProgram::Drain(int quietMs) {
  while (ReadSome(quietMs)) {
  }
}

bool PtyProgram::ReadUntil(const std::string& text, int timeoutMs, std::size_t from) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (out_.find(text, from) == std::string::npos) {
    const int left = MsLeft(deadline);
    if (left == 0) return false;
    ReadSome(std::min(left, 20));
  }
  return true;
}

void PtyProgram::HoldOutput(bool hold) {
  // The stop a Ctrl-S typed on the terminal makes, without waiting for the
  // terminal to take the key in.
  tcflow(slave_, hold ? TCOOFF : TCOON);
  held_ = hold;
}

void PtyProgram::Type(const std::string& keys) {
  if (write(master_, keys.data(), keys.size()) < 0) return;
}

void PtyProgram::Signal(int sig) {
  if (pid_ > 0) kill(pid_, sig);
}

void PtyProgram::ReadStatus(int timeoutMs) {
  pollfd p[2] = {{status_, POLLIN, 0}, {master_, POLLIN, 0}};
  if (poll(p, held_ ? 1 : 2, timeoutMs) <= 0) return;
  if (p[1].revents & POLLIN) ReadSome(0);
  if ((p[0].revents & (POLLIN | POLLHUP)) == 0) return;
  char c = 0;
  if (read(status_, &c, 1) != 1) {
    ended_ = true;  // the parent is gone
    return;
  }
  if (c == StatusStopped) {
    stopped_ = true;
    return;
  }
  char code = 0;
  if (read(status_, &code, 1) != 1) code = -1;
  ended_ = true;
  exitCode_ = c == StatusExited ? static_cast<unsigned char>(code) : -1;
}

bool PtyProgram::WaitForStop(int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!stopped_ && !ended_ && MsLeft(deadline) > 0) ReadStatus(std::min(MsLeft(deadline), 20));
  return stopped_;
}

bool PtyProgram::WaitForExit(int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!ended_ && MsLeft(deadline) > 0) ReadStatus(std::min(MsLeft(deadline), 20));
  // What the program wrote last may still be on its way through the pty.
  if (ended_ && !held_) Drain(100);
  return ended_;
}

void PtyProgram::Continue() {
  stopped_ = false;
  const char c = 'C';
  if (write(command_, &c, 1) != 1) return;
}
