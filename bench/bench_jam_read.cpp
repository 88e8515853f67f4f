// The scan's read of one JAM area on its own, without the tally: a
// generated area of 1,000,000 index records (20,000 writers, 200,000
// subjects; the .jhr about 205 MB), page cache warm, keys handed to a sink
// that only touches them. What is left of a whole run's budget beside the
// speed-of-light program is the tally's.
//
//   bench_jam_read [--benchmark_...]       JAM_BENCH_DIR=DIR keeps the area there
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/jam/jam_read.h"
#include "base/jam/jam_records.h"
#include "gen/jam_gen.h"
#include "platform/files.h"

namespace {

const std::string& Area() {
  static const std::string area = [] {
    const char* kept = std::getenv("JAM_BENCH_DIR");
    std::string dir = kept != nullptr ? kept : "/tmp";
    if (dir.back() != '/') dir += '/';
    const std::string name = "bench_jam_read_1m";
    std::FILE* probe = std::fopen((dir + name + ".jdx").c_str(), "rb");
    if (probe != nullptr) {
      std::fclose(probe);
    } else {
      JamGenOptions o;
      o.messages = 1000000;
      o.writers = 20000;
      o.subjects = 200000;
      std::string error;
      if (!WriteJamAreas(dir, name, o, error)) {
        std::fprintf(stderr, "bench_jam_read: %s\n", error.c_str());
        std::exit(1);
      }
    }
    return dir + name;
  }();
  return area;
}

class Touch final : public JamKeySink {
 public:
  void Take(std::span<const JamKey> keys) override {
    for (const JamKey& k : keys)
      sum += k.key.size() + (k.key.empty() ? 0u : static_cast<unsigned char>(k.key[0]));
  }
  std::size_t sum = 0;
};

void ReadArea(benchmark::State& state, std::uint16_t id, bool windowed) {
  const std::string& area = Area();
  std::int64_t live = 0;
  for (auto _ : state) {
    File jdx, jhr;
    if (FileOpenRead(jdx, area + ".jdx") != 0 || FileOpenRead(jhr, area + ".jhr") != 0) {
      state.SkipWithError("cannot open the area");
      return;
    }
    Touch sink;
    std::optional<DateWindow> window;
    if (windowed) window = DateWindow{20240301, 20250301};
    const JamReadCounts c = ReadJamKeys(jdx, jhr, id, window, sink);
    live = c.live;
    benchmark::DoNotOptimize(sink.sum);
    (void)FileClose(jdx);
    (void)FileClose(jhr);
  }
  state.counters["live"] = static_cast<double>(live);
  state.SetItemsProcessed(state.iterations() * 1000000);
}

void BM_JamReadFrom(benchmark::State& s) {
  ReadArea(s, JamSenderName, false);
}
void BM_JamReadSubject(benchmark::State& s) {
  ReadArea(s, JamSubject, false);
}
void BM_JamReadFromWindow(benchmark::State& s) {
  ReadArea(s, JamSenderName, true);
}
BENCHMARK(BM_JamReadFrom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JamReadSubject)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JamReadFromWindow)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
