#!/bin/sh
# Cross-builds Debian's own Qt source for MinGW-w64 once, into ~/.cache/vorenta/; a later run
# with the same version and options only prints the prefix. Prints the install prefix.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cache="${VORENTA_WINDOWS_CACHE:-$HOME/.cache/vorenta}"
version=6.4.2
jobs="${JOBS:-$(nproc)}"
toolchain="$here/mingw-w64.cmake"

# Only what Vorenta and its tests use; the third-party libraries come from Qt's own tree.
options="-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
 -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
 -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF -DINPUT_opengl=no
 -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF
 -DFEATURE_jpeg=OFF -DFEATURE_tabletevent=OFF -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF
 -DFEATURE_openssl=OFF -DFEATURE_icu=OFF -DFEATURE_glib=OFF -DFEATURE_zstd=OFF
 -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_zlib=OFF
 -DFEATURE_system_png=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_freetype=ON -DFEATURE_harfbuzz=ON"
key=$(printf '%s\n%s\n' "$version" "$options" | cat - "$toolchain" | sha256sum | cut -c1-12)
prefix="$cache/qt-$version-mingw-$key"
link="$cache/qt-mingw"

if [ -f "$prefix/.complete" ]; then
  ln -sfn "$prefix" "$link"
  echo "$prefix"
  exit 0
fi

work="$cache/qt-src"
mkdir -p "$work"
log="$cache/qt-$version-mingw-$key.log"
echo "Building Qt $version for MinGW-w64 into $prefix (log: $log); this takes a while." >&2

# apt-get source needs the archive's source lines, which a default install leaves out.
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ /etc/apt/sources.list 2>/dev/null &&
   ! grep -qs '^deb-src' /etc/apt/sources.list 2>/dev/null; then
  sources=/etc/apt/sources.list.d/debian.sources
  target=/etc/apt/sources.list.d/vorenta-deb-src.sources
  as_root=""
  [ "$(id -u)" -eq 0 ] || as_root=sudo
  sed 's/^Types: deb$/Types: deb-src/' "$sources" | $as_root tee "$target" >/dev/null
  $as_root apt-get -o DPkg::Lock::Timeout=300 update -qq
fi

src=$(find "$work" -maxdepth 1 -type d -name "qt6-base-$version*" | head -n1)
if [ -z "$src" ]; then
  (cd "$work" && apt-get source -qq qt6-base) >>"$log" 2>&1
  src=$(find "$work" -maxdepth 1 -type d -name "qt6-base-$version*" | head -n1)
fi
# The host's Qt tools build this Qt, so both must be the same version.
[ -n "$src" ] || { echo "The archive has no qt6-base $version source (see $log)" >&2; exit 1; }

build="$work/build-$key"
rm -rf "$build"
mkdir -p "$build"
# shellcheck disable=SC2086
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DVORENTA_WINDOWS_CACHE="$build/none" -DQT_HOST_PATH=/usr \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake $options >>"$log" 2>&1
cmake --build "$build" -j "$jobs" >>"$log" 2>&1
cmake --install "$build" >>"$log" 2>&1
rm -rf "$build"
touch "$prefix/.complete"
ln -sfn "$prefix" "$link"
echo "$prefix"
