#!/usr/bin/env bash
# Times mbtally against the speed-of-light reference (sol) and against cat
# of the five base files, on the largest base the format allows and on a
# base of one message, then how the time grows with the size of the base,
# all in one run.
#
#   bench/run_bench.sh        # configures and builds BUILD (build-bench) as Release first
#
# The main table also times the program as the Debian package builds it
# (tools/make_deb.sh --build-only: linked dynamically, position-independent,
# dpkg-buildflags' flags), beside the build tree's statically linked one.
#
# Settings (environment):
#   BUILD=build-bench   build directory, configured -DCMAKE_BUILD_TYPE=Release -DMBTALLY_BENCH=ON
#   DEB_BUILD=build-bench-deb   build directory of the packaged program
#   NO_BUILD=1          use BUILD as it stands
#   SOL=../shared/bench/sol.cpp   the reference program's source, built for each run
#   REPS=100            rounds of the main table
#   SCALE_REPS=50       rounds of each row of the scaling table
#   SIZE_REPS=50        rounds of each cell of the table by size
#   OTHER_REPS=15       rounds of the one-board and posting runs
#   WARMUP=3            untimed rounds before each set (they also warm the page cache)
#   RAW_DIR=DIR         keep every timed run's figures there (one file a set)
#   OPTS_REPS=50        rounds of the options table (a window of days and exclusions)
#   BEFORE=PROGRAM      an earlier mbtally to time the plain run against in that table
#   MBTALLY=PROGRAM     the mbtally to time instead of BUILD's (an earlier build, say)
#   PIN=CPU             run every timed program on that one CPU (taskset): on a
#                       loaded machine the per-round ratios are far steadier
#
# Every run is started by bench/timed_rounds: a session of its own, standard
# input, output and error redirected, so no controlling terminal and nothing
# drawn, as in a cron job; the clock is read around fork and wait4 only. In
# each round the programs run one after the other (mbtally, sol, cat), and a
# ratio is the median of the ratios of the same round, so a change in the
# machine's load between rounds cancels out. Every set of rounds times fresh
# copies of the programs, made just before it: where a binary's file lies in
# memory moves a short run by up to a tenth, and the ratios must compare the
# programs, not where their files happen to lie.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD:-build-bench}
deb_build=${DEB_BUILD:-build-bench-deb}
reps=${REPS:-100}
scale_reps=${SCALE_REPS:-50}
size_reps=${SIZE_REPS:-50}
other_reps=${OTHER_REPS:-15}
opts_reps=${OPTS_REPS:-50}
before=${BEFORE:-}
warmup=${WARMUP:-3}
sol_src=${SOL:-$root/../shared/bench/sol.cpp}

