#!/bin/sh
# Prints the table of figures: each row measured in the same run as its floor, where it has one.
# The program runs on a real X display (a virtual one when there is none), started minimised as a
# user starts it.
dir=$1
display=""
if [ -z "$DISPLAY" ] && command -v xvfb-run >/dev/null 2>&1; then
  display="xvfb-run -a env QT_QPA_PLATFORM=xcb"
fi
echo "| figure | value | floor | ratio | target |"
echo "|---|---|---|---|---|"
$display "$dir/bench_figures" 2>/dev/null
[ -x "$dir/bench_console_latency" ] && "$dir/bench_console_latency" --table 2>/dev/null
[ -x "$dir/bench_unit_links" ] && "$dir/bench_unit_links" 2>/dev/null
[ -x "$dir/bench_discovery_flood" ] && "$dir/bench_discovery_flood" 2>/dev/null
exit 0
