#!/usr/bin/env bash
# tools/check_layers.sh passes the tree as it is, and names each kind of
# include that breaks the rule in a small planted tree.
# Usage: layers_test.sh SOURCE_DIR
set -uo pipefail
source=$1
script=$source/tools/check_layers.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/mbtally-layers.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

out=$("$script" "$source" 2>&1) || fail "the tree breaks the layer rule:$(printf '\n')$out"

# Each case: the file planted, its include, the words the finding must hold
# (empty: no finding).
cases=(
  'stats/a.cpp|#include "post/post.h"|src/stats/a.cpp:2: includes "post/post.h": post is above stats'
  'platform/b.h|#include "util/text.h"|src/platform/b.h:2: includes "util/text.h": util is above platform'
  'look/c.cpp|  #  include "control/control.h"|control is above look'
  'util/d.cpp|#include <unistd.h>|src/util/d.cpp:2: includes <unistd.h>: only src/platform'
  'driver/e.cpp|#include <sys/stat.h>|includes <sys/stat.h>'
  'base/f.cpp|#include "text.h"|which is in no folder of src'
  'base/hudson/h.cpp|#include "base/jam/jam_base.h"|includes "base/jam/jam_base.h": base/jam stands beside base/hudson'
  'base/jam/i.h|#include "base/formats/formats.h"|base/formats is above base/jam'
  'base/i.h|#include "base/hudson/base.h"|base/hudson is above base'
  'base/jam/ok.cpp|#include "base/base_interface.h"|'
  'base/formats/ok.cpp|#include "base/hudson/base.h"|'
  'tools/g.cpp|#include "util/text.h"|src/tools is no layer'
  'driver/ok.cpp|#include "platform/files.h"|'
  'platform/ok.cpp|#include <unistd.h>|'
  'stats/ok.h|#include <vector>|'
)
for entry in "${cases[@]}"; do
  IFS='|' read -r file include want <<<"$entry"
  rm -rf "$work/tree"
  mkdir -p "$work/tree/src/${file%/*}"
  printf '// planted\n%s\n' "$include" >"$work/tree/src/$file"
  out=$("$script" "$work/tree" 2>&1)
  status=$?
  if [ -z "$want" ]; then
    [ "$status" -eq 0 ] || fail "$file with [$include] was refused:$(printf '\n')$out"
  else
    [ "$status" -eq 1 ] || fail "$file with [$include] ended with $status, expected 1"
    grep -qF -- "$want" <<<"$out" || fail "$file with [$include]: no [$want] in$(printf '\n')$out"
  fi
done

[ "$failures" -eq 0 ] || exit 1
echo "the layer check passes the tree and names every planted break"
