#!/usr/bin/env bash
# The interface thread's instructions in a second of a run, counted by callgrind, which holds
# under load where CPU time does not:
#   bench/interface_second.sh BINARY [x11]
# BINARY is wakeup_bench or run_floor from a built tree. Each is run twice, with runs of 10 s
# and 20 s (ZENRIK_BENCH_SECONDS 5 and 10), counting from the start of the run's sampling to
# the quit; the difference over 10 s leaves out what happens once (the first repaint after
# START, the glyphs drawn the first time) and is the cost of a second. With x11 the runs are on
# an Xvfb of their own. Needs valgrind; takes about a minute.
set -euo pipefail
bin=$(realpath "$1")
mode=${2:-}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
run() {
  local seconds=$1
  local cmd=(valgrind --tool=callgrind --separate-threads=yes
    --zero-before='bench::Sampler::start*' --dump-before='QCoreApplication::quit*'
    --callgrind-out-file="$out/$seconds.%p" "$bin")
  if [ "$mode" = x11 ]; then
    ZENRIK_BENCH_SECONDS=$seconds SDL_AUDIODRIVER=dummy xvfb-run -a \
      -s "-screen 0 1024x768x24 -nolisten tcp" env QT_QPA_PLATFORM=xcb "${cmd[@]}" x11
  else
    ZENRIK_BENCH_SECONDS=$seconds SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=offscreen "${cmd[@]}"
  fi >"$out/$seconds.log" 2>&1
}
run 5 &
run 10 &
wait
# The dump before the quit, of the main thread (thread 1).
total() { awk '/^totals:/ { print $2 }' "$out"/"$1".*.1-01; }
short=$(total 5)
long=$(total 10)
echo "$(basename "$bin")${mode:+ $mode}: interface thread $(((long - short) / 10)) instructions a second" \
  "($short over 10 s, $long over 20 s)"
