#!/usr/bin/env bash
# make screenshot's Windows picture: the Windows build's Vorenta.exe under Wine on a virtual
# display, with four Linux tio-sim units on loopback ready (TIO 1 and 3 with +48V master on),
# a console (sac-send) connected, and the channel bank of the Linux picture.
# As root it runs in a network namespace of its own, whose only host address (10.77.0.1) lies on a
# veth pair inside it, so nothing leaves the machine. Its Wine prefix (~/.cache/vorenta/wine-private,
# shared with make bench) is its own, and its settings are written fresh every time.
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
    # The host address the window shows lies on a veth pair inside the namespace.
    ip link set lo up &&
      ip link add vshot0 type veth peer name vshot1 &&
      ip addr add 10.77.0.1/24 dev vshot0 &&
      ip link set vshot0 up &&
      ip link set vshot1 up ||
      { echo "screenshot: could not set up the private network" >&2; exit 1; }
    exec env VORENTA_SHOT_STAGE=display VORENTA_SHOT_PRIVATE=1 \
      xvfb-run -a -s "$screen" "$0" "$linux_build" "$windows_build" "$out"
    ;;
esac

work=$(mktemp -d /tmp/vorenta-shot.XXXXXX)
source "$(dirname "$0")/processes.sh"
export WINEPREFIX="$HOME/.cache/vorenta/wine-private" WINEDEBUG=-all
finish() {
  stop_processes
  wineserver -k 2>/dev/null
}
trap finish EXIT
trap 'exit 130' INT TERM
# Wine makes every socket in its server's network namespace: the server must start in this one.
wineserver -k 2>/dev/null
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
  # The channel bank of the Linux picture: every cell kind.
  for n in $(seq 0 63); do
    kind=$(((n + n / 8) % 4))
    gain=$((16 + (n * 7) % 45))
    ((n % 13 == 2)) && gain=0
    ((n % 13 == 7)) && gain=10
    printf '"Werte %d"=dword:%08x\r\n' "$n" "$gain"
    printf '"Phantom %d"=dword:%08x\r\n' "$n" $((kind == 1 || kind == 3))
    printf '"Pad %d"=dword:%08x\r\n' "$n" $((kind == 2 || kind == 3 || gain <= 10))
  done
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
[[ -n $window ]] || { echo "screenshot: no window" >&2; xwininfo -root -tree >&2; exit 1; }
# Vorenta starts minimised, and with no window manager nothing restores it but Windows itself.
x86_64-w64-mingw32-gcc-posix -municode -O2 -s "$(dirname "$0")/windows/restore-window.c" \
  -o "$work/restore-window.exe" || { echo "screenshot: cannot build restore-window" >&2; exit 1; }
/usr/lib/wine/wine64 "$work/restore-window.exe" "$caption" >/dev/null 2>&1 </dev/null ||
  { echo "screenshot: the window could not be restored" >&2; exit 1; }

connected=""
for _ in $(seq 50); do
  # One record that agrees with the stored bank: channel 1 at gain 16.
  "$linux_build/sac-send" --port "$port" --hold-ms 60000 50000 8 0 16 >"$work/console.log" 2>&1 &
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
