#!/bin/sh
# Installs the Windows installer silently into a Wine prefix of its own, runs the installed
# Vorenta.exe --version, uninstalls silently, and fails unless exactly the user's settings key is
# left. The installer's exit status alone proves nothing: a stub that cannot run exits 0 too.
set -eu
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
. "$build/package-files.sh"
setup="$build/Vorenta-$version-setup.exe"
stage="$build/package/Vorenta-$version"

mkdir -p "$HOME/.cache/vorenta"
WINEPREFIX=$(mktemp -d "$HOME/.cache/vorenta/wine-check.XXXXXX")
export WINEPREFIX WINEDEBUG=-all
wine=/usr/lib/wine/wine64
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
fail() {
  echo "package-windows-check: $*" >&2
  exit 1
}
run() { timeout 120 "$wine" "$@" </dev/null 2>&1; }

"$here/wine-prefix.sh" start
drive="$WINEPREFIX/drive_c"
installed="$drive/Program Files/Vorenta"
shortcut="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Vorenta.lnk"
apps_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vorenta'
user_key='HKCU\SOFTWARE\MERLOX SOFT\VELDANE'
# Wine's own folder and the temporary files are Wine's business, not the installer's.
files_of() {
  (cd "$1" && find . -path './users/*/Temp' -prune -o -path './windows' -prune -o -print) | sort
}

# A user who ran an earlier installation has settings; they must survive the uninstall.
run reg add "$user_key" /v PORT /t REG_DWORD /d 49300 /f >/dev/null
before=$(files_of "$drive")

run "$setup" /S >/dev/null || fail "the installer exited with $?"
[ -f "$installed/Vorenta.exe" ] || fail "the silent install put no Vorenta.exe in Program Files"
expected=$( (cd "$stage" && find . -type f; echo ./Uninstall.exe) | sort)
actual=$(cd "$installed" && find . -type f | sort)
[ "$expected" = "$actual" ] || fail "installed files differ from the package's: $actual"
[ -f "$shortcut" ] || fail "no Start menu entry"
run reg query "$apps_key" /v DisplayVersion | grep -qF "$version" ||
  fail "no uninstaller of version $version registered in Apps"

output=$(run "$installed/Vorenta.exe" --version) || fail "Vorenta.exe --version exited with $?"
[ "$(echo "$output" | tr -d '\r')" = "Vorenta $version" ] ||
  fail "Vorenta.exe --version printed \"$output\", not \"Vorenta $version\""

run "$installed/Uninstall.exe" /S >/dev/null || fail "the uninstaller exited with $?"
# The uninstaller runs on from a copy of itself in the temporary folder.
tries=0
while [ -e "$installed" ] && [ "$tries" -lt 60 ]; do
  sleep 1
  tries=$((tries + 1))
done
[ ! -e "$installed" ] || fail "the silent uninstall left $(cd "$installed" && find . -type f)"
[ ! -e "$shortcut" ] || fail "the uninstall left the Start menu entry"
if run reg query "$apps_key" >/dev/null; then fail "the uninstall left its entry in Apps"; fi
after=$(files_of "$drive")
[ "$before" = "$after" ] ||
  fail "the uninstall left files behind: $(printf '%s\n' "$before" "$after" | sort | uniq -u)"
run reg query "$user_key" /v PORT | grep -q 0xc094 || fail "the uninstall removed the user's key"
echo "package-windows-check: Vorenta $version installed, ran and uninstalled under Wine"
