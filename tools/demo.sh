#!/usr/bin/env bash
# make demo: four simulated Tio units on 127.0.0.2 to 127.0.0.5, Vorenta with a settings file of
# its own that names them, and a console stream whose gains, pads and +48V keep changing.
# Everything stops when the window closes, on Ctrl+C, or DEMO_MINUTES (default 10, at most 60)
# after the start.
set -u

build=${1:-build/default}
minutes=${DEMO_MINUTES:-10}
[[ $minutes =~ ^[0-9]+$ ]] && ((minutes >= 1 && minutes <= 60)) || minutes=10
records_per_second=320

for tool in Vorenta tio-sim sac-send; do
  [[ -x $build/$tool ]] || { echo "demo: $build/$tool is missing; run make build" >&2; exit 1; }
done

work=$(mktemp -d /tmp/vorenta-demo.XXXXXX)
source "$(dirname "$0")/processes.sh"

stop_all() {
  trap - EXIT INT TERM
  stop_processes
  echo "demo: stopped"
}
trap stop_all EXIT
trap 'exit 130' INT TERM

free_port() {
  local port
  for _ in $(seq 100); do
    port=$((20000 + RANDOM % 30000))
    ss -Htan "sport = :$port" 2>/dev/null | grep -q . || { echo "$port"; return 0; }
  done
  return 1
}

for slot in 0 1 2 3; do
  address=127.0.0.$((slot + 2))
  "$build/tio-sim" --address "$address" --master48 1 --name "Demo stage $((slot + 1))" \
    --device-id "DEMO-000$((slot + 1))" >"$work/unit$slot.log" 2>&1 &
  pids+=($!)
  if ! wait_for_line "listening on" 30 "$work/unit$slot.log"; then
    echo "demo: the simulated unit on $address:49280 did not start:" >&2
    cat "$work/unit$slot.log" >&2
    exit 1
  fi
done

port=$(free_port) || { echo "demo: no free console port found" >&2; exit 1; }
mkdir -p "$work/config/MERLOX SOFT" "$work/runtime"
chmod 700 "$work/runtime"
{
  printf '"Savestart"=dword:00000000\n'
  printf '"PORT"=dword:%08x\n' "$port"
  for slot in 0 1 2 3; do printf '"TIO_IP_%d"="127.0.0.%d"\n' "$slot" $((slot + 2)); done
} >"$work/config/MERLOX SOFT/VELDANE.conf"

XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" "$build/Vorenta" \
  2>"$work/vorenta.log" &
vorenta=$!
pids+=($vorenta)
if ! wait_for_line "Server start:" 100 "$work/vorenta.log"; then
  echo "demo: Vorenta did not open its console port:" >&2
  cat "$work/vorenta.log" >&2
  exit 1
fi

# One frame: every channel's gain as a wave that walks along the grid, one row's +48V and one
# row's pad, both moving on a row every frame.
awk -v frames=$((minutes * 60 * records_per_second / 80)) 'BEGIN {
  for (t = 0; t < frames; t++) {
    for (c = 0; c < 64; c++) printf "50000 8 %d %d\n", c, 10 + ((c + t) % 16) * 3
    row = t % 8
    for (c = 0; c < 8; c++) {
      printf "50003 8 %d %d\n", row * 8 + c, (int(t / 8) + c) % 2
      printf "50004 8 %d %d\n", ((row + 4) % 8) * 8 + c, (int(t / 8) + c + 1) % 2
    }
  }
}' >"$work/stream.txt"

"$build/sac-send" --port "$port" --file "$work/stream.txt" --rate "$records_per_second" \
  --max-seconds $((minutes * 60)) >"$work/sac-send.log" 2>&1 &
pids+=($!)

cat <<EOF
demo: four simulated units on 127.0.0.2 to 127.0.0.5, console stream on port $port.
demo: Vorenta starts minimised: restore it from the task bar. Its four status boxes turn green
demo: once the units are ready. Right-click the window and check "Update Value Display" to
demo: watch the grid follow the console. Close the window (or press Ctrl+C) to stop the demo;
demo: it stops by itself after $minutes min (DEMO_MINUTES, at most 60).
EOF

end=$((SECONDS + minutes * 60))
while kill -0 "$vorenta" 2>/dev/null && ((SECONDS < end)); do
  sleep 1 &
  wait $! 2>/dev/null
done
exit 0
