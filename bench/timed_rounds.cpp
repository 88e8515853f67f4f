// timed_rounds [-r ROUNDS] [-w WARMUP] [-o RAW] PLAN
//
// Runs the commands of PLAN one after the other, round after round, so that
// a change in the machine's load falls on all of them alike, and prints per
// command the median wall time, the fastest, the peak resident memory and
// the median count of minor page faults; per pair named in PLAN, the median
// of the per-round ratios of their times.
//
// Every command runs in a session of its own with standard input from
// /dev/null and its output and errors sent to files, so it has no
// controlling terminal and draws nothing. The clock (CLOCK_MONOTONIC) is read
// just before fork and just after wait4, which leaves out the shell and the
// awk of a script that would time the run itself; fork, exec and reaping
// the child stay in, as they do for any caller.
//
// PLAN has one entry a line, fields separated by tabs, '#' starts a comment:
//   cmd   NAME  OUT  ERR  PROGRAM  ARG...   OUT and ERR: files ('-' = /dev/null)
//   prep  PROGRAM  ARG...                   runs untimed before the next cmd, each time
//   ratio NAME_A  NAME_B                    median over the rounds of A / B
// A command that exits with a code other than 0 (or a prep that does) ends
// the whole run with exit code 1 and its error file on standard error.
//
// Output, tab separated:
//   time   NAME  MEDIAN_NS  MIN_NS  MAXRSS_KIB  MINFLT_MEDIAN
//   ratio  NAME_A  NAME_B  MEDIAN
// and with -o, every timed run into RAW: ROUND NAME NS MAXRSS_KIB MINFLT.
//
// The peak memory is the child's ru_maxrss, which counts the image it was
// forked from as well as the program it became; this tool is linked
// statically and allocates before the first round, so that share is small
// and the same for every command.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Command {
  std::string name, out, err;
  std::vector<std::string> argv;
  std::vector<std::string> prep;  // empty: none
};

struct Sample {
  long long ns = 0;
  long maxrssKib = 0;
  long minflt = 0;
};

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "timed_rounds: %s\n", what.c_str());
  std::exit(1);
}

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> f;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    f.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return f;
}

long long NowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void ShowFile(const std::string& path) {
  if (path == "-") return;
  if (std::FILE* f = std::fopen(path.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) std::fwrite(buf, 1, n, stderr);
    std::fclose(f);
  }
}