work=$(mktemp -d "${TMPDIR:-/tmp}/mbtally-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

if [ -z "${NO_BUILD:-}" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DMBTALLY_BENCH=ON > "$work/configure.log" 2>&1 ||
    { cat "$work/configure.log" >&2; exit 1; }
  cmake --build "$build" -j2 --target mbtally make_base timed_rounds bench_stats \
    > "$work/build.log" 2>&1 || { tail -n 40 "$work/build.log" >&2; exit 1; }
  JOBS=2 tools/make_deb.sh --build-only "$deb_build" > "$work/deb.log" 2>&1 ||
    { tail -n 40 "$work/deb.log" >&2; exit 1; }
fi
mbtally_built=${MBTALLY:-$root/$build/mbtally}
mbdeb_built=$root/$deb_build/mbtally
make_base=$root/$build/examples/make_base
runner=$root/$build/bench/timed_rounds
bench_stats=$root/$build/bench/bench_stats
for f in "$mbtally_built" "$mbdeb_built" "$make_base" "$runner"; do
  [ -x "$f" ] || { echo "run_bench.sh: $f missing; build $build first" >&2; exit 1; }
done
[ -f "$sol_src" ] || { echo "run_bench.sh: no reference program at $sol_src (set SOL)" >&2; exit 1; }
sol_src=$(realpath "$sol_src")
cat_bin=$(type -P cat)
# Built afresh from the source given, every run, so it is never stale.
sol_built=$work/sol.built
g++ -O2 -march=native -static -o "$sol_built" "$sol_src"
# The programs as timed: copies made afresh before every set (fresh_copies).
mkdir -p "$work/bin"
mbtally=$work/bin/mbtally mbdeb=$work/bin/mbtally-deb sol=$work/bin/sol before_built=$before
[ -z "$before" ] || before=$work/bin/before
fresh_copies() {
  local -a from=("$mbtally_built" "$mbdeb_built" "$sol_built") to=("$mbtally" "$mbdeb" "$sol")
  [ -z "$before" ] || { from+=("$before_built"); to+=("$before"); }
  local i
  for i in "${!from[@]}"; do
    rm -f "${to[$i]}"
    cp "${from[$i]}" "${to[$i]}"
  done
}
fresh_copies
pin=()
[ -z "${PIN:-}" ] || pin=(taskset -c "$PIN")
files=(MsgInfo.Bbs MsgIdx.Bbs MsgHdr.Bbs MsgToIdx.Bbs MsgTxt.Bbs)

# A base of LIVE messages shaped like the largest one: deleted slots,
# writers, receivers and subjects in the same proportion, all 200 boards.
make_scaled() {  # name live
  local name=$1 n=$2
  local del=$(((n * 4000 + 16383) / 32767)) wr=$(((n * 5000 + 16383) / 32767))
  local rc=$(((n * 2000 + 16383) / 32767)) su=$(((n * 30000 + 16383) / 32767))
  ((wr >= 1)) || wr=1
  ((rc >= 2)) || rc=2
  ((su >= 1)) || su=1
  "$make_base" --seed 42 --live "$n" --deleted "$del" --boards 200 --writers "$wr" \
    --receivers "$rc" --subjects "$su" --text 100 "$work/$name" > "$work/$name.txt"
}

# The largest base: every message number in use, deleted slots among them,
# all 200 boards, and texts of a few MiB.
"$make_base" --seed 42 --live 32767 --deleted 4000 --boards 200 --writers 5000 \
  --receivers 2000 --subjects 30000 --text 100 "$work/base" > "$work/base.txt"
# One message on board 1.
"$make_base" --seed 42 --live 1 --deleted 0 --boards 1 --writers 1 --receivers 2 \
  --subjects 1 --text 100 "$work/one" > "$work/one.txt"
scale_sizes=(1000 4000 16000)
for n in "${scale_sizes[@]}"; do make_scaled "s$n" "$n"; done
# That base is full (highMsg 32767), and storing into it is refused; the
# posting run takes one nearly as large that still has numbers free.
"$make_base" --seed 42 --live 32000 --deleted 4000 --top 32700 --boards 200 --writers 5000 \
  --receivers 2000 --subjects 30000 --text 100 "$work/roomy" > "$work/roomy.txt"

base_files() {  # base: the paths of its five files
  local f
  for f in "${files[@]}"; do printf '%s\n' "$work/$1/$f"; done
}
head -n 3 "$work/base.txt"
mapfile -t paths < <(base_files base)
echo "base files: $(du -cb "${paths[@]}" | tail -n 1 | cut -f1) bytes" \
  "($(stat -c '%n %s' "${paths[@]}" | sed "s|$work/base/||" | paste -sd ' '))"
echo "mbtally: ${MBTALLY:-$build ($(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt"))}," \
  "sol: $sol_src"
echo "packaged: $deb_build (tools/make_deb.sh; $(file -b "$mbdeb" | cut -d, -f1,5 | sed 's/ *$//'))"

control() {  # name base kind topN post boards...
  local name=$1 base=$2 kind=$3 top=$4 post=$5
  shift 5
  {
    printf '%s\n' "Benchmark BBS" 1 "Statistics Robot" All 2:999/999.0 "$kind" "$top" \
      "$work/$name.txt" DELNO "$post" "$work/$base"
    printf '%s\n' "$@"
  } > "$work/$name.ctl"
}
kinds=(from10 to10 subject255)
declare -A kind_of=([from10]=FROM [to10]=TO [subject255]=SUBJECT)
declare -A top_of=([from10]=10 [to10]=10 [subject255]=255)
declare -A kind_label=([from10]="FROM, top 10" [to10]="TO, top 10" [subject255]="SUBJECT, top 255")
mapfile -t all_boards < <(seq 1 200)
for b in base one "${scale_sizes[@]/#/s}"; do
  for k in "${kinds[@]}"; do
    control "${b}_$k" "$b" "${kind_of[$k]}" "${top_of[$k]}" POSTNO "${all_boards[@]}"
  done
