#!/usr/bin/env bash
# Builds mbtally and runs it on a fresh copy of the bundled sample base, so
# the shipped files never change. Usage: examples/demo.sh [CONTROL-FILE]
# (default sample.ctl; post.ctl posts the report into board 1 and deletes it;
# jam.ctl counts the writers of the bundled JAM areas instead).
# Installs cmake and g++ first when they are missing (tests/install_deps.sh
# --build); the program alone is built, so GoogleTest is not needed.
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."
root=$PWD

tests/install_deps.sh --build
# A build tree of the developer's is used as it is configured; a new one
# is made without the tests.
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -DMBTALLY_TESTS=OFF
fi
cmake --build build -j4 --target mbtally

rm -rf run/sample
mkdir -p run
cp -R examples/sample run/sample

ctl=${1:-sample.ctl}
# A name of the sample (post.ctl) is taken from the copy; any other file as
# given, from where the script was started.
if [ ! -f "run/sample/$ctl" ]; then
  case $ctl in
    /*) ;;
    *) ctl=$caller/$ctl ;;
  esac
fi

cd run/sample
status=0
# The ranking also as a page for a web server and as CSV, beside the report.
"$root/build/mbtally" --html "$PWD/ranking.html" --csv "$PWD/ranking.csv" "$ctl" || status=$?
echo
echo "mbtally ended with exit code $status (in $PWD)."

# The report path is line 8 of the control file; lines may end in CR LF.
report=$(sed -n 8p "$ctl" | tr -d '\r')

# The report is in code page 437 (its rules are the byte 0xC4); a UTF-8
# terminal needs it converted to show them as lines.
show() {
  if command -v iconv >/dev/null 2>&1 && [ "$(locale charmap 2>/dev/null)" = UTF-8 ]; then
    iconv -f CP437 -t UTF-8
  else
    cat
  fi
}

# The text of the last slot of the base: where a posted report ends up.
# Blocks are a length byte and 255 characters; lines end in CR, control
# lines start with 0x01 (shown as ^A).
last_message() {
  local base=$1 hdr txt slots start count i len
  hdr=$(find "$base" -maxdepth 1 -iname MsgHdr.Bbs | head -n 1)
  txt=$(find "$base" -maxdepth 1 -iname MsgTxt.Bbs | head -n 1)
  slots=$(( $(stat -c %s "$hdr") / 187 ))
  [ "$slots" -gt 0 ] || return 0
  start=$(od -An -tu2 -j $(( (slots - 1) * 187 + 8 )) -N2 "$hdr" | tr -d ' ')
  count=$(od -An -tu2 -j $(( (slots - 1) * 187 + 10 )) -N2 "$hdr" | tr -d ' ')
  for (( i = start; i < start + count; i++ )); do
    len=$(od -An -tu1 -j $(( i * 256 )) -N1 "$txt" | tr -d ' ')
    tail -c +$(( i * 256 + 2 )) "$txt" | head -c "$len"
  done | tr '\r' '\n' | sed 's/\x01/^A/g'
}

echo
if [ -f "$report" ]; then
  echo "The report $report:"
  echo
  show < "$report"
else
  echo "The report $report was posted and deleted; the last message of the base now reads:"
  echo
  last_message "$(sed -n 11p "$ctl" | tr -d '\r')" | show
fi
echo
for f in ranking.html ranking.csv; do
  [ -f "$f" ] && echo "The ranking as $( [ "$f" = ranking.html ] && echo "a web page" || echo CSV): $PWD/$f"
done
exit "$status"