// The child's side: its own session, no terminal, then the program.
[[noreturn]] void Become(const std::vector<std::string>& args, const std::string& out,
                         const std::string& err) {
  setsid();
  const int in = open("/dev/null", O_RDONLY);
  const int o = open(out == "-" ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int e = open(err == "-" ? "/dev/null" : err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || o < 0 || e < 0) _exit(126);
  dup2(in, 0);
  dup2(o, 1);
  dup2(e, 2);
  for (int fd : {in, o, e})
    if (fd > 2) close(fd);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

// Runs args to its end; returns its exit code (128 + signal when killed).
int Spawn(const std::vector<std::string>& args, const std::string& out, const std::string& err,
          Sample& s) {
  const long long t0 = NowNs();
  const pid_t pid = fork();
  if (pid < 0) Fail(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) Become(args, out, err);
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0)
    if (errno != EINTR) Fail(std::string("wait4: ") + std::strerror(errno));
  s.ns = NowNs() - t0;
  s.maxrssKib = usage.ru_maxrss;
  s.minflt = usage.ru_minflt;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

template <typename T>
double Median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? static_cast<double>(v[n / 2])
               : (static_cast<double>(v[n / 2 - 1]) + static_cast<double>(v[n / 2])) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 100, warmup = 2;
  const char* raw = nullptr;
  int opt;
  while ((opt = getopt(argc, argv, "r:w:o:")) != -1) {
    switch (opt) {
      case 'r':
        rounds = std::atoi(optarg);
        break;
      case 'w':
        warmup = std::atoi(optarg);
        break;
      case 'o':
        raw = optarg;
        break;
      default:
        return 2;
    }
  }
  if (optind + 1 != argc || rounds < 1 || warmup < 0) {
    std::fprintf(stderr, "usage: timed_rounds [-r ROUNDS] [-w WARMUP] [-o RAW] PLAN\n");
    return 2;
  }

  std::vector<Command> cmds;
  std::vector<std::pair<std::size_t, std::size_t>> ratios;
  {
    std::FILE* f = std::fopen(argv[optind], "r");
    if (f == nullptr) Fail(std::string("cannot open ") + argv[optind]);
    std::vector<std::string> prep;
    std::vector<std::pair<std::string, std::string>> ratioNames;
    char buf[8192];
    while (std::fgets(buf, sizeof buf, f) != nullptr) {
      std::string line(buf);
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      if (line.empty() || line[0] == '#') continue;
      std::vector<std::string> fields = Split(line);
      if (fields[0] == "cmd" && fields.size() >= 5) {
        Command c{fields[1], fields[2], fields[3], {fields.begin() + 4, fields.end()}, prep};
        prep.clear();
        cmds.push_back(std::move(c));
      } else if (fields[0] == "prep" && fields.size() >= 2) {
        prep.assign(fields.begin() + 1, fields.end());
      } else if (fields[0] == "ratio" && fields.size() == 3) {
        ratioNames.emplace_back(fields[1], fields[2]);
      } else {
        Fail("bad plan line: " + line);
      }
    }
    std::fclose(f);
    auto index = [&](const std::string& name) {
      for (std::size_t i = 0; i < cmds.size(); ++i)
        if (cmds[i].name == name) return i;
      Fail("ratio names no command " + name);
    };
    for (const auto& [a, b] : ratioNames) ratios.emplace_back(index(a), index(b));
  }
  if (cmds.empty()) Fail("the plan has no command");

  // Every sample's place is taken before the first round.
  std::vector<std::vector<Sample>> samples(cmds.size(),
                                           std::vector<Sample>(static_cast<std::size_t>(rounds)));
  for (int r = -warmup; r < rounds; ++r) {
    for (std::size_t i = 0; i < cmds.size(); ++i) {
      const Command& c = cmds[i];
      Sample s;
      if (!c.prep.empty() && Spawn(c.prep, "-", c.err, s) != 0) {
        ShowFile(c.err);
        Fail("the preparation of " + c.name + " failed");
      }
      const int code = Spawn(c.argv, c.out, c.err, s);
      if (code != 0) {
        ShowFile(c.err);
        Fail(c.name + " ended with exit code " + std::to_string(code));
      }
      if (r >= 0) samples[i][static_cast<std::size_t>(r)] = s;
    }
  }

  for (std::size_t i = 0; i < cmds.size(); ++i) {
    std::vector<long long> ns;
    std::vector<long> flt;
    long rss = 0;
    for (const Sample& s : samples[i]) {
      ns.push_back(s.ns);
      flt.push_back(s.minflt);
      rss = std::max(rss, s.maxrssKib);
    }
    std::printf("time\t%s\t%.0f\t%lld\t%ld\t%.0f\n", cmds[i].name.c_str(), Median(ns),
                *std::min_element(ns.begin(), ns.end()), rss, Median(flt));
  }
  for (const auto& [a, b] : ratios) {
    std::vector<double> q;
    for (int r = 0; r < rounds; ++r)
      q.push_back(static_cast<double>(samples[a][static_cast<std::size_t>(r)].ns) /
                  static_cast<double>(samples[b][static_cast<std::size_t>(r)].ns));
    std::printf("ratio\t%s\t%s\t%.4f\n", cmds[a].name.c_str(), cmds[b].name.c_str(), Median(q));
  }
  if (raw != nullptr) {
    std::FILE* f = std::fopen(raw, "w");
    if (f == nullptr) Fail(std::string("cannot write ") + raw);
    for (int r = 0; r < rounds; ++r)
      for (std::size_t i = 0; i < cmds.size(); ++i) {
        const Sample& s = samples[i][static_cast<std::size_t>(r)];
        std::fprintf(f, "%d\t%s\t%lld\t%ld\t%ld\n", r + 1, cmds[i].name.c_str(), s.ns, s.maxrssKib,
                     s.minflt);
      }
    std::fclose(f);
  }
  return 0;
}