done

# ranking FILE: the ranking and totals of a report or of the yardstick's output.
. bench/ranking.sh

# sol is only a yardstick if it did the same work: its ranking and totals
# must be those of mbtally's report, for every case timed below.
checked=0
for b in base one "${scale_sizes[@]/#/s}"; do
  for k in "${kinds[@]}"; do
    c=${b}_$k
    setsid "$mbtally" "$work/$c.ctl" < /dev/null > /dev/null 2> "$work/$c.err" ||
      { echo "run_bench.sh: mbtally failed on $c:" >&2; cat "$work/$c.err" >&2; exit 1; }
    "$sol" "$work/$c.ctl" > "$work/$c.sol" 2> "$work/$c.err" ||
      { echo "run_bench.sh: sol failed on $c:" >&2; cat "$work/$c.err" >&2; exit 1; }
    ranking "$work/$c.txt" > "$work/$c.rank.mbtally"
    ranking "$work/$c.sol" > "$work/$c.rank.sol"
    # The packaged program writes the same report.
    cp "$work/$c.txt" "$work/$c.static.txt"
    setsid "$mbdeb" "$work/$c.ctl" < /dev/null > /dev/null 2> "$work/$c.err" ||
      { echo "run_bench.sh: the packaged mbtally failed on $c:" >&2; cat "$work/$c.err" >&2; exit 1; }
    cmp -s "$work/$c.txt" "$work/$c.static.txt" ||
      { echo "run_bench.sh: the packaged mbtally's report differs on $c" >&2; exit 1; }
    if ! grep -q '^total|' "$work/$c.rank.mbtally" || ! grep -q '^total|' "$work/$c.rank.sol" ||
      ! cmp -s "$work/$c.rank.mbtally" "$work/$c.rank.sol"; then
      echo "run_bench.sh: sol and mbtally disagree on $c (< mbtally, > sol):" >&2
      diff "$work/$c.rank.mbtally" "$work/$c.rank.sol" | head -n 20 >&2 || true
      exit 1
    fi
    checked=$((checked + 1))
  done
done
echo "sol's ranking and totals equal mbtally's report in all $checked cases; the packaged" \
  "program's reports are the same"

# Runs one set of rounds: set name, rounds, then plan lines on stdin.
# Leaves its figures in med, low, rss, flt ("set:program") and ratio ("set:a/b").
declare -A med low rss flt ratio
measure() {
  local set=$1 rounds=$2 kind name a b m l
  cat > "$work/$set.plan"
  fresh_copies
  "${pin[@]}" "$runner" -r "$rounds" -w "$warmup" -o "$work/$set.raw" "$work/$set.plan" \
    > "$work/$set.res"
  [ -z "${RAW_DIR:-}" ] || { mkdir -p "$RAW_DIR" && cp "$work/$set.raw" "$RAW_DIR/$set.tsv"; }
  while IFS=$'\t' read -r kind name a b m l; do
    case $kind in
      time) med[$set:$name]=$a low[$set:$name]=$b rss[$set:$name]=$m flt[$set:$name]=$l ;;
      ratio) ratio[$set:$name/$a]=$b ;;
    esac
  done < "$work/$set.res"
}
tab() { local IFS=$'\t'; printf '%s\n' "$*"; }
plan_of() {  # control base: mbtally, sol, cat of the base's files, the packaged mbtally
  tab cmd mbtally - "$work/$1.run.err" "$mbtally" "$work/$1.ctl"
  tab cmd sol - "$work/$1.run.err" "$sol" "$work/$1.ctl"
  # shellcheck disable=SC2046
  tab cmd cat - - "$cat_bin" $(base_files "$2")
  tab cmd mbdeb - "$work/$1.run.err" "$mbdeb" "$work/$1.ctl"
  tab ratio mbtally sol
  tab ratio mbtally cat
  tab ratio mbdeb sol
}
ms() { awk -v v="$1" 'BEGIN { printf "%.2f", v / 1e6 }'; }

