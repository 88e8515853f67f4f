#!/usr/bin/env bash
# Installs a build tree and checks what a user gets, in one of two ways:
#   prefix  cmake --install into a scratch prefix: exactly the files below;
#           afterwards the uninstall of the README (xargs rm <
#           install_manifest.txt) must leave no file behind;
#   deb     the Debian package cpack makes: its control fields, its listing
#           (exactly the files below, owned by root, under /usr), then
#           unpacked with dpkg-deb -x.
# In both: the program and the base checker, the manual page, the example
# control file with its explanation, that the example runs as shipped and
# leaves a base the checker finds sound, --help and --version of both
# programs, and that the page is clean roff.
# Exit 77 (skipped) only when a tool for a check is missing, or when the
# installed program does not know --version and --help yet, after every
# other check has passed.
#
# Usage: install_test.sh prefix|deb CMAKE CPACK BUILD_DIR VERSION BINDIR MAN1DIR DOCDIR
set -uo pipefail

mode=$1 cmake=$2 cpack=$3 build=$4 version=$5 bindir=$6 man1dir=$7 docdir=$8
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

expected_files=("$bindir/mbtally" "$bindir/mbtally-check-base" "$man1dir/mbtally.1"
  "$docdir/mbtally.ctl.example" "$docdir/mbtally.ctl.example.txt")

case $mode in
prefix)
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
  mkdir -p "$work/pkg"
  keeping_manifest "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg"
  debs=("$work"/pkg/*.deb)
  if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    echo "FAIL: cpack made [${debs[*]##*/}], expected one .deb"
    exit 1
  fi
  deb=${debs[0]}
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
  ;;
*)
  echo "usage: install_test.sh prefix|deb CMAKE CPACK BUILD_DIR VERSION BINDIR MAN1DIR DOCDIR"
  exit 2
  ;;
esac

program=$root/$bindir/mbtally
checker=$root/$bindir/mbtally-check-base
page=$root/$man1dir/mbtally.1
example=$root/$docdir/mbtally.ctl.example
explained=$root/$docdir/mbtally.ctl.example.txt

[ -x "$program" ] || fail "$program is missing or not executable"
[ -x "$checker" ] || fail "$checker is missing or not executable"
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

  # The installed checker, on the base the example run made, and on its
  # command line. Each case: arguments, exit status, start of stdout.
  checker_cases=(
    "--counts $work/base|0|ok"
    "--help|0|Usage: mbtally-check-base "
    "-h|0|Usage: mbtally-check-base "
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
  warnings=$(groff -man -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "groff -man -ww -z $page printed:$(printf '\n')$warnings"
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
