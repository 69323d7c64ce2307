#!/usr/bin/env bash
# make screenshot's Windows picture: the Windows build's Vorenta.exe under Wine on a virtual
# display, with four Linux tio-sim units on loopback ready and a console (sac-send) connected.
# As root it runs in a network namespace of its own, so nothing leaves the machine; Wine's prefix
# is one of its own (~/.cache/vorenta/wine-shot), its settings written fresh every time.
set -u

linux_build=$(realpath "${1:-build/default}")
windows_build=$(realpath "${2:-build/windows}")
out=$(realpath -m "${3:-docs/window-windows.png}")
caption="TIO - Remote Gain"
screen="-screen 0 640x400x24 -wr -nolisten tcp"

for tool in "$linux_build/tio-sim" "$linux_build/sac-send" "$windows_build/Vorenta.exe"; do
  [[ -f $tool ]] || { echo "screenshot: $tool is missing" >&2; exit 1; }
done

case ${VORENTA_SHOT_STAGE:-} in
  "")
    if [[ $(id -u) -eq 0 ]]; then
      exec env VORENTA_SHOT_STAGE=network unshare -n "$0" "$linux_build" "$windows_build" "$out"
    fi
    echo "screenshot: not root, so no network namespace; the window shows this host's address" >&2
    exec env VORENTA_SHOT_STAGE=display xvfb-run -a -s "$screen" "$0" "$linux_build" \
      "$windows_build" "$out"
    ;;
  network)
    ip link set lo up || { echo "screenshot: could not set up the private network" >&2; exit 1; }
    exec env VORENTA_SHOT_STAGE=display VORENTA_SHOT_PRIVATE=1 \
      xvfb-run -a -s "$screen" "$0" "$linux_build" "$windows_build" "$out"
    ;;
esac

work=$(mktemp -d /tmp/vorenta-shot.XXXXXX)
source "$(dirname "$0")/processes.sh"
export WINEPREFIX="$HOME/.cache/vorenta/wine-shot" WINEDEBUG=-all
finish() {
  stop_processes
  wineserver -k 2>/dev/null
}
trap finish EXIT
trap 'exit 130' INT TERM
"$(dirname "$0")/../cmake/windows/wine-prefix.sh" start

for slot in 0 1 2 3; do
  "$linux_build/tio-sim" --address "127.0.0.$((slot + 2))" --master48 $((slot % 2 == 0)) \
    --name "Stage $((slot + 1))" >"$work/unit$slot.log" 2>&1 &
  pids+=($!)
  wait_for_line "listening on" 30 "$work/unit$slot.log" ||
    { echo "screenshot: tio-sim $slot did not start" >&2; cat "$work/unit$slot.log" >&2; exit 1; }
done

port=27659
[[ ${VORENTA_SHOT_PRIVATE:-} ]] || port=$((20000 + RANDOM % 30000))
{
  printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\MERLOX SOFT\\VELDANE]\r\n'
  printf '"Savestart"=dword:00000000\r\n"PORT"=dword:%08x\r\n' "$port"
  for slot in 0 1 2 3; do printf '"TIO_IP_%d"="127.0.0.%d"\r\n' "$slot" $((slot + 2)); done
} >"$work/settings.reg"
/usr/lib/wine/wine64 reg delete 'HKCU\SOFTWARE\MERLOX SOFT\VELDANE' /f >/dev/null 2>&1
/usr/lib/wine/wine64 regedit /S "$(winepath -w "$work/settings.reg")" >/dev/null 2>&1

/usr/lib/wine/wine64 "$windows_build/Vorenta.exe" >"$work/vorenta.log" 2>&1 &
vorenta=$!
pids+=($vorenta)
window=""
for _ in $(seq 100); do
  window=$(xdotool search --limit 1 --name "^$caption" 2>/dev/null) && break
  sleep 0.2
done
[[ -n $window ]] || { echo "screenshot: no window" >&2; cat "$work/vorenta.log" >&2; exit 1; }
xdotool windowmap --sync "$window" 2>/dev/null
xdotool windowraise "$window" 2>/dev/null

# Every cell kind, sent as the console does: gains that walk, a row of +48V, a row of pad.
words=()
for n in $(seq 0 63); do words+=(50000 8 "$n" $((16 + (n * 7) % 45))); done
for n in $(seq 8 15); do words+=(50003 8 "$n" 1); done
for n in $(seq 16 23); do words+=(50004 8 "$n" 1); done
connected=""
for _ in $(seq 50); do
  "$linux_build/sac-send" --port "$port" --hold-ms 60000 "${words[@]}" >"$work/console.log" 2>&1 &
  console=$!
  pids+=($console)
  sleep 1
  kill -0 "$console" 2>/dev/null && connected=1 && break
done
[[ $connected ]] || { echo "screenshot: no console connection" >&2; cat "$work/console.log" >&2; exit 1; }

# Then stable: two grabs in a row that are the same, half a second apart.
sleep 3
previous="$work/grab0.png"
import -window "$window" "$previous"
stable=0
for i in $(seq 1 20); do
  sleep 0.5
  current="$work/grab$i.png"
  import -window "$window" "$current"
  if [[ $(compare -metric AE "$previous" "$current" null: 2>&1) == 0 ]]; then
    stable=1
    break
  fi
  previous=$current
done
((stable)) || { echo "screenshot: the window did not settle" >&2; exit 1; }

mkdir -p "$(dirname "$out")"
convert "$current" -strip "$out"
echo "screenshot: wrote $out"
