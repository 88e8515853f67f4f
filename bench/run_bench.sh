#!/usr/bin/env bash
# Times mbtally on the largest base the format allows against the floor of
# reading the five base files with cat, in one run, the cases interleaved.
#
#   cmake -S . -B build-bench -DMBTALLY_BENCH=ON && cmake --build build-bench
#   bench/run_bench.sh            # REPS=15 by default; BUILD=build-bench
#
# Every run of mbtally is in a session of its own (setsid) with standard
# input, output and error redirected, so it has no controlling terminal and
# draws nothing: the figures are those of an unattended (cron) run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build-bench}
reps=${REPS:-15}
mbtally=$PWD/$build/mbtally
make_base=$PWD/$build/examples/make_base
peak_rss=$PWD/$build/bench/peak_rss
bench_stats=$PWD/$build/bench/bench_stats
for f in "$mbtally" "$make_base"; do
  [ -x "$f" ] || { echo "run_bench.sh: $f missing; build $build first" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/mbtally-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The largest base: every message number in use, deleted slots among them,
# all 200 boards, and texts of a few MiB.
"$make_base" --seed 42 --live 32767 --deleted 4000 --boards 200 --writers 5000 \
  --receivers 2000 --subjects 30000 --text 100 "$work/base" > "$work/base.txt"
head -n 3 "$work/base.txt"
# That base is full (highMsg 32767), and storing into it is refused; the
# posting run takes one nearly as large that still has numbers free.
"$make_base" --seed 42 --live 32000 --deleted 4000 --top 32700 --boards 200 --writers 5000 \
  --receivers 2000 --subjects 30000 --text 100 "$work/roomy" > "$work/roomy.txt"
files=(MsgInfo.Bbs MsgIdx.Bbs MsgHdr.Bbs MsgToIdx.Bbs MsgTxt.Bbs)
paths=()
for f in "${files[@]}"; do paths+=("$work/base/$f"); done
echo "base files: $(du -cb "${paths[@]}" | tail -n 1 | cut -f1) bytes" \
  "($(stat -c '%n %s' "${paths[@]}" | sed "s|$work/base/||" | paste -sd ' '))"

# The board whose live count is nearest to 200.
one_board=$(awk '/^board / { sub(":", "", $2); d = $3 - 200; if (d < 0) d = -d;
                 if (best == "" || d < bestd) { best = $2; bestd = d; n = $3 } }
                 END { print best, n }' "$work/base.txt")
one_count=${one_board#* }
one_board=${one_board% *}

control() {  # name kind topN post boards...
  local name=$1 kind=$2 top=$3 post=$4
  shift 4
  {
    printf '%s\n' "Benchmark BBS" 1 "Statistics Robot" All 2:999/999.0 "$kind" "$top" \
      "$work/$name.txt" DELNO "$post"
    if [ "$post" = POSTYES ]; then printf '%s\n' "$work/postbase"; else printf '%s\n' "$work/base"; fi
    printf '%s\n' "$@"
  } > "$work/$name.ctl"
}
all_boards=$(seq 1 200)
# shellcheck disable=SC2086
control from10 FROM 10 POSTNO $all_boards
# shellcheck disable=SC2086
control subject255 SUBJECT 255 POSTNO $all_boards
control oneboard FROM 10 POSTNO "$one_board" 0
# shellcheck disable=SC2086
control post FROM 10 POSTYES $all_boards

cases=(floor from10 subject255 oneboard post)
declare -A label=(
  [floor]="cat of the five files (floor)"
  [from10]="FROM, 200 boards, top 10"
  [subject255]="SUBJECT, 200 boards, top 255"
  [oneboard]="FROM, board $one_board ($one_count messages), top 10"
  [post]="FROM, 200 boards, top 10, POSTYES (*)"
)

# The command of a case, into cmd; a POSTYES run gets a fresh copy of the base.
command_of() {
  case $1 in
    floor) cmd=(cat "${paths[@]}") ;;
    *) cmd=("$mbtally" "$work/$1.ctl") ;;
  esac
  if [ "$1" = post ]; then rm -rf "$work/postbase"; cp -R "$work/roomy" "$work/postbase"; fi
}

# One run without a terminal; sets elapsed (seconds) and checks the exit code.
run_once() {
  local c=$1 start end rc=0
  command_of "$c"
  start=$EPOCHREALTIME
  setsid "${cmd[@]}" < /dev/null > /dev/null 2> "$work/$c.err" || rc=$?
  end=$EPOCHREALTIME
  if [ "$rc" -ne 0 ]; then
    echo "run_bench.sh: $c ended with exit code $rc:" >&2
    cat "$work/$c.err" >&2
    exit 1
  fi
  elapsed=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')
}

# Peak resident memory of one run, in KiB.
peak_of() {
  local c=$1
  command_of "$c"
  if [ -x /usr/bin/time ]; then
    setsid /usr/bin/time -v -o "$work/$c.mem" "${cmd[@]}" < /dev/null > /dev/null 2>&1
    awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/$c.mem"
  else
    setsid "$peak_rss" "$work/$c.mem" "${cmd[@]}" < /dev/null > /dev/null 2>&1
    awk '/^maxrss_kib/ { print $2 }' "$work/$c.mem"
  fi
}

for c in "${cases[@]}"; do run_once "$c"; done  # warm the page cache
declare -A times
for ((r = 1; r <= reps; r++)); do
  for c in "${cases[@]}"; do
    run_once "$c"
    times[$c]+="$elapsed "
  done
done

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END {
  if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
minimum() { tr ' ' '\n' | grep . | sort -g | head -n 1; }

floor_median=$(median <<< "${times[floor]}")
echo
echo "$reps runs of each, interleaved; medians ($(uname -sr), $(nproc) cores)"
printf '%-44s %10s %10s %8s %10s\n' case "median ms" "min ms" "x floor" "peak KiB"
for c in "${cases[@]}"; do
  med=$(median <<< "${times[$c]}")
  low=$(minimum <<< "${times[$c]}")
  printf '%-44s %10.2f %10.2f %8.2f %10s\n' "${label[$c]}" \
    "$(awk -v v="$med" 'BEGIN { print v * 1000 }')" \
    "$(awk -v v="$low" 'BEGIN { print v * 1000 }')" \
    "$(awk -v v="$med" -v f="$floor_median" 'BEGIN { print v / f }')" \
    "$(peak_of "$c")"
done

echo "(*) on a fresh copy of a base of 32000 live messages and 4000 deleted slots, highMsg 32700"

# The reports, so a reader can see the runs did the work, and the stored
# message of the last posting run.
echo
for c in from10 subject255 post; do
  grep -a "Total Scanned" "$work/$c.txt" | sed "s/^/$c:/"
done
echo "post: highMsg $(od -An -tu2 -j2 -N2 "$work/postbase/MsgInfo.Bbs" | tr -d ' ') after the run" \
  "(32700 before), ECHOMAIL.BBS $(stat -c %s "$work/postbase/ECHOMAIL.BBS") bytes"

if [ -x "$bench_stats" ]; then
  echo
  "$bench_stats" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
fi
