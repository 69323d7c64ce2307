#!/bin/sh
# Checks the newest Debian package of a build as a user's machine would see it: its dependencies,
# its desktop entry, metainfo, manual page and user service, and that the extracted command
# answers --version without a display.
# Usage: cmake/check-package.sh [build folder, default build/default]
set -eu
build_dir=${1:-build/default}

deb=$(ls -t "$build_dir"/vorenta_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { echo "No package in $build_dir: run make package first." >&2; exit 1; }
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# Without the libraries the command is installed but cannot start.
depends=$(dpkg-deb -f "$deb" Depends)
# libsystemd0: the service tells systemd it is ready and pings its watchdog.
for library in libc6 libqt6core6 libqt6widgets6 libsystemd0; do
  echo "$depends" | grep -q "$library" || fail "the package does not depend on $library"
done

# Its warnings and hints count too: they are what a desktop's menu may trip over.
desktop_entry=$root/usr/share/applications/org.vorenta.Vorenta.desktop
desktop_report=$(desktop-file-validate "$desktop_entry" 2>&1) && [ -z "$desktop_report" ] ||
  fail "desktop entry: $desktop_report"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.vorenta.Vorenta.metainfo.xml" ||
  fail "metainfo"
manual_warnings=$(gzip -dc "$root/usr/share/man/man1/vorenta.1.gz" |
  LC_ALL=C.UTF-8 groff -man -ww -z -K utf8 2>&1)
[ -z "$manual_warnings" ] || fail "manual page: $manual_warnings"

for icon in scalable/apps/org.vorenta.Vorenta.svg 16x16/apps/org.vorenta.Vorenta.png \
  48x48/apps/org.vorenta.Vorenta.png 256x256/apps/org.vorenta.Vorenta.png; do
  [ -s "$root/usr/share/icons/hicolor/$icon" ] || fail "icon $icon missing"
done
# systemd only warns about a misspelt key and goes on without it, so any report counts. The
# command is looked up where systemd finds it once installed; here it is the extracted one.
unit=$root/vorenta.service
sed -e "s|^ExecStart=vorenta |ExecStart=$root/usr/bin/vorenta |" \
  -e "s|^ExecReload=vorenta |ExecReload=$root/usr/bin/vorenta |" \
  "$root/usr/lib/systemd/user/vorenta.service" >"$unit"
unit_report=$(systemd-analyze verify --man=no "$unit" 2>&1) && [ -z "$unit_report" ] ||
  fail "user service: $unit_report"

# The command answers without a display and touches no file; as root a network namespace of its
# own keeps a faulty build from reaching any unit.
home=$root/home
mkdir "$home"
isolate=""
[ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null && isolate="unshare --net"
version=$(dpkg-deb -f "$deb" Version)
status=0
output=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$home" \
  XDG_CONFIG_HOME="$home/.config" timeout 10 $isolate "$root/usr/bin/vorenta" --version 2>&1) ||
  status=$?
[ "$status" -eq 0 ] || fail "vorenta --version exited with $status: $output"
echo "$output" | grep -qwF "$version" || fail "vorenta --version printed \"$output\", not $version"
[ -z "$(ls -A "$home")" ] || fail "vorenta --version wrote $(ls -A "$home")"

if [ "$failures" -gt 0 ]; then
  echo "Package check of $deb: $failures failed" >&2
  exit 1
fi
echo "Package check of $deb passed"
