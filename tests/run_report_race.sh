#!/bin/bash
# The report-path race for real: while the program runs, a second process
# swaps the report's name between a plain file and a link to MsgHdr.Bbs of
# the base (a symbolic link, or a hard link beside it), as fast as it can.
# The check on the opened report must refuse every link that the open
# meets, so MsgHdr.Bbs never changes. RUNS runs of each kind (default 200);
# prints how each run ended and how often the header changed (must be 0).
# Run by hand (it is not part of ctest: the figures go to doc/reliability.md).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
runs=${RUNS:-200}
mbtally=$build/mbtally
[ -x "$mbtally" ] || { echo "run_report_race.sh: build $build first" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/mbtally-race.XXXXXX")
racer_pid=
cleanup() {
  [ -z "$racer_pid" ] || kill "$racer_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The racer: renames a fresh link or a fresh plain file over the report's
# name in turn, so that every look at the name may find either.
cat >"$work/racer.cpp" <<'EOF'
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <string>
int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string kind = argv[1], target = argv[2], report = argv[3];
  const std::string link = report + ".link", plain = report + ".plain";
  for (;;) {
    unlink(link.c_str());
    if (kind == "symlink" ? symlink(target.c_str(), link.c_str()) : ::link(target.c_str(), link.c_str()))
      return 1;
    rename(link.c_str(), report.c_str());
    int fd = open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) close(fd);
    rename(plain.c_str(), report.c_str());
  }
}
EOF
g++ -O2 -o "$work/racer" "$work/racer.cpp"

mkdir -p "$work/pristine" "$work/reports"
cp "$root"/examples/sample/msgbase/*.Bbs "$work/pristine/"
printf '%s\r\n' "Race BBS" 5 Sysop All 2:280/100 FROM 10 "$work/reports/WRITERS.TXT" DELNO \
  POSTNO "$work/base" 1 2 3 >"$work/race.ctl"

printf '%-9s %5s %9s %12s %12s %7s %14s\n' kind runs "written" "refused:link" "refused:base" other \
  "header changed"
for kind in symlink hardlink; do
  written=0 link=0 base=0 other=0 changed=0
  for ((i = 1; i <= runs; i++)); do
    rm -rf "$work/base" "$work/reports"/*
    cp -r "$work/pristine" "$work/base"
    : >"$work/reports/WRITERS.TXT"
    "$work/racer" "$kind" "$work/base/MsgHdr.Bbs" "$work/reports/WRITERS.TXT" &
    racer_pid=$!
    set +e
    (cd "$work" && setsid -w "$mbtally" race.ctl </dev/null >/dev/null 2>"$work/err")
    code=$?
    set -e
    kill "$racer_pid" 2>/dev/null || true
    wait "$racer_pid" 2>/dev/null || true
    racer_pid=
    if ! cmp -s "$work/base/MsgHdr.Bbs" "$work/pristine/MsgHdr.Bbs"; then
      changed=$((changed + 1))
    fi
    # The final screen's rows joined: a long line goes on on the next row.
    tr -d '\n' <"$work/err" >"$work/err.line"
    if [ "$code" -eq 0 ]; then
      written=$((written + 1))
    elif [ "$code" -eq 1 ] && grep -q "it is a symbolic link" "$work/err.line"; then
      link=$((link + 1))
    elif [ "$code" -eq 1 ] && grep -q "it names a file of the message base" "$work/err.line"; then
      base=$((base + 1))
    else
      other=$((other + 1))
      echo "run $i ($kind) ended with $code:" >&2
      cat "$work/err" >&2
    fi
  done
  printf '%-9s %5d %9d %12d %12d %7d %14d\n' "$kind" "$runs" "$written" "$link" "$base" "$other" \
    "$changed"
  [ "$changed" -eq 0 ] || status=1
done
exit "${status:-0}"
