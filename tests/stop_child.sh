# Sourced by the shell checks: stop PID asks a child to end and kills it when it has not within
# 3 s (the sound library may hold SIGTERM in the program, and now and then Xvfb sleeps on through
# it). An empty PID is nothing to stop.
stop() {
  [ -n "$1" ] || return 0
  kill "$1" 2>/dev/null || true
  for _ in $(seq 30); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
