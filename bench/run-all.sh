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
  [ -x "$1/bench_unit_word" ] && "$1/bench_unit_word" --table 2>/dev/null
  [ -x "$1/bench_discovery_flood" ] && "$1/bench_discovery_flood" 2>/dev/null
  [ -x "$1/bench_value_display" ] && $display "$1/bench_value_display" 2>/dev/null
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
# for information, since Wine is not Windows. Wine makes every socket in its server's network
# namespace, so the server, the units and the program share one of their own, with a host address
# on a veth pair inside it; that needs root.
windows_build=$(realpath -m "${VORENTA_WINDOWS_BUILD:-build/windows}")
if [ -f "$windows_build/Vorenta.exe" ] && [ -x /usr/lib/wine/wine64 ] && [ "$(id -u)" -eq 0 ]; then
  VORENTA_WINDOWS_BUILD="$windows_build" WINEPREFIX="$HOME/.cache/vorenta/wine-private" \
    WINEDEBUG=-all unshare -n sh -c '
    ip link set lo up &&
      ip link add vbench0 type veth peer name vbench1 &&
      ip addr add 10.78.0.1/24 dev vbench0 &&
      ip link set vbench0 up && ip link set vbench1 up || exit 1
    wineserver -k 2>/dev/null
    "$1/../cmake/windows/wine-prefix.sh" start
    VORENTA_TEST_HOST_NETWORK=1 "$2/bench_console_latency" --table --program "$1/wine-program.sh"
    "$1/../cmake/windows/wine-prefix.sh" stop' sh "$here" "$dir" 2>/dev/null |
    sed 's/^| \([^|]*[^ |]\) *|/| \1, Windows build under Wine |/'
fi
exit 0
