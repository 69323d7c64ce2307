#!/bin/sh
# Lists every tracked C++ source that clang-format (with the root .clang-format) would change, and
# fails when there is one.
cd "$(dirname "$0")/.." || exit 1
differ=$(git ls-files '*.cpp' '*.h' | while read -r file; do
  clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || echo "$file"
done)
if [ -n "$differ" ]; then
  echo "clang-format would change:"
  echo "$differ"
  exit 1
fi
