#!/bin/sh
# Stands in for the program in the figures that run it as a process: the Windows build's
# Vorenta.exe under Wine, its registry key filled from the settings file the figure program wrote.
# VORENTA_WINDOWS_BUILD names the Windows build folder (default build/windows).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
exe="${VORENTA_WINDOWS_BUILD:-$here/../build/windows}/Vorenta.exe"
wine=/usr/lib/wine/wine64
key='HKEY_CURRENT_USER\SOFTWARE\MERLOX SOFT\VELDANE'
settings="$XDG_CONFIG_HOME/MERLOX SOFT/VELDANE.conf"
reg=$(mktemp /tmp/vorenta-bench.XXXXXX.reg)
trap 'rm -f "$reg"' EXIT
# The settings file holds the lines of a registry export, without its head.
{
  printf 'REGEDIT4\r\n\r\n[%s]\r\n' "$key"
  sed 's/$/\r/' "$settings"
} >"$reg"
"$wine" reg delete "$key" /f >/dev/null 2>&1 || true
"$wine" regedit /S "$(winepath -w "$reg")" >/dev/null 2>&1
"$wine" "$exe" "$@"
