// The tally and the ranking on tables as large as the format allows: 32767
// headers with 30000 distinct subjects among them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gen/base_gen.h"
#include "stats/rank.h"
#include "stats/tally.h"

namespace {

// The subject field of every live header of the largest generated base, in
// slot order, blanks and letter case as generated.
const std::vector<std::string>& Subjects() {
  static const std::vector<std::string> subjects = [] {
    BaseGenOptions o;
    o.seed = 42;
    o.liveMessages = 32767;
    o.deletedSlots = 0;
    o.boards = 200;
    o.writers = 5000;
    o.receivers = 2000;
    o.subjects = 30000;
    o.textBytes = 0;
    std::string error;
    GeneratedBase base = GenerateBase(o, error);
    if (!error.empty()) {
      std::fprintf(stderr, "bench_stats: %s\n", error.c_str());
      std::exit(1);
    }
    std::vector<std::string> s;
    for (const GenSlot& slot : base.slots) s.push_back(slot.hdr.subject);
    return s;
  }();
  return subjects;
}

const TallyTable& TalliedSubjects() {
  static const TallyTable t = [] {
    TallyTable table;
    ReserveTallyTable(table);
    for (const std::string& s : Subjects()) TallyKey(table, s);
    return table;
  }();
  return t;
}

void BM_TallyKey32767Headers(benchmark::State& state) {
  const std::vector<std::string>& subjects = Subjects();
  TallyTable t;
  ReserveTallyTable(t);
  for (auto _ : state) {
    ClearTallyTable(t);
    for (const std::string& s : subjects) TallyKey(t, s);
    benchmark::DoNotOptimize(t.nextIndex);
  }
  state.counters["entries"] = static_cast<double>(t.nextIndex - 1);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(subjects.size()));
}
BENCHMARK(BM_TallyKey32767Headers)->Unit(benchmark::kMillisecond);

void BM_RankInto(benchmark::State& state) {
  const TallyTable& t = TalliedSubjects();
  const int topN = static_cast<int>(state.range(0));
  RankTable rank;
  for (auto _ : state) {
    RankInto(t, topN, rank);
    benchmark::DoNotOptimize(rank.counts.data());
  }
  state.counters["entries"] = static_cast<double>(t.nextIndex - 1);
}
BENCHMARK(BM_RankInto)->Arg(10)->Arg(255)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
