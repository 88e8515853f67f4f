# shellcheck shell=bash
# Sourced by the benchmark scripts. ranking FILE prints the ranking and the
# totals of a report or of a speed-of-light program's output, one line each
# ("rank|text|count", then "total|scanned|selected"), so that the two can be
# compared: a yardstick is only one if it did the same work.
ranking() {
  tr -d '\r' < "$1" | LC_ALL=C awk '
    /^ *[0-9]+: / {
      p = index($0, ": "); rest = substr($0, p + 2)
      text = substr(rest, 1, 35); sub(/ +$/, "", text)
      split(substr(rest, 36), f, " ")
      print substr($0, 1, p - 1) + 0 "|" text "|" f[1]
    }
    /Total Scanned:/ {
      for (i = 1; i < NF; i++) {
        if ($i == "Scanned:") s = $(i + 1)
        if ($i == "Selected:") t = $(i + 1)
      }
      print "total|" s "|" t
    }'
}
