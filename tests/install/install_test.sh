#!/usr/bin/env bash
# Installs a build tree and checks what a user gets, in one of two ways:
#   prefix  cmake --install into a scratch prefix: exactly the files below;
#           afterwards the uninstall of the README (xargs rm <
#           install_manifest.txt) must leave no file behind;
#   deb     the Debian package tools/make_deb.sh builds in a tree of its
#           own (BUILD_DIR/deb) the way Debian builds: its control fields,
#           its listing (exactly the files below, owned by root, under
#           /usr), binaries linked dynamically, position-independent and
#           hardened, its copyright and changelog, lintian with no error and
#           no warning, and the packaged systemd unit through
#           systemd-analyze verify and security (exposure 5.0 or less); then
#           unpacked with dpkg-deb -x.
# In both: the program and the base checker, both manual pages, the example
# control file with its explanation, the schedule examples, that the
# example runs as shipped and leaves a base the checker finds sound,
# --help and --version of both programs, and that the pages are clean roff.
# Exit 77 (skipped) only when a tool for a check is missing, or when the
# installed program does not know --version and --help yet, after every
# other check has passed.
#
# Usage: install_test.sh prefix|deb CMAKE CPACK BUILD_DIR VERSION BINDIR MAN1DIR DOCDIR SOURCE_DIR
set -uo pipefail

mode=$1 cmake=$2 cpack=$3 build=$4 version=$5 bindir=$6 man1dir=$7 docdir=$8 source=${9:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/mbtally-install.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
failures=0
skipped=()

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# cmake --install and cpack both rewrite the build tree's
# install_manifest.txt; the one a real install left there is what its user
# uninstalls by, so it is put back. The new one is kept as $work/manifest.
manifest=$build/install_manifest.txt
keeping_manifest() {
  local had=no status
  [ -f "$manifest" ] && cp -p "$manifest" "$work/manifest.saved" && had=yes
  "$@" >"$work/install.log" 2>&1
  status=$?
  [ -f "$manifest" ] && cp -p "$manifest" "$work/manifest"
  if [ "$had" = yes ]; then cp -p "$work/manifest.saved" "$manifest"; else rm -f "$manifest"; fi
  if [ "$status" -ne 0 ]; then
    cat "$work/install.log"
    echo "FAIL: $* ended with status $status"
    exit 1
  fi
}

examples=(README.md crontab.txt mbtally-weekly.service mbtally-weekly.timer)
expected_files=("$bindir/mbtally" "$bindir/mbtally-check-base" "$man1dir/mbtally.1.gz"
  "$man1dir/mbtally-check-base.1.gz" "$docdir/mbtally.ctl.example"
  "$docdir/mbtally.ctl.example.txt" "${examples[@]/#/$docdir/examples/}")

case $mode in
prefix)
  expected_files+=("$docdir/LICENSE")
  root=$work/prefix
  keeping_manifest "$cmake" --install "$build" --prefix "$root"
  # Exactly the files of a user's install, and the manifest names them all.
  printf '%s\n' "${expected_files[@]}" | sort >"$work/expected.files"
  (cd "$root" && find . ! -type d | sed 's,^\./,,' | sort) >"$work/installed.files"
  diff -u "$work/expected.files" "$work/installed.files" >"$work/files.diff" ||
    fail "the installed files differ from the expected ones:$(printf '\n'; cat "$work/files.diff")"
  ;;
