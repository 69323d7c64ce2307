#!/bin/sh
# Installs the Debian packages named on the command line that are not installed yet.
missing=""
for pkg in "$@"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
    missing="$missing $pkg"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  run=""
elif command -v sudo >/dev/null 2>&1; then
  run="sudo"
else
  echo "Vorenta needs these Debian packages:$missing" >&2
  echo "Install them (as root: apt-get install$missing) and run make again." >&2
  exit 1
fi
echo "Installing:$missing"
# Another build of ours may be installing at the same moment: wait for its lock, not fail.
lock="-o DPkg::Lock::Timeout=300"
$run env DEBIAN_FRONTEND=noninteractive apt-get $lock update -qq &&
  $run env DEBIAN_FRONTEND=noninteractive apt-get $lock install -y -qq $missing >/dev/null ||
  { echo "Could not install:$missing" >&2; exit 1; }
