// The tally and the ranking on tables as large as the format allows: 32767
// headers with 30000 distinct subjects among them.
#include <benchmark/benchmark.h>

#include <algorithm>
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
    if (!ReserveTallyTable(table)) std::abort();
    for (const std::string& s : Subjects()) TallyKey(table, s);
    return table;
  }();
  return t;
}

void BM_TallyKey32767Headers(benchmark::State& state) {
  const std::vector<std::string>& subjects = Subjects();
  TallyTable t;
  if (!ReserveTallyTable(t)) {
    state.SkipWithError("no memory for the table");
    return;
  }
  for (auto _ : state) {
    ClearTallyTable(t);
    for (const std::string& s : subjects) TallyKey(t, s);
    benchmark::DoNotOptimize(t.nextIndex);
  }
  state.counters["entries"] = static_cast<double>(t.nextIndex - 1);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(subjects.size()));
}
BENCHMARK(BM_TallyKey32767Headers)->Unit(benchmark::kMillisecond);

// The scan's way: the subject fields as they lie in the headers, counted
// 512 at a time into a table cleared and reserved for them, as a run does
// (the table's pages stay mapped from one round to the next here, while a
// run maps them afresh).
void BM_TallyFields32767Headers(benchmark::State& state) {
  constexpr std::size_t Capacity = 72;
  constexpr std::size_t Stride = 1 + Capacity;
  constexpr std::size_t Block = 512;
  const std::vector<std::string>& subjects = Subjects();
  std::vector<unsigned char> fields(subjects.size() * Stride, ' ');
  std::vector<TallyFieldAt> at;
  for (std::size_t i = 0; i < subjects.size(); ++i) {
    unsigned char* f = fields.data() + i * Stride;
    const std::size_t n = std::min(subjects[i].size(), Capacity);
    f[0] = static_cast<unsigned char>(n);
    subjects[i].copy(reinterpret_cast<char*>(f + 1), n);
    at.push_back(CountedKeyAt(f, static_cast<int>(Capacity), static_cast<std::uint32_t>(i % 200),
                              static_cast<std::uint64_t>(i)));
  }
  TallyTable t;
  for (auto _ : state) {
    if (!ReserveTallyTable(t)) {
      state.SkipWithError("no memory for the table");
      return;
    }
    TallyReserve(t, at.size());
    for (std::size_t first = 0; first < at.size(); first += Block)
      TallyFields(t, at.data() + first, std::min(Block, at.size() - first), KeyReadAhead);
    benchmark::DoNotOptimize(t.nextIndex);
  }
  state.counters["entries"] = static_cast<double>(t.nextIndex - 1);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(subjects.size()));
}
BENCHMARK(BM_TallyFields32767Headers)->Unit(benchmark::kMillisecond);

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
