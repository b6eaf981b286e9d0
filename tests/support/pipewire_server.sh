#!/usr/bin/env bash
# A private PipeWire server with a null sink, for the tests that listen to what a desktop would
# play: pipewire_server.sh DIR starts it in the foreground (the caller ends it with SIGTERM) with
# its socket at DIR/runtime/pipewire-0 and one sink, zenrik_null, at 48000 Hz stereo: PipeWire's
# own null sink, which drives the graph on a timer of its own (PipeWire's dummy and freewheel
# drivers take over what is not linked to it). No ALSA, no sound card, no D-Bus. WirePlumber manages the session:
# it links each stream to the sink and suspends the sink after ZENRIK_SUSPEND_S seconds of idle
# (default 2). Its configuration is written into DIR; nothing outside DIR is read or changed but
# the installed defaults. As root it runs as an unprivileged user: $ZENRIK_TEST_USER, else
# nobody. Clients connect with PIPEWIRE_RUNTIME_DIR=DIR/runtime (the socket's default name,
# pipewire-0). DIR/pipewire.pid holds the server's process id, for a test that kills it as in a
# crash; the script then ends the session manager and exits. DIR/ready appears once the sink is
# the default of the session. With ZENRIK_PIPEWIRE_PULSE=1 it also runs pipewire-pulse, the
# server's PulseAudio service, with its socket at DIR/runtime/pulse/native (clients connect with
# PULSE_SERVER=unix:DIR/runtime/pulse/native) and its process id in DIR/pipewire-pulse.pid;
# DIR/ready then waits for that socket too. The script, and with it the server, ends with the
# process that started it, however that ends. Exits 77 when no server can be started.
set -euo pipefail
dir=${1:?usage: pipewire_server.sh DIR}
# Once more under a parent-death signal: the kernel sends this script SIGTERM when its parent
# ends (killed or crashed included), and the script's trap ends the server.
if [ -z "${ZENRIK_SERVER_BOUND:-}" ]; then
  ZENRIK_SERVER_BOUND=1 exec setpriv --pdeathsig TERM -- "$BASH" "$0" "$@"
fi
for tool in pipewire wireplumber pw-metadata; do
  command -v "$tool" >/dev/null || {
    echo "pipewire_server: $tool is not installed" >&2
    exit 77
  }
done
with_pulse=${ZENRIK_PIPEWIRE_PULSE:-0}
if [ "$with_pulse" = 1 ]; then
  command -v pipewire-pulse >/dev/null || {
    echo "pipewire_server: pipewire-pulse is not installed" >&2
    exit 77
  }
fi
suspend=${ZENRIK_SUSPEND_S:-2}
case $suspend in
  '' | *[!0-9]*)
    echo "pipewire_server: ZENRIK_SUSPEND_S must be a whole number of seconds" >&2
    exit 2
    ;;
esac
# What a server killed before may have left: the socket would pass for the new one's.
rm -f "$dir/ready" "$dir/session-ready" "$dir/pulse-ready" "$dir/pipewire.pid" \
  "$dir/pipewire-pulse.pid" "$dir/runtime/pipewire-0" \
  "$dir/runtime/pipewire-0.lock" "$dir/runtime/pulse/native" "$dir/runtime/pulse/pid"
mkdir -p "$dir/home" "$dir/runtime" "$dir/state" "$dir/config/pipewire" \
  "$dir/config/wireplumber/main.lua.d"
chmod 755 "$dir"
chmod 700 "$dir/home" "$dir/runtime" "$dir/state"

# The plugins that the server, its PulseAudio service and the session manager each load: the
# format converter and the support plugins (logging, the loop, the system).
spa_libs='context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}'

# The server: the native protocol and what a session manager and clients need; one null sink
# that is its own clock. There is no module-rt (it asks rtkit on the system bus).
cat >"$dir/config/pipewire/pipewire.conf" <<EOF
context.properties = {
    core.daemon = true
    core.name = pipewire-0
    support.dbus = false
    default.clock.rate = 48000
    default.clock.allowed-rates = [ 48000 ]
    log.level = 2
}
$spa_libs
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-access }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-session-manager }
]
context.objects = [
    { factory = spa-node-factory
        args = {
            factory.name = support.node.driver
            node.name = Dummy-Driver
            node.group = pipewire.dummy
            priority.driver = 20000
        }
    }
    { factory = spa-node-factory
        args = {
            factory.name = support.node.driver
            node.name = Freewheel-Driver
            priority.driver = 19000
            node.group = pipewire.freewheel
            node.freewheel = true
        }
    }
    { factory = adapter
        args = {
            factory.name = support.null-audio-sink
            node.name = zenrik_null
            node.description = zenrik_null
            media.class = Audio/Sink
            audio.rate = 48000
            audio.channels = 2
            audio.position = [ FL FR ]
            monitor.channel-volumes = true
            object.linger = true
            priority.session = 1009
            priority.driver = 1009
            session.suspend-timeout-seconds = $suspend
        }
    }
]
EOF