# ---- mbtally, sol and cat side by side ----------------------------------
declare -A target=([base]=1.3 [one]=1.5)
declare -A base_label=([base]="largest" [one]="1 message")
for b in base one; do
  for k in "${kinds[@]}"; do measure "${b}_$k" "$reps" < <(plan_of "${b}_$k" "$b"); done
done
measure floor "$reps" < <(tab cmd true - - "$(type -P true)")

echo
echo "mbtally, sol, cat and the packaged mbtally in turn, $reps rounds; medians; ratios are"
echo "medians of the per-round ratios ($(uname -sr), $(nproc) CPUs online)"
printf '%-10s %-17s %8s %8s %8s %8s %7s %5s %7s %8s %8s %7s %7s %8s %7s\n' base run "mbtally" sol cat \
  "mb/sol" target "" "mb/cat" "mb KiB" "sol KiB" "mb flt" "sol flt" "deb" "deb/sol"
printf '%-10s %-17s %8s %8s %8s %60s\n' "" "" ms ms ms ms
for b in base one; do
  for k in "${kinds[@]}"; do
    s=${b}_$k q=${ratio[$s:mbtally/sol]}
    verdict=$(awk -v q="$q" -v t="${target[$b]}" 'BEGIN { print (q <= t) ? "PASS" : "FAIL" }')
    printf '%-10s %-17s %8s %8s %8s %8.2f %7s %5s %7.2f %8s %8s %7s %7s %8s %7.2f\n' \
      "${base_label[$b]}" "${kind_label[$k]}" "$(ms "${med[$s:mbtally]}")" "$(ms "${med[$s:sol]}")" \
      "$(ms "${med[$s:cat]}")" "$q" "<= ${target[$b]}" "$verdict" "${ratio[$s:mbtally/cat]}" \
      "${rss[$s:mbtally]}" "${rss[$s:sol]}" "${flt[$s:mbtally]}" "${flt[$s:sol]}" \
      "$(ms "${med[$s:mbdeb]}")" "${ratio[$s:mbdeb/sol]}"
  done
done
echo "largest: 32767 live messages, 4000 deleted slots, 200 boards, 30000 subjects; all 200 boards listed"
echo "KiB: peak resident memory (largest of the rounds); flt: minor page faults (median)"
echo "deb: the packaged mbtally (dynamic, PIE, Debian's flags); the targets are the build tree's"
echo "starting a process (/bin/true through the same runner): $(ms "${med[floor:true]}") ms," \
  "${rss[floor:true]} KiB, ${flt[floor:true]} faults"

# ---- how the time grows with the base ------------------------------------
# Each row alternates the base of that size with the 1-message base, so that
# the cost above a bare run is taken from the same rounds.
for n in "${scale_sizes[@]}" 32767; do
  if [ "$n" = 32767 ]; then b=base; else b=s$n; fi
  for k in from10 subject255; do
    measure "scale${n}_$k" "$scale_reps" < <(
      tab cmd mbtally - "$work/${b}_$k.run.err" "$mbtally" "$work/${b}_$k.ctl"
      tab cmd sol - "$work/${b}_$k.run.err" "$sol" "$work/${b}_$k.ctl"
      tab cmd mbtally1 - "$work/one_$k.run.err" "$mbtally" "$work/one_$k.ctl"
      tab cmd sol1 - "$work/one_$k.run.err" "$sol" "$work/one_$k.ctl"
      tab ratio mbtally sol
    )
  done
done
echo
echo "Scaling: mbtally, sol and both on the 1-message base in turn, $scale_reps rounds a row; medians"
echo "ns/msg: median / live messages; above 1: (median - median on the 1-message base) / (messages - 1)"
printf '%8s %-17s %10s %8s %8s %8s %8s %8s %7s\n' messages run "mbtally ms" ns/msg "above 1" \
  "sol ms" ns/msg "above 1" "mb/sol"
