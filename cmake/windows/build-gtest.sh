#!/bin/sh
# Cross-builds Debian's GoogleTest sources for MinGW-w64 once, into ~/.cache/vorenta/.
# Prints the install prefix.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cache="${VORENTA_WINDOWS_CACHE:-$HOME/.cache/vorenta}"
source_dir=/usr/src/googletest
toolchain="$here/mingw-w64.cmake"
version=$(dpkg-query -W -f='${Version}' googletest)
key=$(printf '%s\n' "$version" | cat - "$toolchain" | sha256sum | cut -c1-12)
prefix="$cache/gtest-mingw-$key"
link="$cache/gtest-mingw"

if [ ! -f "$prefix/.complete" ]; then
  build="$cache/gtest-build-$key"
  rm -rf "$build"
  cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DVORENTA_WINDOWS_CACHE="$build/none" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -Dgtest_disable_pthreads=OFF >"$build.log" 2>&1
  cmake --build "$build" -j "${JOBS:-$(nproc)}" >>"$build.log" 2>&1
  cmake --install "$build" >>"$build.log" 2>&1
  rm -rf "$build" "$build.log"
  touch "$prefix/.complete"
fi
ln -sfn "$prefix" "$link"
echo "$prefix"