# The PulseAudio service: its protocol on the default socket of the runtime folder, nothing that
# needs D-Bus or rtkit.
cat >"$dir/config/pipewire/pipewire-pulse.conf" <<EOF
context.properties = {
    log.level = 2
    support.dbus = false
}
$spa_libs
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-protocol-pulse
        args = {
            server.address = [ "unix:native" ]
        }
    }
]
EOF

# The session manager without what needs D-Bus or hardware: no rtkit, no Bluetooth, no ALSA,
# camera or portal.
cat >"$dir/config/wireplumber/wireplumber.conf" <<EOF
context.properties = {
    log.level = 2
    support.dbus = false
    wireplumber.script-engine = lua-scripting
}
$spa_libs
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-session-manager }
]
wireplumber.components = [
    { name = libwireplumber-module-lua-scripting, type = module }
    { name = main.lua, type = config/lua }
    { name = policy.lua, type = config/lua }
]
EOF
cat >"$dir/config/wireplumber/main.lua.d/51-zenrik.lua" <<EOF
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
default_access.properties["enable-flatpak-portal"] = false
EOF

# The server and the session manager end with this script, also when it is killed.
run=(setpriv --pdeathsig TERM --)
if [ "$(id -u)" -eq 0 ]; then
  user=${ZENRIK_TEST_USER:-nobody}
  id "$user" >/dev/null 2>&1 || {
    echo "pipewire_server: no user $user to run the server as" >&2
    exit 77
  }
  chown -R "$user" "$dir"
  run=(setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups --pdeathsig TERM --)
fi
env=(env -i PATH=/usr/bin:/bin HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime"
  XDG_CONFIG_HOME="$dir/config" XDG_STATE_HOME="$dir/state"
  PIPEWIRE_CONFIG_DIR="$dir/config/pipewire" PIPEWIRE_RUNTIME_DIR="$dir/runtime"
  DISABLE_RTKIT=1 WIREPLUMBER_DEBUG=2)

pids=()
finish() {
  trap - TERM INT EXIT
  [ ${#pids[@]} -eq 0 ] || kill -TERM "${pids[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap 'finish; exit 0' TERM INT HUP
trap finish EXIT

"${run[@]}" "${env[@]}" pipewire &
pids+=($!)
echo "${pids[0]}" >"$dir/pipewire.pid"
for _ in $(seq 50); do
  [ -S "$dir/runtime/pipewire-0" ] && break
  kill -0 "${pids[0]}" 2>/dev/null || break
  sleep 0.1
done
if [ ! -S "$dir/runtime/pipewire-0" ]; then
  echo "pipewire_server: pipewire did not start" >&2
  exit 77
fi
"${run[@]}" "${env[@]}" wireplumber &
pids+=($!)
for _ in $(seq 80); do
  if PIPEWIRE_RUNTIME_DIR="$dir/runtime" timeout 2 pw-metadata -n default 0 default.audio.sink \
    2>/dev/null | grep -q zenrik_null; then
    touch "$dir/session-ready"
    break
  fi
  if ! kill -0 "${pids[0]}" 2>/dev/null || ! kill -0 "${pids[1]}" 2>/dev/null; then
    break
  fi
  sleep 0.1
done
if [ ! -e "$dir/session-ready" ]; then
  echo "pipewire_server: the session manager did not take the sink" >&2
  exit 77
fi
if [ "$with_pulse" = 1 ]; then
  "${run[@]}" "${env[@]}" pipewire-pulse &
  pids+=($!)
  echo "${pids[2]}" >"$dir/pipewire-pulse.pid"
  # Ready once it answers with the sink (a stream made before may find no sink).
  for _ in $(seq 50); do
    if [ -S "$dir/runtime/pulse/native" ] &&
      { ! command -v pactl >/dev/null ||
        PULSE_SERVER="unix:$dir/runtime/pulse/native" timeout 2 pactl list sinks short \
          2>/dev/null | grep -q zenrik_null; }; then
      touch "$dir/pulse-ready"
      break
    fi
    kill -0 "${pids[2]}" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -e "$dir/pulse-ready" ]; then
    echo "pipewire_server: pipewire-pulse did not start" >&2
    exit 77
  fi
fi
touch "$dir/ready"
# Until one of them ends (a test may kill the server) or the caller ends the script.
wait -n "${pids[@]}" || true
