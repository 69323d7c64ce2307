#!/bin/sh
# Prints the line coverage of each folder of the program from an instrumented build whose suite
# has run: "controller  91.2% (812 out of 890)".
set -e
cd "$(dirname "$0")/.."
build=${1:-build/coverage}
report="$build/coverage.json"
# One pass over the build's counters; each folder is then a filter on the result.
gcovr -r . --gcov-ignore-parse-errors --object-directory "$build" --exclude-directories "$build/CMakeFiles/[0-9]" --exclude '^(tests|bench|fuzz|build)/' --json "$report"
for folder in app controller stagebox console platform window headless tools; do
  gcovr -r . --add-tracefile "$report" --filter "^$folder/" --print-summary |
    sed -n "s/^lines: /$folder  /p"
done
