# Test rigs shared by scripts/test and the benchmark scripts. Source it, then
# call rigs_start; rigs_stop ends every process a rigs_ function began.
#
#   A session bus of the run's own, Xvfb on a free display (-displayfd)
#   1920x1080x24 (-noreset keeps the pointer and root cursor when the last
#   client leaves), a PulseAudio server with the null sinks "sys" (system
#   audio) and "micsrc" (remapped as source "mic"), and a reader that keeps the
#   "sys" sink awake so that record streams start promptly.
#
# No server is ever found by a fixed name or number: two runs side by side
# (two clones, a benchmark beside the tests) each talk to their own.

RIG_PIDS=()
RIG_MADE_HOME=""

# The folder that holds the rig's home, runtime folder and logs.
rigs_home() {
  if [ -z "${DADERUZ_RIG_HOME:-}" ]; then
    DADERUZ_RIG_HOME="$(mktemp -d -t daderuz-rig-XXXXXX)"
    export DADERUZ_RIG_HOME
    RIG_MADE_HOME="$DADERUZ_RIG_HOME"
  fi
}

# Xvfb on a display it picks itself; exports DISPLAY. Arguments, when given,
# are a command the server runs under (e.g. taskset -c 0,1).
rigs_start_x() {
  rigs_home
  # -displayfd: the server writes its display number once it accepts
  # clients, so we wait for this server, never for whatever answers on a
  # display number.
  local numfile="$DADERUZ_RIG_HOME/xvfb.display" log="$DADERUZ_RIG_HOME/xvfb.log"
  : >"$numfile"
  "$@" Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$numfile" >"$log" 2>&1 &
  local xvfb_pid=$!
  RIG_PIDS+=("$xvfb_pid")
  # A loaded machine may take a while; a server that exits is not waited for.
  for _ in $(seq 1 300); do
    grep -q . "$numfile" 2>/dev/null && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  local number
  number="$(head -n1 "$numfile" | tr -dc '0-9')"
  if [ -z "$number" ]; then
    echo "rigs: Xvfb did not start" >&2; cat "$log" >&2; return 1
  fi
  export DISPLAY=":$number"
  unset WAYLAND_DISPLAY
  echo "rigs: Xvfb on display $DISPLAY"
}

rigs_start() {
  rigs_home
  export XDG_RUNTIME_DIR="$DADERUZ_RIG_HOME/run"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  export HOME="$DADERUZ_RIG_HOME"

  # A session bus of the run's own, also inside a desktop session: without
  # one every Qt program would autolaunch a bus that outlives the tests, and
  # with the desktop's the tests' status items and names would land there.
  local busfile="$DADERUZ_RIG_HOME/dbus.addr"
  dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$busfile" >/dev/null 2>&1 &
  RIG_PIDS+=($!)
  for _ in $(seq 1 100); do
    [ -s "$busfile" ] && break
    sleep 0.1
  done
  if [ ! -s "$busfile" ]; then
    echo "rigs: the session bus did not start" >&2; return 1
  fi
  DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$busfile")"
  export DBUS_SESSION_BUS_ADDRESS
  echo "rigs: session bus at $DBUS_SESSION_BUS_ADDRESS"

  if [ -z "${DADERUZ_NO_XVFB:-}" ]; then
    rigs_start_x || return 1
  fi

  # The sound server's socket lies in the rig's runtime folder, and it stays
  # off D-Bus: another server (another rig, a desktop session) may hold its
  # bus name, which would make this one exit.
  DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
    --load="module-native-protocol-unix auth-anonymous=1" \
    --load="module-null-sink sink_name=sys" \
    --load="module-null-sink sink_name=micsrc" \
    --load="module-remap-source source_name=mic master=micsrc.monitor" \
    --load=module-always-sink >"$DADERUZ_RIG_HOME/pulse.log" 2>&1 &
  local pulse_pid=$!
  RIG_PIDS+=("$pulse_pid")
  export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
  for _ in $(seq 1 300); do
    pactl info >/dev/null 2>&1 && break
    kill -0 "$pulse_pid" 2>/dev/null || break
    sleep 0.1
  done
  if pactl info >/dev/null 2>&1; then
    pactl set-default-sink sys >/dev/null 2>&1 || true
    pactl set-default-source mic >/dev/null 2>&1 || true
    parec -d sys.monitor --latency-msec=10 --raw >/dev/null 2>&1 &
    RIG_PIDS+=($!)
    echo "rigs: PulseAudio at $PULSE_SERVER"
  else
    echo "rigs: PulseAudio did not start" >&2
    cat "$DADERUZ_RIG_HOME/pulse.log" >&2
    return 1
  fi
}

rigs_stop() {
  local pid
  for pid in "${RIG_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${RIG_PIDS[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  RIG_PIDS=()
  if [ -n "$RIG_MADE_HOME" ]; then
    rm -rf "$RIG_MADE_HOME"
    [ "${DADERUZ_RIG_HOME:-}" = "$RIG_MADE_HOME" ] && unset DADERUZ_RIG_HOME
    RIG_MADE_HOME=""
  fi
  return 0
}
