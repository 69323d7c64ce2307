#!/usr/bin/env bash
# make screenshot: Vorenta on a virtual display with a unit in each state and a channel bank that
# shows every kind of cell, written as a PNG of the window.
#   TIO 1 ready, +48V master on (green)    TIO 2 ready, master off (yellow)
#   TIO 3 silent, never answers (blue)      TIO 4 refuses the connection (red)
# A third argument, the scale factor (default 1), paints the window at that scale: 2 makes the
# picture of a high-resolution screen. A fourth, "tip", rests the pointer on TIO 1's status box
# until its tool tip shows; the picture then spans the window and the tip, on a white screen.
# As root it runs in a network namespace of its own, whose only host address (10.77.0.1) lies on
# a veth pair inside it, so nothing leaves the machine.
set -u

build=$(realpath "${1:-build/default}")
out=$(realpath -m "${2:-docs/window.png}")
scale=${3:-1}
tip=${4:-}
caption="TIO - Remote Gain"
[[ $scale =~ ^[1-4]$ ]] || { echo "screenshot: the scale factor is 1, 2, 3 or 4" >&2; exit 1; }
[[ -z $tip || $tip == tip ]] || { echo "screenshot: the fourth argument is \"tip\" or none" >&2; exit 1; }
# The virtual screen leaves room around the window and its tip at every scale.
screen="-screen 0 $((640 * scale))x$((400 * scale))x24 -wr -nolisten tcp"

for tool in Vorenta tio-sim; do
  [[ -x $build/$tool ]] || { echo "screenshot: $build/$tool is missing" >&2; exit 1; }
done

case ${VORENTA_SHOT_STAGE:-} in
  "")
    if [[ $(id -u) -eq 0 ]]; then
      exec env VORENTA_SHOT_STAGE=network unshare -n "$0" "$build" "$out" "$scale" $tip
    fi
    echo "screenshot: not root, so no network namespace; the window shows this host's address" >&2
    exec env VORENTA_SHOT_STAGE=display xvfb-run -a -s "$screen" "$0" "$build" "$out" "$scale" $tip
    ;;
  network)
    ip link set lo up &&
      ip link add vshot0 type veth peer name vshot1 &&
      ip addr add 10.77.0.1/24 dev vshot0 &&
      ip link set vshot0 up &&
      ip link set vshot1 up ||
      { echo "screenshot: could not set up the private network" >&2; exit 1; }
    exec env VORENTA_SHOT_STAGE=display VORENTA_SHOT_PRIVATE=1 \
      xvfb-run -a -s "$screen" "$0" "$build" "$out" "$scale" $tip
    ;;
esac

work=$(mktemp -d /tmp/vorenta-shot.XXXXXX)
source "$(dirname "$0")/processes.sh"
trap stop_processes EXIT
trap 'exit 130' INT TERM

start_unit() {
  local name=$1
  shift
  "$build/tio-sim" "$@" >"$work/$name.log" 2>&1 &
  pids+=($!)
  wait_for_line "listening on" 30 "$work/$name.log" ||
    { echo "screenshot: tio-sim $* did not start" >&2; cat "$work/$name.log" >&2; exit 1; }
}

start_unit green --address 127.0.0.2 --master48 1 --name "FOH left"
start_unit yellow --address 127.0.0.3 --master48 0 --name "FOH right"
start_unit blue --address 127.0.0.4 --silent

# Every cell kind: plain, +48V (red fill), pad (dark-blue frame, value - 16) and both; a few pads
# on gain 0 (-16) and on gain 10 (-6).
# The namespace is ours alone, so the picture can show the usual console port.
port=27659
[[ ${VORENTA_SHOT_PRIVATE:-} ]] || port=$((20000 + RANDOM % 30000))
mkdir -p "$work/config/MERLOX SOFT" "$work/runtime"
chmod 700 "$work/runtime"
{
  printf '"Savestart"=dword:00000000\n"PORT"=dword:%08x\n' "$port"
  for slot in 0 1 2 3; do printf '"TIO_IP_%d"="127.0.0.%d"\n' "$slot" $((slot + 2)); done
  for n in $(seq 0 63); do
    kind=$(((n + n / 8) % 4))
    gain=$((16 + (n * 7) % 45))
    ((n % 13 == 2)) && gain=0
    ((n % 13 == 7)) && gain=10
    printf '"Werte %d"=dword:%08x\n' "$n" "$gain"
    printf '"Phantom %d"=dword:%08x\n' "$n" $((kind == 1 || kind == 3))
    printf '"Pad %d"=dword:%08x\n' "$n" $((kind == 2 || kind == 3 || gain <= 10))
  done
} >"$work/config/MERLOX SOFT/VELDANE.conf"

XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" QT_SCALE_FACTOR=$scale \
  "$build/Vorenta" 2>"$work/vorenta.log" &
vorenta=$!
pids+=($vorenta)
for line in "Tio-Id: 1 " "Tio-Id: 2 " "!-- PROBLEM "; do
  if ! wait_for_line "$line" 100 "$work/vorenta.log"; then
    echo "screenshot: the log never showed \"$line\":" >&2
    cat "$work/vorenta.log" >&2
    exit 1
  fi
done

window=$(xdotool search --sync --limit 1 --name "^$caption" 2>/dev/null)
[[ -n $window ]] || { echo "screenshot: no window" >&2; exit 1; }
# Vorenta starts minimised: map it as a restored window would be.
xdotool windowmap --sync "$window" 2>/dev/null
xdotool windowraise "$window" 2>/dev/null

# Past the reader's 500 ms silence and any reconnect, then stable: two grabs in a row that are the same, half a second apart.
sleep 2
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

# The tip window is the one other window Vorenta shows; Qt shows tips in the active window only.
show_tip() {
  xdotool windowfocus --sync "$window" 2>/dev/null
  xdotool mousemove --window "$window" 10 10
  sleep 0.2
  xdotool mousemove --window "$window" $(((271 + 17) * scale)) $(((160 + 18) * scale))
  for _ in $(seq 50); do
    sleep 0.1
    for shown in $(xdotool search --onlyvisible --pid "$vorenta" 2>/dev/null); do
      [[ $shown != "$window" ]] && tipWindow=$shown && return 0
    done
  done
  return 1
}

# The union of the window and its tip, as an ImageMagick crop geometry.
window_and_tip() {
  local WINDOW X Y WIDTH HEIGHT SCREEN left top right bottom
  eval "$(xdotool getwindowgeometry --shell "$window")"
  left=$X top=$Y right=$((X + WIDTH)) bottom=$((Y + HEIGHT))
  eval "$(xdotool getwindowgeometry --shell "$tipWindow")"
  ((X < left)) && left=$X
  ((Y < top)) && top=$Y
  ((X + WIDTH > right)) && right=$((X + WIDTH))
  ((Y + HEIGHT > bottom)) && bottom=$((Y + HEIGHT))
  echo "$((right - left))x$((bottom - top))+$left+$top"
}

# The tip comes once the window has settled: tips need the focus, with which the log's cursor
# blinks, so that no two grabs would agree.
if [[ $tip ]]; then
  show_tip || { echo "screenshot: no tool tip showed" >&2; exit 1; }
  sleep 0.3
  current="$work/tip.png"
  import -window root -crop "$(window_and_tip)" +repage "$current"
fi

mkdir -p "$(dirname "$out")"
convert "$current" -strip "$out"
echo "screenshot: wrote $out"
