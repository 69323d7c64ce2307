#!/bin/sh
# `wine-prefix.sh start` makes the Wine prefix of the Windows runs ready and keeps its wineserver
# running; `wine-prefix.sh start null-display` also gives it Wine's null display driver, so that
# windows are made without an X server (the test runs: the session's end and closing reach the
# program through its windows); `wine-prefix.sh stop` ends it. Without a warm server every process
# costs seconds, and when ctest starts the first Wine process, Wine's services keep ctest's output
# open for good.
set -eu
export WINEPREFIX="${WINEPREFIX:-$HOME/.cache/vorenta/wine}"
export WINEDEBUG="${WINEDEBUG:--all}"
wine=/usr/lib/wine/wine64

case "${1:-}" in
  start)
    mkdir -p "$WINEPREFIX"
    # Persistent before any other Wine process starts one that would end with it.
    wineserver -p
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      echo "Creating the Wine prefix $WINEPREFIX" >&2
      # No desktop integration or Gecko/Mono prompts: the prefix only runs our programs.
      WINEDLLOVERRIDES="mscoree,mshtml=" timeout 300 "$wine" wineboot --init </dev/null >/dev/null 2>&1
    fi
    if [ "${2:-}" = null-display ] && ! grep -qs '^"Graphics"="null"' "$WINEPREFIX/user.reg"; then
      timeout 120 "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d null /f \
        </dev/null >/dev/null 2>&1
      # The driver is chosen when the prefix's services start: start them anew.
      wineserver -k
      wineserver -w
      wineserver -p
    fi
    # Wine's services start with the first process and inherit its output: give them /dev/null.
    timeout 120 "$wine" wineboot </dev/null >/dev/null 2>&1
    timeout 120 "$wine" cmd /c exit </dev/null >/dev/null 2>&1
    ;;
  stop)
    wineserver -k 2>/dev/null || true
    ;;
  *)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
