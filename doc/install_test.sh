#!/usr/bin/env bash
# Installs a build tree into a scratch prefix and checks what a user gets:
# the program, the manual page, the example control file with its
# explanation, that the example runs as shipped, and that the page is clean
# roff. Exit 77 (skipped) only when a tool for a check is missing, after
# every other check has passed.
#
# Usage: install_test.sh CMAKE BUILD_DIR BINDIR MAN1DIR DOCDIR
set -uo pipefail

cmake=$1 build=$2 bindir=$3 man1dir=$4 docdir=$5
work=$(mktemp -d "${TMPDIR:-/tmp}/mbtally-install.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0
skipped=()

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# cmake --install rewrites the build tree's install_manifest.txt; the one a
# real install left there is what its user uninstalls by, so keep it.
manifest=$build/install_manifest.txt
had_manifest=no
[ -f "$manifest" ] && cp -p "$manifest" "$work/manifest.saved" && had_manifest=yes
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1
installed=$?
if [ "$had_manifest" = yes ]; then cp -p "$work/manifest.saved" "$manifest"; else rm -f "$manifest"; fi
if [ "$installed" -ne 0 ]; then
  cat "$work/install.log"
  echo "FAIL: cmake --install $build --prefix $prefix"
  exit 1
fi

program=$prefix/$bindir/mbtally
page=$prefix/$man1dir/mbtally.1
example=$prefix/$docdir/mbtally.ctl.example
explained=$prefix/$docdir/mbtally.ctl.example.txt

[ -x "$program" ] || fail "$program is missing or not executable"
[ -f "$page" ] || fail "$page is missing"
[ -f "$example" ] || fail "$example is missing"
[ -f "$explained" ] || fail "$explained is missing"
[ "$failures" -eq 0 ] || exit 1

# The explanation quotes every line of the example ("Line N: value"); a
# value changed in one file and not the other would mislead the reader.
example_lines=$(wc -l <"$example")
quoted=0
while IFS= read -r entry; do
  n=${entry#Line }
  n=${n%%:*}
  value=${entry#Line "$n": }
  actual=$(sed -n "${n}p" "$example")
  [ "$actual" = "$value" ] ||
    fail "explanation quotes line $n as [$value], the example holds [$actual]"
  quoted=$((quoted + 1))
done < <(grep -E '^Line [0-9]+: ' "$explained")
[ "$quoted" -eq "$example_lines" ] ||
  fail "the explanation quotes $quoted lines, the example has $example_lines"

# The example must be a control file the installed program accepts as it
# stands; only the base directory (line 11) is moved to a scratch one. The
# run has no controlling terminal, so its final screen goes to stderr.
if command -v setsid >/dev/null; then
  mkdir -p "$work/run" "$work/base"
  awk -v base="$work/base" 'NR == 11 { $0 = base } { print }' "$example" >"$work/run/weekly.ctl"
  (cd "$work/run" && setsid -w "$program" weekly.ctl </dev/null >"$work/stdout" 2>"$work/stderr")
  status=$?
  [ "$status" -eq 0 ] || fail "the example run ended with status $status"
  grep -q 'MBTALLY v2.7 finished\.' "$work/stderr" ||
    fail "the example run did not finish; its screen was:$(printf '\n'; cat "$work/stderr")"
  [ ! -s "$work/stdout" ] || fail "the program wrote to standard output"
  # DELYES with POSTYES: posted, then deleted.
  [ ! -e "$work/run/WRITERS.TXT" ] || fail "the report was not deleted after posting"
  # The one posted message of a new base is slot 0: one entry of two zero bytes.
  entries=$(od -An -tx1 "$work/base/ECHOMAIL.BBS" 2>/dev/null | tr -d ' \n')
  [ "$entries" = "0000" ] || fail "ECHOMAIL.BBS holds [$entries], expected one entry 0000"
else
  skipped+=("setsid is not installed: the example was not run")
fi

if command -v groff >/dev/null; then
  warnings=$(groff -man -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "groff -man -ww -z $page printed:$(printf '\n')$warnings"
else
  skipped+=("groff is not installed: the manual page was not checked")
fi

[ "$failures" -eq 0 ] || exit 1
if [ ${#skipped[@]} -gt 0 ]; then
  printf 'SKIPPED: %s\n' "${skipped[@]}"
  exit 77
fi
echo "installed layout, example run and manual page: all checks passed"