for k in from10 subject255; do
  for n in "${scale_sizes[@]}" 32767; do
    s=scale${n}_$k
    awk -v n="$n" -v run="${kind_label[$k]}" -v m="${med[$s:mbtally]}" -v so="${med[$s:sol]}" \
      -v m1="${med[$s:mbtally1]}" -v s1="${med[$s:sol1]}" -v q="${ratio[$s:mbtally/sol]}" \
      'BEGIN { printf "%8d %-17s %10.2f %8.0f %8.0f %8.2f %8.0f %8.0f %7.2f\n", n, run, m / 1e6,
               m / n, (m - m1) / (n - 1), so / 1e6, so / n, (so - s1) / (n - 1), q }'
  done
done

# ---- mbtally/sol by size of the base -------------------------------------
# Every kind on every base: the ratio a system of that size sees. Each
# cell is a set of its own, mbtally and sol in turn.
size_goal=1.25
size_bases=(one "${scale_sizes[@]/#/s}" base)
declare -A size_count=([one]=1 [base]=32767)
for n in "${scale_sizes[@]}"; do size_count[s$n]=$n; done
for b in "${size_bases[@]}"; do
  for k in "${kinds[@]}"; do
    measure "size_${b}_$k" "$size_reps" < <(
      tab cmd mbtally - "$work/${b}_$k.run.err" "$mbtally" "$work/${b}_$k.ctl"
      tab cmd sol - "$work/${b}_$k.run.err" "$sol" "$work/${b}_$k.ctl"
      tab ratio mbtally sol
    )
  done
done
echo
echo "By size: mb/sol (median of the per-round ratios; mbtally ms / sol ms), $size_reps rounds a"
echo "cell; goal: mb/sol <= $size_goal everywhere (32767: the largest base)"
printf '%8s  %-22s %-22s %-22s %s\n' messages "${kind_label[from10]}" "${kind_label[to10]}" \
  "${kind_label[subject255]}" "worst"
for b in "${size_bases[@]}"; do
  row=$(printf '%8d ' "${size_count[$b]}")
  worst=0
  for k in "${kinds[@]}"; do
    s=size_${b}_$k q=${ratio[$s:mbtally/sol]}
    row+=$(printf ' %-22s' "$(printf '%.2f (%s/%s)' "$q" "$(ms "${med[$s:mbtally]}")" \
      "$(ms "${med[$s:sol]}")")")
    worst=$(awk -v a="$worst" -v b="$q" 'BEGIN { print (b > a) ? b : a }')
  done
  verdict=$(awk -v q="$worst" -v t="$size_goal" 'BEGIN { print (q <= t) ? "PASS" : "FAIL" }')
  printf '%s %.2f %s\n' "$row" "$worst" "$verdict"
done

# ---- the other runs kept from before -------------------------------------
# The board whose live count is nearest to 200, and a posting run, which
# stores the report into a fresh copy of a base with numbers free. The copy
# keeps the files' times: it stands for a base as the BBS left it, not one
# written in this very second, after which a post waits for the second to
# pass so that its MSGID serial is a later one.
one_board=$(awk '/^board / { sub(":", "", $2); d = $3 - 200; if (d < 0) d = -d;
                 if (best == "" || d < bestd) { best = $2; bestd = d; n = $3 } }
                 END { print best, n }' "$work/base.txt")