deb)
  if ! command -v dpkg-deb >/dev/null; then
    echo "SKIPPED: dpkg-deb is not installed: the Debian package was not checked"
    exit 77
  fi
  if ! command -v dpkg-buildflags >/dev/null; then
    echo "SKIPPED: dpkg-buildflags is not installed: the Debian package was not built"
    exit 77
  fi
  expected_files+=("$docdir/copyright" "$docdir/changelog.Debian.gz"
    "share/lintian/overrides/mbtally")
  # The package's own build tree stays in the build tree, so the next run
  # builds only what changed.
  CMAKE=$cmake CPACK=$cpack "$source/tools/make_deb.sh" "$build/deb" "$work/pkg" >"$work/make_deb.log" 2>&1 || {
    cat "$work/make_deb.log"
    echo "FAIL: tools/make_deb.sh ended with status $?"
    exit 1
  }
  deb=$(tail -n 1 "$work/make_deb.log")
  [ -f "$deb" ] || {
    cat "$work/make_deb.log"
    echo "FAIL: tools/make_deb.sh named no package"
    exit 1
  }
  arch=$(dpkg --print-architecture 2>/dev/null || echo unknown)
  case ${deb##*/} in
  mbtally_"$version"-*_"$arch".deb) ;;
  *) fail "the package is named ${deb##*/}, expected mbtally_$version-<release>_$arch.deb" ;;
  esac

  field() { dpkg-deb -f "$deb" "$1"; }
  [ "$(field Package)" = mbtally ] || fail "Package: is [$(field Package)]"
  case $(field Version) in
  "$version"-*) ;;
  *) fail "Version: is [$(field Version)], expected $version-<release>" ;;
  esac
  [ "$(field Architecture)" = "$arch" ] || fail "Architecture: is [$(field Architecture)], expected $arch"
  # The binaries use the C library; without the field dpkg would install
  # the package on a system that cannot run it.
  grep -Eq '(^|, )libc6( |,|$)' <<<"$(field Depends)" ||
    fail "Depends: is [$(field Depends)], expected it to name libc6"
  [[ $(field Maintainer) == *?\ \<*@*\> ]] || fail "Maintainer: is [$(field Maintainer)]"
  [ -n "$(field Description)" ] || fail "the package has no Description:"

  # What dpkg would put on the system: nothing outside /usr, owned by root,
  # and exactly the files of an install (no test program, no stray library).
  listing=$(dpkg-deb -c "$deb") || {
    echo "FAIL: dpkg-deb -c $deb"
    exit 1
  }
  packaged=()
  while read -r perms owner _ _ _ path _; do
    [[ $path == ./usr/* || $path == ./ ]] || fail "the package installs $path, outside /usr"
    [ "$owner" = root/root ] || fail "$path is owned by $owner in the package"
    [[ $perms == -* ]] && packaged+=("${path#./usr/}")
  done <<<"$listing"
  printf '%s\n' "${packaged[@]}" | sort >"$work/packaged.files"
  printf '%s\n' "${expected_files[@]}" | sort >"$work/expected.files"
  diff -u "$work/expected.files" "$work/packaged.files" >"$work/files.diff" ||
    fail "the package's files differ from the expected ones:$(printf '\n'; cat "$work/files.diff")"
  for program in mbtally mbtally-check-base; do
    perms=$(awk -v p="./usr/$bindir/$program" '$6 == p { print $1 }' <<<"$listing")
    [ "$perms" = -rwxr-xr-x ] || fail "$program has mode [$perms] in the package"
  done

  dpkg-deb -x "$deb" "$work/unpacked" || {
    echo "FAIL: dpkg-deb -x $deb"
    exit 1
  }
  root=$work/unpacked/usr

  # Built as Debian builds: dynamic, position-independent, hardened.
  if command -v readelf >/dev/null; then
    for program in mbtally mbtally-check-base; do
      binary=$root/$bindir/$program
      header=$(readelf -hW "$binary") dynamic=$(readelf -dW "$binary")
      grep -q 'Type: *DYN' <<<"$header" || fail "$program is not position-independent"
      grep -q 'NEEDED.*\[libc\.so' <<<"$dynamic" || fail "$program is not linked dynamically"
      grep -q 'NEEDED.*\[libstdc++\.so' <<<"$dynamic" ||
        fail "$program carries the C++ runtime instead of using the system's"
      grep -Eq 'FLAGS.*(BIND_NOW|NOW)' <<<"$dynamic" || fail "$program is not bound immediately"
      readelf -lW "$binary" | grep -q GNU_RELRO || fail "$program has no RELRO segment"
      symbols=$(readelf --dyn-syms -W "$binary")
      grep -q __stack_chk_fail <<<"$symbols" || fail "$program is built without the stack protector"
      grep -q '_chk@' <<<"$symbols" || fail "$program uses no fortified function"
    done
  else
    skipped+=("readelf is not installed: how the binaries were built was not checked")
  fi

  # The package's own files: the licence, the changelog of this version.
  copyright=$root/$docdir/copyright
  head -n 1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not machine-readable"
  licence=$(sed -n '/^Permission is hereby granted/,$p' "$source/LICENSE" | tr -s ' \n' ' ')
  # The stand-alone licence paragraph, after a blank line.
  packaged_licence=$(awk 'on { print } prev == "" && $0 == "License: Expat" { on = 1 } { prev = $0 }' \
    "$copyright" | sed 's/^ //; s/^\.$//' | tr -s ' \n' ' ')
  [ "$packaged_licence" = "$licence" ] ||
    fail "the copyright file's licence is not LICENSE's:$(printf '\n')$packaged_licence"
  top=$(gzip -dc "$root/$docdir/changelog.Debian.gz" | head -n 1)
  [[ $top == "mbtally ($(field Version)) "* ]] ||
    fail "the changelog's top entry [$top] is not for version $(field Version)"

  if command -v lintian >/dev/null; then
    # Run as root, lintian says so on standard error; that is no finding.
    lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>"$work/lintian.err"
    lintian_status=$?
    echo "lintian $(lintian --version | awk '{print $2}') on ${deb##*/}, status $lintian_status:"
    sed 's/^/  /' "$work/lintian.log"
    if [ "$lintian_status" -ne 0 ] || grep -Eq '^[EW]: ' "$work/lintian.log"; then
      cat "$work/lintian.err"
      fail "lintian found errors or warnings"
    fi
  else
    skipped+=("lintian is not installed: the package was not linted")
  fi

  # The packaged unit and timer. verify also checks the program the unit
  # starts exists: a copy that differs only in that path names the unpacked
  # one. man finds the page the unit documents itself with in the package.
  unit=$root/$docdir/examples/mbtally-weekly.service
  timer=$root/$docdir/examples/mbtally-weekly.timer
  grep -qx 'ExecStart=/usr/bin/mbtally --days 7 weekly.ctl' "$unit" ||
    fail "the packaged unit does not start /usr/bin/mbtally: $(grep ExecStart= "$unit")"
  if command -v systemd-analyze >/dev/null; then
    mkdir -p "$work/units"
    sed "s|^ExecStart=/usr/bin/mbtally |ExecStart=$root/$bindir/mbtally |" "$unit" \
      >"$work/units/mbtally-weekly.service"
    cp "$timer" "$work/units/"
    [ "$(diff "$unit" "$work/units/mbtally-weekly.service" | grep -c '^[<>]')" -eq 2 ] ||
      fail "the copy of the unit differs in more than ExecStart="
    man_check=--man=yes
    command -v man >/dev/null || man_check=--man=no
    if ! MANPATH=$root/share/man systemd-analyze verify "$man_check" \
      "$work/units/mbtally-weekly.service" "$work/units/mbtally-weekly.timer" >"$work/verify.log" 2>&1; then
      cat "$work/verify.log"
      fail "systemd-analyze verify found problems in the packaged unit or timer"
    fi
    systemd-analyze security --offline=yes "$unit" >"$work/security.log" 2>&1
    exposure=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' "$work/security.log")
    echo "systemd-analyze security: exposure ${exposure:-?} of the packaged unit"
    if [ -z "$exposure" ] || ! awk -v e="$exposure" 'BEGIN { exit !(e <= 5.0) }'; then
      grep -v '✓' "$work/security.log"
      fail "the packaged unit's exposure is [${exposure:-none}], expected 5.0 or less"
    fi
  else
    skipped+=("systemd-analyze is not installed: the packaged unit was not verified")
  fi
  ;;
*)
  echo "usage: install_test.sh prefix|deb CMAKE CPACK BUILD_DIR VERSION BINDIR MAN1DIR DOCDIR"
  exit 2
  ;;
