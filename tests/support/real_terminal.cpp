#include "support/real_terminal.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/temp_dir.h"

namespace {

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

std::string TermScreen::Row(int row) const {
  std::string s;
  for (const TermCell& c : Cells(row)) s += c.glyph;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool TmuxAvailable() {
  return std::system("tmux -V >/dev/null 2>&1") == 0;
}

namespace {

TermScreen RunInPane(int cols, int rows, const std::vector<std::string>& args,
                     const std::string& cwd, const std::string& before,
                     const std::vector<std::string>& keys) {
  TempDir work;
  std::string socket = "mbt" + std::to_string(getpid()) + "_" + std::to_string(++Counter);
  std::string conf = work.File("tmux.conf");
  std::ofstream(conf) << "set -g status off\nset -g default-terminal xterm-256color\n";
  std::string rcFile = work.File("rc");
  std::string cmd =
      "cd " + Quote(cwd) + " && " + (before.empty() ? "" : before + "; ") + Quote(MBTALLY_BINARY);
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
  TermScreen screen;
  for (int i = 0; i < 600; ++i) {
    if (access(rcFile.c_str(), R_OK) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  screen.exitCode = std::atoi(ReadAll(rcFile).c_str());
  if (ReadAll(rcFile).empty()) screen.exitCode = -1;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  screen.rows = ParseCapture(Capture(tmux + " capture-pane -e -p -t run"), cols, rows);
  std::string cursor =
      Capture(tmux + " display -p -t run '#{cursor_flag} #{cursor_x} #{cursor_y}'");
  int flag = 0, x = 0, y = 0;
  std::sscanf(cursor.c_str(), "%d %d %d", &flag, &x, &y);
  screen.cursorVisible = flag == 1;
  screen.cursorCol = x + 1;
  screen.cursorRow = y + 1;
  std::system((tmux + " kill-server >/dev/null 2>&1").c_str());
  return screen;
}

}  // namespace

TermScreen RunInTerminal(const std::vector<std::string>& args, const std::string& cwd,
                         const std::string& before, const std::vector<std::string>& keys) {
  return RunInPane(80, 25, args, cwd, before, keys);
}

TermScreen RunInTerminalOfSize(int cols, int rows, const std::vector<std::string>& args,
                               const std::string& cwd) {
  return RunInPane(cols, rows, args, cwd, "", {});
}

PtyRun RunOnPty(int cols, int rows, const std::vector<std::string>& args, const std::string& cwd,
                const std::string& errFile) {
  PtyRun run;
  winsize size{};
  size.ws_col = static_cast<unsigned short>(cols);
  size.ws_row = static_cast<unsigned short>(rows);
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return run;
  pid_t pid = fork();
  if (pid == 0) {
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
  waitpid(pid, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

DetachedRun RunDetached(const std::vector<std::string>& args, const std::string& cwd,
                        int interruptAfterMs) {
  TempDir work;
  std::string outFile = work.File("out"), errFile = work.File("err");
  pid_t pid = fork();
  if (pid == 0) {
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
  waitpid(pid, &status, 0);
  DetachedRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadAll(outFile);
  run.err = ReadAll(errFile);
  return run;
}
