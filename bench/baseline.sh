#!/bin/sh
# Builds the benchmarks of the commit named in bench/baseline, exported with git archive into
# build/bench-baseline/src (once for each commit), and prints that commit and the folder of its
# figure programs. Prints nothing and fails where the commit cannot be had (no git history here)
# or does not build; the table then shows "-" for the earlier figures.
root=$(cd "$(dirname "$0")/.." && pwd)
commit=$(grep -E '^[0-9a-fA-F]{7,40}$' "$root/bench/baseline" 2>/dev/null | head -n 1)
[ -n "$commit" ] || exit 1
if ! full=$(git -C "$root" rev-parse --verify --quiet "$commit^{commit}" 2>/dev/null); then
  echo "bench: $commit is not in this checkout's history, so no earlier figures" >&2
  exit 1
fi
base=$root/build/bench-baseline
programs=$base/src/build/bench
if [ "$(cat "$base/commit" 2>/dev/null)" != "$full" ] || [ ! -x "$programs/bench_figures" ]; then
  rm -rf "$base"
  mkdir -p "$base/src"
  if ! git -C "$root" archive "$full" | tar -x -C "$base/src"; then
    echo "bench: could not export $commit" >&2
    exit 1
  fi
  echo "bench: building the benchmarks of $commit in $base (once)" >&2
  if ! (cd "$base/src" && cmake --preset bench -DCMAKE_COMPILE_WARNING_AS_ERROR=OFF &&
        cmake --build --preset bench) >"$base/build.log" 2>&1; then
    echo "bench: $commit did not build, see $base/build.log" >&2
    exit 1
  fi
  echo "$full" >"$base/commit"
fi
echo "$commit $programs"