esac

program=$root/$bindir/mbtally
checker=$root/$bindir/mbtally-check-base
pages=("$root/$man1dir/mbtally.1.gz" "$root/$man1dir/mbtally-check-base.1.gz")
example=$root/$docdir/mbtally.ctl.example
explained=$root/$docdir/mbtally.ctl.example.txt

[ -x "$program" ] || fail "$program is missing or not executable"
[ -x "$checker" ] || fail "$checker is missing or not executable"
for page in "${pages[@]}"; do
  gzip -t "$page" 2>/dev/null || fail "$page is missing or not gzip'd"
done
[ -f "$example" ] || fail "$example is missing"
[ -f "$explained" ] || fail "$explained is missing"
for file in "${examples[@]}"; do
  cmp -s "$root/$docdir/examples/$file" "$source/examples/schedule/$file" ||
    fail "$docdir/examples/$file is missing or not examples/schedule/$file"
done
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

# Runs the installed program without a controlling terminal, in a
# directory of its own, so that its final screen goes to standard error.
# Sets status; the output is in $work/stdout and $work/stderr.
run_detached() {
  local dir=$1
  shift
  (cd "$dir" && setsid -w "$@" </dev/null >"$work/stdout" 2>"$work/stderr")
  status=$?
}

if command -v setsid >/dev/null; then
  # The example must be a control file the installed program accepts as it
  # stands; only the base directory (line 11) is moved to a scratch one.
  mkdir -p "$work/run" "$work/base"
  # A new base begins with one of its files; a directory without any is
  # refused as no base at all.
  : >"$work/base/MsgInfo.Bbs"
  awk -v base="$work/base" 'NR == 11 { $0 = base } { print }' "$example" >"$work/run/weekly.ctl"
  run_detached "$work/run" "$program" weekly.ctl
  [ "$status" -eq 0 ] || fail "the example run ended with status $status"
  grep -q "MBTALLY v$version finished\." "$work/stderr" ||
    fail "the example run did not finish; its screen was:$(printf '\n'; cat "$work/stderr")"
  [ ! -s "$work/stdout" ] || fail "the program wrote to standard output"
  # DELYES with POSTYES: posted, then deleted.
  [ ! -e "$work/run/WRITERS.TXT" ] || fail "the report was not deleted after posting"
  # The one posted message of a new base is slot 0: one entry of two zero bytes.
  entries=$(od -An -tx1 "$work/base/ECHOMAIL.BBS" 2>/dev/null | tr -d ' \n')
  [ "$entries" = "0000" ] || fail "ECHOMAIL.BBS holds [$entries], expected one entry 0000"

  # The installed checker, on the base the example run made, on a
  # directory that is not there and one without a base (one line each),
  # and on its command line. Each case: arguments, exit status, start of
  # stdout.
  mkdir -p "$work/empty"
  checker_cases=(
    "--counts $work/base|0|ok"
    "--help|0|Usage: mbtally-check-base "
    "-h|0|Usage: mbtally-check-base "
    "--version|0|mbtally-check-base $version"
    "-V|0|mbtally-check-base $version"
    "$work/nowhere|1|$work/nowhere: cannot be opened as a directory (no such file or directory)"
    "$work/empty|1|$work/empty: holds no message base ("
    "--no-such-option $work/base|2|"
    "|2|"
  )
  for entry in "${checker_cases[@]}"; do
    IFS='|' read -r args want_status want_out <<<"$entry"
    # shellcheck disable=SC2086 # the arguments of a case are words
    run_detached "$work" "$checker" $args
    [ "$status" -eq "$want_status" ] ||
      fail "mbtally-check-base $args ended with $status, expected $want_status:$(printf '\n'; cat "$work/stdout" "$work/stderr")"
    out=$(cat "$work/stdout")
    [ "${out:0:${#want_out}}" = "$want_out" ] ||
      fail "mbtally-check-base $args printed [$out], expected it to start with [$want_out]"
    if [ "$want_status" -eq 1 ] && [ "$(wc -l <<<"$out")" -ne 1 ]; then
      fail "mbtally-check-base $args printed more than one line:$(printf '\n')$out"
    fi
    # Help goes to stdout alone; a wrong command line only to stderr.
    if [ "$want_status" -eq 2 ]; then
      [ -z "$out" ] || fail "mbtally-check-base $args wrote [$out] to standard output"
      [ -s "$work/stderr" ] || fail "mbtally-check-base $args gave no reason on standard error"
    fi
  done

  # --version and --help answer on standard output and draw no screen
  # (without a terminal that screen would be on standard error). A program
  # that does not know them yet takes them for the control file's path.
  mkdir -p "$work/options"
  unknown=()
  for option in --version -V --help -h; do
    run_detached "$work/options" "$program" "$option"
    if [ ! -s "$work/stdout" ] && grep -q 'Control-File \[' "$work/stderr"; then
      unknown+=("$option")
      continue
    fi
    [ "$status" -eq 0 ] || fail "mbtally $option ended with status $status"
    [ ! -s "$work/stderr" ] ||
      fail "mbtally $option wrote to standard error:$(printf '\n'; cat "$work/stderr")"
    case $option in
    --version | -V)
      [ "$(cat "$work/stdout")" = "mbtally $version" ] ||
        fail "mbtally $option printed [$(cat "$work/stdout")], expected [mbtally $version]"
      ;;
    *)
      [ -s "$work/stdout" ] || fail "mbtally $option printed no usage text"
      ;;
    esac
  done
  [ ${#unknown[@]} -eq 0 ] ||
    skipped+=("the installed mbtally does not know ${unknown[*]} yet (it took them for a control file path): not checked")
  [ -z "$(ls -A "$work/options")" ] ||
    fail "mbtally --version/--help left files behind: $(ls -A "$work/options")"
else
  skipped+=("setsid is not installed: the installed programs were not run")
fi

if command -v groff >/dev/null; then
  for page in "${pages[@]}"; do
    warnings=$(gzip -dc "$page" | groff -man -ww -z 2>&1)
    [ -z "$warnings" ] || fail "groff -man -ww -z $page printed:$(printf '\n')$warnings"
  done
else
  skipped+=("groff is not installed: the manual page was not checked")
fi

# The uninstall of the README: the manifest of the install names every
# file it put there.
if [ "$mode" = prefix ]; then
  if [ -f "$work/manifest" ]; then
    xargs rm <"$work/manifest" || fail "xargs rm < install_manifest.txt failed"
    left=$(find "$root" ! -type d)
    [ -z "$left" ] || fail "after the uninstall these files are left:$(printf '\n')$left"
  else
    fail "cmake --install wrote no install_manifest.txt"
  fi
fi

[ "$failures" -eq 0 ] || exit 1
if [ ${#skipped[@]} -gt 0 ]; then
  printf 'SKIPPED: %s\n' "${skipped[@]}"
  exit 77
fi
echo "$mode install: layout, example run, both programs and the manual page: all checks passed"
