#!/usr/bin/env bash
# Times mbtally against the speed-of-light JAM run (sol_jam) over JAM areas:
# one area of 1, 10,000 and 1,000,000 messages and 100 areas of 10,000, for
# FROM top 10 and SUBJECT top 255, with the peak memory of each run.
#
#   bench/run_jam_bench.sh        # configures and builds BUILD (build-bench) as Release first
#
# Settings (environment):
#   BUILD=build-bench   build directory, configured -DCMAKE_BUILD_TYPE=Release -DMBTALLY_BENCH=ON
#   NO_BUILD=1          use BUILD as it stands
#   SOL_JAM=../shared/bench/sol_jam.cpp   the reference program's source, built for each run
#   REPS=21             rounds of each cell
#   WARMUP=3            untimed rounds before each cell (they also warm the page cache)
#   WORK=DIR            where the areas go (a fresh temporary directory by default; the
#                       million takes about 280 MB); kept when given
#   RAW_DIR=DIR         keep every timed run's figures there (one file a cell)
#
# Every run is started by bench/timed_rounds (no terminal, output to files,
# the clock read around fork and wait4 only); in each round mbtally and
# sol_jam run one after the other and the ratio is the median of the ratios
# of the same round. Each cell runs fresh copies of both programs, so no
# cell profits from the pages an earlier one left of them. sol_jam is a
# yardstick only if it does the same work: before the timing, its ranking
# and totals must equal mbtally's report. An mbtally that cannot read JAM
# areas yet (it refuses the 1-message area) leaves sol_jam timed alone.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD:-build-bench}
reps=${REPS:-21}
warmup=${WARMUP:-3}
sol_src=${SOL_JAM:-$root/../shared/bench/sol_jam.cpp}

if [ -n "${WORK:-}" ]; then
  work=$WORK
  mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/mbtally-jam-bench.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi

if [ -z "${NO_BUILD:-}" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DMBTALLY_BENCH=ON > "$work/configure.log" 2>&1 ||
    { cat "$work/configure.log" >&2; exit 1; }
  cmake --build "$build" -j2 --target mbtally make_jam_area timed_rounds \
    > "$work/build.log" 2>&1 || { tail -n 40 "$work/build.log" >&2; exit 1; }
fi
mbtally=$root/$build/mbtally
make_jam_area=$root/$build/examples/make_jam_area
runner=$root/$build/bench/timed_rounds
for f in "$mbtally" "$make_jam_area" "$runner"; do
  [ -x "$f" ] || { echo "run_jam_bench.sh: $f missing; build $build first" >&2; exit 1; }
done
[ -f "$sol_src" ] || { echo "run_jam_bench.sh: no reference program at $sol_src (set SOL_JAM)" >&2; exit 1; }
sol_src=$(realpath "$sol_src")
# Built afresh from the source given, every run, so it is never stale.
sol=$work/sol_jam
g++ -O2 -march=native -static -o "$sol" "$sol_src"

# The areas: the same pools of 20,000 writers and 200,000 subjects for all.
declare -A msgs_of=([one]=1 [k10]=10000 [m1]=1000000 [a100]=10000)
declare -A areas_of=([one]=1 [k10]=1 [m1]=1 [a100]=100)
declare -A cell_label=([one]="1 message" [k10]="10,000 messages" [m1]="1,000,000 messages"
  [a100]="100 areas of 10,000")
cells=(one k10 m1 a100)
for c in "${cells[@]}"; do
  mkdir -p "$work/$c"
  [ -f "$work/$c.areas" ] ||
    "$make_jam_area" "$work/$c" area "${msgs_of[$c]}" 20000 200000 "${areas_of[$c]}" 42 \
      > "$work/$c.areas"
done
echo "areas in $work: $(du -sh "$work" | cut -f1); sol_jam: $sol_src"

kinds=(from10 subject255)
declare -A kind_of=([from10]=FROM [subject255]=SUBJECT)
declare -A top_of=([from10]=10 [subject255]=255)
declare -A kind_label=([from10]="FROM, top 10" [subject255]="SUBJECT, top 255")
control() {  # cell kind
  {
    printf '%s\n' "Benchmark BBS" area "Statistics Robot" All 2:999/999.0 "${kind_of[$2]}" \
      "${top_of[$2]}" "$work/$1_$2.txt" DELNO POSTNO "$work/$1"
    cat "$work/$1.areas"
  } > "$work/$1_$2.ctl"
}
for c in "${cells[@]}"; do for k in "${kinds[@]}"; do control "$c" "$k"; done; done

# ranking FILE: the ranking and totals of a report or of the yardstick's output.
. bench/ranking.sh

with_mbtally=1
if ! setsid "$mbtally" "$work/one_from10.ctl" < /dev/null > /dev/null 2> "$work/probe.err"; then
  with_mbtally=
  echo "mbtally refuses a JAM area ($(tail -n 1 "$work/probe.err")): timing sol_jam alone"
fi
for c in "${cells[@]}"; do
  for k in "${kinds[@]}"; do
    "$sol" "$work/${c}_$k.ctl" > "$work/${c}_$k.sol" 2> "$work/${c}_$k.err" ||
      { echo "run_jam_bench.sh: sol_jam failed on ${c}_$k:" >&2; cat "$work/${c}_$k.err" >&2; exit 1; }
    [ -n "$with_mbtally" ] || continue
    setsid "$mbtally" "$work/${c}_$k.ctl" < /dev/null > /dev/null 2> "$work/${c}_$k.err" ||
      { echo "run_jam_bench.sh: mbtally failed on ${c}_$k:" >&2; cat "$work/${c}_$k.err" >&2; exit 1; }
    ranking "$work/${c}_$k.txt" > "$work/${c}_$k.rank.mbtally"
    ranking "$work/${c}_$k.sol" > "$work/${c}_$k.rank.sol"
    if ! grep -q '^total|' "$work/${c}_$k.rank.sol" ||
      ! cmp -s "$work/${c}_$k.rank.mbtally" "$work/${c}_$k.rank.sol"; then
      echo "run_jam_bench.sh: sol_jam and mbtally disagree on ${c}_$k (< mbtally, > sol_jam):" >&2
      diff "$work/${c}_$k.rank.mbtally" "$work/${c}_$k.rank.sol" | head -n 20 >&2 || true
      exit 1
    fi
  done
done
[ -z "$with_mbtally" ] || echo "sol_jam's ranking and totals equal mbtally's report in every cell"

tab() { local IFS=$'\t'; printf '%s\n' "$*"; }
ms() { awk -v n="$1" 'BEGIN { printf "%.2f ms", n / 1e6 }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }
echo
echo "| areas | run | mbtally | sol_jam | mbtally / sol_jam | peak mbtally / sol_jam |"
echo "|---|---|---|---|---|---|"
for c in "${cells[@]}"; do
  for k in "${kinds[@]}"; do
    set=${c}_$k
    # Fresh copies of both programs for this cell.
    mkdir -p "$work/bin-$set"
    cp "$sol" "$work/bin-$set/sol_jam"
    [ -z "$with_mbtally" ] || cp "$mbtally" "$work/bin-$set/mbtally"
    {
      [ -z "$with_mbtally" ] ||
        tab cmd mbtally - "$work/$set.run.err" "$work/bin-$set/mbtally" "$work/$set.ctl"
      tab cmd sol_jam - "$work/$set.run.err" "$work/bin-$set/sol_jam" "$work/$set.ctl"
      [ -z "$with_mbtally" ] || tab ratio mbtally sol_jam
    } > "$work/$set.plan"
    "$runner" -r "$reps" -w "$warmup" -o "$work/$set.raw" "$work/$set.plan" > "$work/$set.res"
    [ -z "${RAW_DIR:-}" ] || { mkdir -p "$RAW_DIR" && cp "$work/$set.raw" "$RAW_DIR/$set.tsv"; }
    declare -A med=() rss=()
    r=-
    while IFS=$'\t' read -r kind name a b m _; do
      case $kind in
        time) med[$name]=$a rss[$name]=$m ;;
        ratio) r=$b ;;
      esac
    done < "$work/$set.res"
    if [ -n "$with_mbtally" ]; then
      echo "| ${cell_label[$c]} | ${kind_label[$k]} | $(ms "${med[mbtally]}") |" \
        "$(ms "${med[sol_jam]}") | $r | $(mib "${rss[mbtally]}") / $(mib "${rss[sol_jam]}") |"
    else
      echo "| ${cell_label[$c]} | ${kind_label[$k]} | - | $(ms "${med[sol_jam]}") | - |" \
        "- / $(mib "${rss[sol_jam]}") |"
    fi
    rm -rf "$work/bin-$set"
  done
done
