#!/bin/sh
# Runs every benchmark program in $1; each prints its rows of the figures table.
dir=$1
echo "| figure | value | floor | ratio | target |"
echo "|---|---|---|---|---|"
for program in "$dir"/bench_*; do
  QT_QPA_PLATFORM=offscreen "$program" --table 2>/dev/null || echo "| $(basename "$program") | failed | | | |"
done
