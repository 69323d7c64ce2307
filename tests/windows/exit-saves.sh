#!/bin/sh
# exit-saves.sh VORENTA_EXE WAY [--headless]: starts the real Vorenta.exe under Wine on a settings
# key written in advance with REG_DWORD and REG_SZ values, ends the run one WAY, and checks that
# the key was written back in the same types: "close" asks its windows to close as taskkill does
# without /F, "session" ends the Windows session as a log-off does. The console port is the only
# socket it opens (listening); no unit is configured, so nothing is sent anywhere.
set -eu
exe=$1
way=$2
mode=${3:-}
wine=${WINE:-wine}
key='HKCU\SOFTWARE\MERLOX SOFT\VELDANE'
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Every loop here is bounded: 0.1 s steps.
most_steps=300

run=
fail() {
  [ -z "$run" ] || kill $run 2>/dev/null || true
  echo "FAIL: $*" >&2
  sed 's/^/  log: /' "$work/log" >&2 || true
  exit 1
}

quiet() { "$wine" "$@" >/dev/null 2>&1 </dev/null; }

quiet reg delete "$key" /f || true
quiet reg add "$key" /v SaveStart /t REG_DWORD /d 0 /f
# A console port of this run's own, so that runs side by side on one machine do not meet.
port=$((20000 + $$ % 20000))
quiet reg add "$key" /v PORT /t REG_DWORD /d $port /f
quiet reg add "$key" /v "Werte 7" /t REG_DWORD /d 33 /f
quiet reg add "$key" /v "Phantom 7" /t REG_DWORD /d 1 /f
quiet reg add "$key" /v myIp /t REG_SZ /d 127.0.0.1 /f
quiet reg add "$key" /v TIO_IP_2 /t REG_SZ /d "" /f

"$wine" "$exe" $mode </dev/null >"$work/log" 2>&1 &
run=$!
step=0
# The program tells it after the console port is open, so it is looked for while the run ends too.
skip_without_windows() {
  if grep -q "Log-off and shut-down end the run without shutdown" "$work/log"; then
    kill $run 2>/dev/null || true
    echo "SKIP: Wine makes no window here (no display; its null display driver not chosen)"
    exit 77
  fi
}

until grep -q "Server start: " "$work/log"; do
  skip_without_windows
  step=$((step + 1))
  [ $step -le $most_steps ] || fail "the run did not start"
  kill -0 $run 2>/dev/null || fail "the run ended before it started"
  if grep -q "Console port $port could not be opened" "$work/log"; then
    fail "the console port $port is taken: run it again"
  fi
  sleep 0.1
done

case "$way" in
  close) quiet taskkill /IM Vorenta.exe ;;
  session) quiet wineboot --end-session ;;
  *) fail "no way named $way" ;;
esac

step=0
while kill -0 $run 2>/dev/null; do
  skip_without_windows
  step=$((step + 1))
  if [ $step -gt $most_steps ]; then
    kill $run 2>/dev/null || true
    fail "the run did not end"
  fi
  sleep 0.1
done

"$wine" reg query "$key" </dev/null 2>/dev/null | tr -d '\r' >"$work/key"
expect() {
  grep -Eq "^ +$1 +$2 +$3\$" "$work/key" || fail "no $1 $2 $3 in the key: $(cat "$work/key")"
}
expect SaveStart REG_DWORD 0x0
expect PORT REG_DWORD "$(printf '0x%x' $port)"
expect "Werte 7" REG_DWORD 0x21
expect "Phantom 7" REG_DWORD 0x1
# The stored spelling stays; the address is the one the run chose from the host's own.
expect myIp REG_SZ "[0-9.]+"
# Values the key did not hold before: the save at the end wrote them.
expect "Werte 0" REG_DWORD 0xa
expect "Pad 0" REG_DWORD 0x1
expect TIO_IP_0 REG_SZ ""
echo "the key was written back ($way${mode:+ $mode})"
