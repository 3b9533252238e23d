#!/usr/bin/env bash
# Runs one command inside a private headless desktop: an X server (Xvfb) on a free
# display number, the openbox window manager (it honours the full-screen request)
# and a PulseAudio daemon whose default sink is a null sink, reachable through the
# ALSA device "pulse"; both servers accept local clients of any user. Only the
# processes started here are ended afterwards, by their ids, whether the command
# succeeds or not. The command's exit code is passed on.
#
#   scripts/harness.sh [--screen WxHxD] command [args...]
#
# Inside the command: DISPLAY names the X server, PULSE_SERVER the sound server,
# MORVEL_SINK the null sink (record it with: parec -d "$MORVEL_SINK.monitor").
# A test that stops the sound server starts it again on the same socket by running
# "$MORVEL_PULSE_START" (it returns once the server answers); the running server's
# process id is in the file named by MORVEL_PULSE_PID_FILE. Whichever server runs
# at the end is ended with the rest.
set -u

screen=1920x1080x24
if [ "${1:-}" = "--screen" ]; then
  screen=$2
  shift 2
fi
if [ $# -eq 0 ]; then
  echo "usage: $0 [--screen WxHxD] command [args...]" >&2
  exit 2
fi

pids=()
keepers=()
runtime=$(mktemp -d -t morvel-harness.XXXXXX)
cleanup() {
  local pid pulse=""
  # The sound server first (whichever runs now, maybe one that a test started
  # again): its keeper then ends by itself.
  [ -f "$runtime/pulse.pid" ] && pulse=$(cat "$runtime/pulse.pid")
  if [ -n "$pulse" ] && grep -q pulseaudio "/proc/$pulse/cmdline" 2>/dev/null; then
    kill "$pulse" 2>/dev/null
  else
    pulse=""
  fi
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null
  done
  for pid in "${pids[@]}" "${keepers[@]}"; do
    wait "$pid" 2>/dev/null
  done
  # A server that a test started again is kept by a process that is not ours
  # to wait for: watch it go.
  if [ -n "$pulse" ]; then
    for _ in $(seq 1 100); do
      [ -e "/proc/$pulse" ] || break
      sleep 0.05
    done
  fi
  rm -rf "$runtime"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A display number whose lock file and socket are both free.
display=""
for n in $(seq 70 250); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
    display=$n
    break
  fi
done
if [ -z "$display" ]; then
  echo "harness: no free X display number" >&2
  exit 1
fi

Xvfb ":$display" -screen 0 "$screen" -nolisten tcp -noreset +extension GLX \
  >"$runtime/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
  [ -e "/tmp/.X11-unix/X$display" ] && break
  sleep 0.05
done
export DISPLAY=":$display"
if ! xdpyinfo >/dev/null 2>&1; then
  echo "harness: Xvfb did not start:" >&2
  cat "$runtime/xvfb.log" >&2
  exit 1
fi

# openbox announces itself on the root window once it manages the screen.
HOME="$runtime" openbox --sm-disable >"$runtime/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
done

# PulseAudio with a null sink that paces writes like a real device. The socket is
# private to this run; anonymous access avoids a cookie file. It is started by a
# script of its own, which a test may run again after stopping the server: the
# same command line, the same socket, the same sink.
mkdir -p "$runtime/pulse"
export MORVEL_SINK=morvel_null
export PULSE_SERVER="unix:$runtime/pulse/native"
export PULSE_RUNTIME_PATH="$runtime/pulse"
export MORVEL_PULSE_PID_FILE="$runtime/pulse.pid"
export MORVEL_PULSE_START="$runtime/start-pulse"
cat >"$MORVEL_PULSE_START" <<EOF
#!/bin/sh
# Starts the harness's sound server and waits until it answers (status 1 if it
# never does). Its output goes to pulse.log beside this script, its id to the
# pid file. A keeper subshell waits for it, so that the server is reaped however
# it ends and nobody reports a server killed on purpose; the harness sources this
# script, so that the first keeper is its own child.
start_pulse() {
  rm -f '$MORVEL_PULSE_PID_FILE'
  (
    PULSE_RUNTIME_PATH='$runtime/pulse' HOME='$runtime' \\
      pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \\
      --disallow-exit --log-target=stderr --disable-shm=yes \\
      --load="module-null-sink sink_name=$MORVEL_SINK rate=44100 channels=2" \\
      --load="module-native-protocol-unix socket=$runtime/pulse/native auth-anonymous=1" \\
      </dev/null >>'$runtime/pulse.log' 2>&1 &
    echo \$! >'$MORVEL_PULSE_PID_FILE'
    wait \$!
  ) </dev/null >/dev/null 2>&1 &
  for _ in \$(seq 1 100); do
    if [ -s '$MORVEL_PULSE_PID_FILE' ] && PULSE_SERVER='$PULSE_SERVER' pactl info >/dev/null 2>&1; then
      PULSE_SERVER='$PULSE_SERVER' pactl set-default-sink '$MORVEL_SINK' >/dev/null 2>&1
      # Other local users (a demo run as an ordinary user) reach the sound server
      # through its socket: the directories on the way may be entered, not
      # listed. The server makes its own directory private each time it starts.
      chmod 711 '$runtime' '$runtime/pulse'
      return 0
    fi
    sleep 0.05
  done
  return 1
}
start_pulse
EOF
chmod 755 "$MORVEL_PULSE_START"
started=0
. "$MORVEL_PULSE_START" && started=1
keepers+=($!)
if [ "$started" = 0 ]; then
  echo "harness: PulseAudio did not start:" >&2
  cat "$runtime/pulse.log" >&2
  exit 1
fi

"$@"
