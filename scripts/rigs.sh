# Test rigs shared by scripts/test and the benchmark scripts. Source it, then
# call rigs_start; rigs_stop ends every process rigs_start began.
#
#   Xvfb on a free display (-displayfd) 1920x1080x24 (-noreset keeps the pointer and root cursor when the
#   last client leaves), a PulseAudio server with the null sinks "sys" (system
#   audio) and "micsrc" (remapped as source "mic"), and a reader that keeps the
#   "sys" sink awake so that record streams start promptly.

RIG_PIDS=()

rigs_start() {
  export DADERUZ_RIG_HOME="${DADERUZ_RIG_HOME:-$(mktemp -d /tmp/daderuz-rig-XXXXXX)}"
  export XDG_RUNTIME_DIR="$DADERUZ_RIG_HOME/run"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  export HOME="$DADERUZ_RIG_HOME"

  # One session bus for the whole run: without it every Qt program would
  # autolaunch a bus of its own that outlives the tests.
  if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    local busfile="$DADERUZ_RIG_HOME/dbus.addr"
    dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$busfile" >/dev/null 2>&1 &
    RIG_PIDS+=($!)
    for _ in $(seq 1 50); do
      [ -s "$busfile" ] && break
      sleep 0.1
    done
    DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$busfile")"
    export DBUS_SESSION_BUS_ADDRESS
  fi

  if [ -z "${DADERUZ_NO_XVFB:-}" ]; then
    # -displayfd: the server picks a free display and writes its number, so
    # two runs (two clones, a benchmark beside the tests) never share one, and
    # we wait for this server, not for whatever answers on a display number.
    local numfile="$DADERUZ_RIG_HOME/xvfb.display"
    : >"$numfile"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$numfile" >"$DADERUZ_RIG_HOME/xvfb.log" 2>&1 &
    local xvfb_pid=$!
    RIG_PIDS+=($xvfb_pid)
    for _ in $(seq 1 100); do
      grep -q . "$numfile" 2>/dev/null && break
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    local number
    number="$(head -n1 "$numfile" | tr -dc '0-9')"
    if [ -z "$number" ]; then
      echo "rigs: Xvfb did not start" >&2; cat "$DADERUZ_RIG_HOME/xvfb.log" >&2; return 1
    fi
    export DISPLAY=":$number"
    echo "rigs: Xvfb on display $DISPLAY"
  fi

  # No D-Bus for the sound server: another server (another rig, a desktop
  # session) may hold its bus name, which would make this one exit.
  DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
    --load="module-native-protocol-unix auth-anonymous=1" \
    --load="module-null-sink sink_name=sys" \
    --load="module-null-sink sink_name=micsrc" \
    --load="module-remap-source source_name=mic master=micsrc.monitor" \
    --load=module-always-sink >"$DADERUZ_RIG_HOME/pulse.log" 2>&1 &
  RIG_PIDS+=($!)
  export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
  for _ in $(seq 1 100); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  if pactl info >/dev/null 2>&1; then
    pactl set-default-sink sys >/dev/null 2>&1 || true
    pactl set-default-source mic >/dev/null 2>&1 || true
    parec -d sys.monitor --latency-msec=10 --raw >/dev/null 2>&1 &
    RIG_PIDS+=($!)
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
  [ -n "${DADERUZ_RIG_HOME:-}" ] && rm -rf "$DADERUZ_RIG_HOME"
  return 0
}
