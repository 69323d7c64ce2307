#!/bin/sh
# Prints the table of figures: each row measured in the same run as its floor, where it has one,
# and beside its value the value of the same figure (the row of the same name) at the commit that
# bench/baseline names, measured in the same run by that commit's own build, or "-". The rows that
# commit's figure programs do not print and that measure the program as a process come from
# today's figure programs run on that commit's program.
# The program runs on a real X display (a virtual one when there is none), started minimised as a
# user starts it.
dir=$1
here=$(dirname "$0")
display=""
if [ -z "$DISPLAY" ] && command -v xvfb-run >/dev/null 2>&1; then
  display="xvfb-run -a env QT_QPA_PLATFORM=xcb"
fi

# The rows of every figure program in the build folder $1.
figures() {
  $display "$1/bench_figures" 2>/dev/null
  [ -x "$1/bench_console_latency" ] && "$1/bench_console_latency" --table 2>/dev/null
  [ -x "$1/bench_unit_links" ] && "$1/bench_unit_links" 2>/dev/null
  [ -x "$1/bench_discovery_flood" ] && "$1/bench_discovery_flood" 2>/dev/null
}

# The rows of today's figure programs in $1 that measure the program $2 as a process.
programFigures() {
  $display "$1/bench_figures" --program "$2" 2>/dev/null
  "$1/bench_console_latency" --table --program "$2" 2>/dev/null
}

earlier=$(mktemp)
trap 'rm -f "$earlier"' EXIT
label=earlier
if baseline=$("$here/baseline.sh"); then
  commit=${baseline%% *}
  figures "${baseline#* }" >"$earlier"
  programFigures "$dir" "${baseline#* }/Vorenta" >>"$earlier"
  label="earlier ($commit)"
fi

echo "| figure | value | $label | floor | ratio | target |"
echo "|---|---|---|---|---|---|"
figures "$dir" | awk -F'|' -v earlier="$earlier" '
  function trim(text) { gsub(/^ +| +$/, "", text); return text }
  BEGIN {
    while ((getline line < earlier) > 0) {
      if (split(line, field, "|") > 3 && !(trim(field[2]) in value))
        value[trim(field[2])] = trim(field[3])
    }
  }
  /^\|/ {
    name = trim($2)
    row = "|" $2 "|" $3 "| " ((name in value) ? value[name] : "-") " |"
    for (i = 4; i < NF; i++) row = row $i "|"
    print row
    fflush()
    next
  }
  { print; fflush() }'

# The same program figures for the Windows build under Wine, when there is one (make windows):
# for information, since Wine is not Windows.
if [ -f "${VORENTA_WINDOWS_BUILD:-build/windows}/Vorenta.exe" ] && [ -x /usr/lib/wine/wine64 ]; then
  export WINEPREFIX="$HOME/.cache/vorenta/wine-bench" WINEDEBUG=-all
  "$here/../cmake/windows/wine-prefix.sh" start
  "$dir/bench_console_latency" --table --program "$here/wine-program.sh" 2>/dev/null |
    sed 's/^| \([^|]*[^ |]\) *|/| \1, Windows build under Wine |/'
  "$here/../cmake/windows/wine-prefix.sh" stop
fi
exit 0
