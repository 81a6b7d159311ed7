#!/usr/bin/env bash
# How long the README's two commands take from a fresh clone, step by step.
#   bench/build_times.sh run|test cold|warm [cpu list]
# cold: an empty compiler cache and empty whisper.cpp and icon caches (setup builds and fetches
#       them again); warm: the caches this user already has. Either way the clone is new and lies
#       in another folder, as CI's does. With a cpu list (taskset's form: "0,1" or "0-7"), every
#       step runs on those processors only.
# Prints one line per step ("step seconds") and the total; the clone is removed afterwards.
# `run` stops the program once it says it is running (inside the headless desktop session).
set -euo pipefail

what=${1:?run or test}
cache=${2:?cold or warm}
cores=${3:-}
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/tamblor-build-times.XXXXXX)
trap 'rm -rf "$work"' EXIT

git clone -q --no-hardlinks "$source" "$work/clone"
cd "$work/clone"
if [ "$cache" = cold ]; then
  export CCACHE_DIR=$work/ccache TAMBLOR_WHISPER_CACHE=$work/whisper TAMBLOR_ICON_CACHE=$work/icons
fi
pin=()
[ -n "$cores" ] && pin=(taskset -c "$cores")

total=0
step() { # step <name> <command...>
  local name=$1 start end
  shift
  start=$(date +%s.%N)
  "${pin[@]}" "$@" >"$work/$name.log" 2>&1 || { echo "$name failed:"; tail -n 30 "$work/$name.log"; exit 1; }
  end=$(date +%s.%N)
  local seconds
  seconds=$(echo "$end - $start" | bc)
  total=$(echo "$total + $seconds" | bc)
  printf '%-10s %7.1f\n' "$name" "$seconds"
}

if [ "$what" = run ]; then
  step setup scripts/setup
  step configure cmake --preset dev
  step build cmake --build --preset dev --target tamblor
  # Start to the line that says it is running.
  step start tests/desktop/session bash -c '
    build/dev/bin/tamblor > "$TAMBLOR_SESSION_ROOT/out" 2>&1 & pid=$!
    for _ in $(seq 600); do grep -q "Tamblor is running" "$TAMBLOR_SESSION_ROOT/out" && break; sleep 0.05; done
    kill $pid; wait $pid; grep "Tamblor is running" "$TAMBLOR_SESSION_ROOT/out"'
else
  step setup scripts/setup --test
  step configure cmake --preset ci
  step build cmake --build --preset ci
  step checks bash -c 'python3 scripts/lint-co-await src tests && scripts/check-format'
  step tests tests/desktop/session ctest --preset ci
fi
printf '%-10s %7.1f\n' total "$total"
if [ "$cache" = cold ]; then
  CCACHE_DIR=$work/ccache ccache -s | grep -E 'Hits|Misses' | head -3
fi
