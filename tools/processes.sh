# Shared by the demo and screenshot scripts: the processes they start, and how they stop them.
# The sourcing script sets $work (a temporary folder) and starts processes into pids.
pids=()

# SIGTERM to every process started (Vorenta saves its settings on it), a moment to finish, then
# SIGKILL to what is left; the temporary folder goes too.
stop_processes() {
  local pid
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  for _ in $(seq 50); do
    local alive=0
    for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
    ((alive)) || break
    sleep 0.1
  done
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}

# Waits up to $2 tenths of a second for the text $1 in the file $3.
wait_for_line() {
  for _ in $(seq "$2"); do
    grep -qF -- "$1" "$3" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