one_count=${one_board#* }
one_board=${one_board% *}
control oneboard base FROM 10 POSTNO "$one_board" 0
control post postbase FROM 10 POSTYES "${all_boards[@]}"
cp_bin=$(type -P cp)
rm_bin=$(type -P rm)
cat > "$work/fresh.sh" << EOF
#!/bin/sh
"$rm_bin" -rf "$work/postbase" && "$cp_bin" -R --preserve=timestamps "$work/roomy" "$work/postbase"
EOF
chmod +x "$work/fresh.sh"
# shellcheck disable=SC2046
measure other "$other_reps" < <(
  tab cmd cat - - "$cat_bin" $(base_files base)
  tab cmd oneboard - "$work/oneboard.err" "$mbtally" "$work/oneboard.ctl"
  tab prep "$work/fresh.sh"
  tab cmd post - "$work/post.err" "$mbtally" "$work/post.ctl"
  tab ratio oneboard cat
  tab ratio post cat
)
echo
echo "Other runs of mbtally, $other_reps rounds, cat of the largest base's files in each round"
printf '%-46s %10s %10s %8s %10s\n' run "median ms" "min ms" "mb/cat" "peak KiB"
printf '%-46s %10s %10s %8s %10s\n' "cat of the five files of the largest base" "$(ms "${med[other:cat]}")" \
  "$(ms "${low[other:cat]}")" 1.00 "${rss[other:cat]}"
printf '%-46s %10s %10s %8.2f %10s\n' "FROM, board $one_board ($one_count messages), top 10" \
  "$(ms "${med[other:oneboard]}")" "$(ms "${low[other:oneboard]}")" "${ratio[other:oneboard/cat]}" \
  "${rss[other:oneboard]}"
printf '%-46s %10s %10s %8.2f %10s\n' "FROM, 200 boards, top 10, POSTYES (*)" \
  "$(ms "${med[other:post]}")" "$(ms "${low[other:post]}")" "${ratio[other:post/cat]}" \
  "${rss[other:post]}"
echo "(*) on a fresh copy of a base of 32000 live messages and 4000 deleted slots, highMsg 32700"

# ---- options: a window of days and exclusions ----------------------------
# FROM top 10 on the largest base: the plain run beside the same control
# file with the base's two best writers left out and a window that holds
# every message (each header's date is read and every message counted: the
# dearest window) or about half of them (the base's dates run from January
# 1994 over about three years); with BEFORE, an earlier build's plain run.
mapfile -t best_two < <(ranking "$work/base_from10.txt" | head -n 2 | cut -d'|' -f2)
left_out=(--exclude "${best_two[0]}" --exclude "${best_two[1]}")
control opts_window base FROM 10 POSTNO "${all_boards[@]}"
measure opts "$opts_reps" < <(
  tab cmd plain - "$work/opts.err" "$mbtally" "$work/base_from10.ctl"
  tab cmd whole - "$work/opts.err" "$mbtally" --since 1980-01-01 "${left_out[@]}" \
    "$work/opts_window.ctl"
  tab cmd half - "$work/opts.err" "$mbtally" --since 1995-06-01 "${left_out[@]}" \
    "$work/opts_window.ctl"
  [ -z "$before" ] || tab cmd before - "$work/opts.err" "$before" "$work/base_from10.ctl"
  tab ratio whole plain
  tab ratio half plain
  [ -z "$before" ] || tab ratio plain before
)
echo
echo "Options, FROM top 10 on the largest base, $opts_reps rounds; medians; ratio: to the plain run"
echo "(the plain run: to BEFORE); the two best writers left out: ${best_two[*]}"
printf '%-52s %10s %10s %8s\n' run "median ms" "min ms" ratio
opts_row() {  # label name ratio
  printf '%-52s %10s %10s %8.2f\n' "$1" "$(ms "${med[opts:$2]}")" "$(ms "${low[opts:$2]}")" "$3"
}
opts_row "plain" plain "${ratio[opts:plain/before]:-1}"
opts_row "--since 1980-01-01, 2 left out (every message)" whole "${ratio[opts:whole/plain]}"
opts_row "--since 1995-06-01, 2 left out (about half)" half "${ratio[opts:half/plain]}"
[ -z "$before" ] || opts_row "BEFORE's plain run" before 1
grep -a "Total Scanned" "$work/opts_window.txt" | tr -d '\r' | sed 's/^/about half:/'
for q in "${ratio[opts:whole/plain]}" "${ratio[opts:half/plain]}"; do
  awk -v q="$q" 'BEGIN { exit !(q <= 1.2) }' ||
    echo "run_bench.sh: a window run takes more than 1.2 times the plain run" >&2
done

# The reports, so a reader can see the runs did the work, and the stored
# message of the last posting run.
echo
for c in base_from10 base_to10 base_subject255 one_from10 post; do
  grep -a "Total Scanned" "$work/$c.txt" | tr -d '\r' | sed "s/^/$c:/"
done
echo "post: highMsg $(od -An -tu2 -j2 -N2 "$work/postbase/MsgInfo.Bbs" | tr -d ' ') after the run" \
  "(32700 before), ECHOMAIL.BBS $(stat -c %s "$work/postbase/ECHOMAIL.BBS") bytes"

if [ -x "$bench_stats" ]; then
  echo
  "$bench_stats" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
fi
