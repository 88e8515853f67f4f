#include "support/power_loss.h"

#include "platform/console.h"
#include "support/fault_run.h"
#include "support/run_harness.h"

namespace {

std::string LastPart(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ScreenNow() {
  std::string screen;
  for (int row = 1; row <= console::ScreenRows; ++row)
    screen += console::ScreenRowTrimmed(row) + "\n";
  return screen;
}

// The test environment's layer is the scene's while it lives.
class LayerInstalled {
 public:
  explicit LayerInstalled(FileSystem& files) { TestFiles().UseLayer(files); }
  ~LayerInstalled() { TestFiles().UseLayer(PosixFileSystem()); }
  LayerInstalled(const LayerInstalled&) = delete;
  LayerInstalled& operator=(const LayerInstalled&) = delete;
};

// The subsets of dirty a sweep tries as written back.
std::vector<std::set<std::string>> WritebackSets(const std::vector<std::string>& dirty,
                                                 bool orders) {
  std::vector<std::set<std::string>> sets{{}};
  if (!orders || dirty.empty()) return sets;
  if (dirty.size() <= MaxSubsetFiles) {
    for (std::size_t mask = 1; mask < (std::size_t{1} << dirty.size()); ++mask) {
      std::set<std::string> s;
      for (std::size_t i = 0; i < dirty.size(); ++i)
        if (mask & (std::size_t{1} << i)) s.insert(dirty[i]);
      sets.push_back(s);
    }
    return sets;
  }
  for (const std::string& d : dirty) sets.push_back({d});
  sets.push_back(std::set<std::string>(dirty.begin(), dirty.end()));
  return sets;
}

}  // namespace

std::string PowerCut::Text() const {
  std::string s = "power loss at call " + std::to_string(call) + " (" + FileOpName(what.op) + " " +
                  LastPart(what.path) + ")";
  if (!writtenBack.empty()) {
    std::string names;
    for (const std::string& w : writtenBack) names += (names.empty() ? "" : ", ") + LastPart(w);
    s += ", " + names + " written back";
  }
  return s;
}

PoweredOffRun RunWithPowerLossAt(const PowerLossPlan& plan, long k) {
  PoweredOffRun out;
  out.files = std::make_unique<MemoryFiles>();
  plan.setup(*out.files);
  StartInProcessRun();
  LayerInstalled installed(*out.files);
  TestFiles().Trace(true);
  MemoryFiles& files = *out.files;
  if (k > 0)
    TestFiles().PlanActionAtCall(k, [&files, &out, k] {
      files.PowerOff();
      out.cut.call = k;
      out.cut.what = TestFiles().Calls().back();
      out.cut.screen = ScreenNow();
      out.dirtyAtCut = files.DirtyFiles();
    });
  out.exitCode = plan.run();
  TestFiles().Trace(false);
  return out;
}

PowerLossSweep SweepPowerLoss(const PowerLossPlan& plan) {
  PowerLossSweep sweep;
  {
    PoweredOffRun clean = RunWithPowerLossAt(plan, 0);
    sweep.calls = TestFiles().Calls();
    sweep.cleanExitCode = clean.exitCode;
  }
  const long n = static_cast<long>(sweep.calls.size());
  for (long k = 1; k <= n; ++k) {
    PoweredOffRun cut = RunWithPowerLossAt(plan, k);
    if (cut.cut.call != k) {
      sweep.problems.push_back("the run did not reach call " + std::to_string(k));
      continue;
    }
    for (const std::set<std::string>& back : WritebackSets(cut.dirtyAtCut, plan.writebackOrders)) {
      PowerCut judged = cut.cut;
      judged.writtenBack = back;
      std::unique_ptr<MemoryFiles> rebooted = cut.files->Reboot(back);
      std::vector<std::string> problems;
      {
        LayerInstalled installed(*rebooted);
        plan.check(judged, *rebooted, problems);
      }
      for (const std::string& p : problems) sweep.problems.push_back(judged.Text() + ": " + p);
      sweep.judged.push_back(judged);
      ++sweep.cuts;
    }
  }
  // Past its last call the power never goes: the sweep reached the end.
  if (RunWithPowerLossAt(plan, n + 1).cut.call != 0)
    sweep.problems.push_back("the run went on past its last call " + std::to_string(n));
  return sweep;
}
