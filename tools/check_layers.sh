#!/usr/bin/env bash
# The layer rule of src/: a folder includes only itself and the folders below
# it, in this order from the bottom:
#   platform util env look control base base/hudson|base/jam base/formats
#   stats post driver
# The formats (base/hudson, base/jam) stand side by side: neither includes
# the other, and only the table of formats above them names both.
# and only src/platform includes the system's C headers (<unistd.h>,
# <sys/stat.h>: every <....h>), since it alone speaks to the operating
# system. Prints each include that breaks the rule and exits with 1; 0 when
# there is none.
#
# Usage: tools/check_layers.sh [ROOT]   (ROOT: the repository, by default
# the one this script is in)
set -euo pipefail
root=${1:-$(dirname "$0")/..}
layers=(platform util env look control base "base/hudson base/jam" base/formats stats post driver)

declare -A rank
for i in "${!layers[@]}"; do
  for folder in ${layers[$i]}; do rank[$folder]=$i; done
done

found=0
checked=0
while IFS= read -r -d '' file; do
  rel=${file#"$root"/src/}
  folder=${rel%/*}
  if [ -z "${rank[$folder]+set}" ]; then
    echo "src/$rel: src/$folder is no layer (${layers[*]})"
    found=$((found + 1))
    continue
  fi
  checked=$((checked + 1))
  line=0
  while IFS= read -r text; do
    line=$((line + 1))
    [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*([\"\<])([^\"\>]*)[\"\>] ]] || continue
    kind=${BASH_REMATCH[1]} name=${BASH_REMATCH[2]}
    if [ "$kind" = '"' ]; then
      included=${name%/*}
      if [ "$included" = "$name" ] || [ -z "${rank[$included]+set}" ]; then
        echo "src/$rel:$line: includes \"$name\", which is in no folder of src"
        found=$((found + 1))
      elif [ "${rank[$included]}" -gt "${rank[$folder]}" ]; then
        echo "src/$rel:$line: includes \"$name\": $included is above $folder"
        found=$((found + 1))
      elif [ "${rank[$included]}" -eq "${rank[$folder]}" ] && [ "$included" != "$folder" ]; then
        echo "src/$rel:$line: includes \"$name\": $included stands beside $folder"
        found=$((found + 1))
      fi
    elif [[ $name == *.h ]] && [ "$folder" != platform ]; then
      echo "src/$rel:$line: includes <$name>: only src/platform uses the system's headers"
      found=$((found + 1))
    fi
  done <"$file"
done < <(find "$root/src" -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)

if [ "$checked" -eq 0 ]; then
  echo "check_layers.sh: no source file under $root/src"
  exit 1
fi
if [ "$found" -gt 0 ]; then
  echo "check_layers.sh: $found include(s) break the layer rule (${layers[*]}, bottom first)"
  exit 1
fi
echo "check_layers.sh: $checked files follow the layer rule"
