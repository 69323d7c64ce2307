#!/bin/sh
# Runs every fuzz target in $1 for $2 seconds on its seed corpus; stops at the first failure
# (a crash, a hang past the time-out, a leak or a sanitizer report).
dir=$1
seconds=$2
here=$(dirname "$0")
count=0
for target in "$dir"/fuzz_*; do
  [ -f "$target" ] && [ -x "$target" ] || continue
  count=$((count + 1))
  name=$(basename "$target" | sed 's/^fuzz_//')
  work=$(mktemp -d)
  cp "$here/corpus/$name"/* "$work"/ 2>/dev/null
  echo "fuzz $name: ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$work/" "$work" >"$work/log" 2>&1; then
    tail -n 40 "$work/log"
    echo "fuzz $name: FAILED (artifacts in $work)"
    exit 1
  fi
  grep -E '^fuzz_' "$work/log" | sort -u
  grep -E '^(#[0-9]+ *DONE|Done)' "$work/log" | tail -n 1
  rm -rf "$work"
done
if [ "$count" -eq 0 ]; then
  echo "fuzz: no targets in $dir"
  exit 1
fi
