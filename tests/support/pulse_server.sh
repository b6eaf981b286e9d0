#!/usr/bin/env bash
# A private PulseAudio server with a null sink, for the tests that listen to what a desktop would
# play: pulse_server.sh DIR starts it in the foreground (the caller ends it with SIGTERM) with its
# socket at DIR/native and one sink, zenrik_null, at 48000 Hz stereo. PulseAudio will not run as
# root, so as root it runs as an unprivileged user: $ZENRIK_TEST_USER, else nobody. Clients
# connect with PULSE_SERVER=unix:DIR/native and need no cookie. The sink suspends after
# ZENRIK_SUSPEND_S seconds of silence (default 2). With ZENRIK_STREAM_RESTORE=1 it also loads
# module-stream-restore, which keeps a stream's volume for the next stream of the same application
# (its database in DIR/home). The server ends with the process that started the script, however
# that ends. Exits 77 when no server can be started.
set -euo pipefail
dir=${1:?usage: pulse_server.sh DIR}
command -v pulseaudio >/dev/null || { echo "pulse_server: pulseaudio is not installed" >&2; exit 77; }
mkdir -p "$dir/home" "$dir/runtime"
chmod 755 "$dir"
chmod 700 "$dir/home" "$dir/runtime"
# The script becomes the server, which the kernel ends when the script's parent ends.
run=(setpriv --pdeathsig TERM --)
if [ "$(id -u)" -eq 0 ]; then
  user=${ZENRIK_TEST_USER:-nobody}
  id "$user" >/dev/null 2>&1 || { echo "pulse_server: no user $user to run the server as" >&2; exit 77; }
  chown "$user" "$dir" "$dir/home" "$dir/runtime"
  run=(setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups --pdeathsig TERM --)
fi
extra=()
if [ "${ZENRIK_STREAM_RESTORE:-0}" = 1 ]; then
  extra=(-L "module-stream-restore restore_device=false")
fi
exec "${run[@]}" env -i PATH=/usr/bin:/bin HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" \
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
  --realtime=no --high-priority=no --log-target=stderr --log-level=error \
  -L "module-null-sink sink_name=zenrik_null rate=48000 channels=2" \
  -L "module-native-protocol-unix auth-anonymous=1 socket=$dir/native" \
  -L "module-suspend-on-idle timeout=${ZENRIK_SUSPEND_S:-2}" "${extra[@]}"
