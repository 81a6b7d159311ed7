#!/usr/bin/env bash
# Two set-ups that share one cache: scripts/build-whisper and scripts/fetch-icons started at once
# on an empty cache both succeed (the second waits for the first and finds its work done), and a
# build killed half way leaves no tools and nothing half made in the cache. The compile and the
# download are stand-ins that wait until the test lets them go on.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
failures=0
passed=0
check() { # check <name> <expected> <actual>
  if [ "$2" == "$3" ]; then
    echo "ok: $1"
    passed=$((passed + 1))
  else
    echo "FAILED: $1"
    printf '  expected:\n%s\n  actual:\n%s\n' "$2" "$3"
    failures=$((failures + 1))
  fi
}
# Waits (at most 60 s) until the file exists, or until it holds the text.
await() { # await <file> [text]
  for _ in $(seq 1200); do
    if [ -e "$1" ] && { [ $# -lt 2 ] || grep -qF "$2" "$1"; }; then return 0; fi
    sleep 0.05
  done
  echo "timed out waiting for $1 ${2:-}" >&2
  return 1
}
# The names in a folder on one line.
names() { ls "$@" 2>/dev/null | tr '\n' ' ' | sed 's/ $//'; }

mkdir -p "$work/bin" "$work/source/package/cpp/whisper.cpp" "$work/source/package/icons"
echo 'MIT' >"$work/source/package/cpp/whisper.cpp/LICENSE"
tar -czf "$work/pkg-whisper.tgz" -C "$work/source" package/cpp
echo '<svg/>' >"$work/source/package/icons/mic.svg"
echo 'ISC' >"$work/source/package/LICENSE"
tar -czf "$work/pkg-icons.tgz" -C "$work/source" package/icons package/LICENSE
# A stand-in step says it started, then waits for the gate when one is set.
gate='if [ -n "${GATE:-}" ]; then touch "$GATE.started"; while [ ! -e "$GATE" ]; do sleep 0.02; done; fi'
printf '%s\n' '#!/bin/sh' 'case "$2" in' \
  "  nodejs-whisper*) cp '$work/pkg-whisper.tgz' nodejs-whisper-0.3.1.tgz ;;" \
  "  lucide-static*) $gate; cp '$work/pkg-icons.tgz' lucide-static-1.87.0.tgz ;;" \
  'esac' >"$work/bin/npm"
printf '%s\n' '#!/bin/sh' 'cat >/dev/null' >"$work/bin/sha1sum"
printf '%s\n' '#!/bin/sh' \
  '[ "$1" = --build ] || { echo "configured"; exit 0; }' \
  'echo "[1/2] Building CXX object whisper.o"' \
  "$gate" \
  'echo "[2/2] Linking whisper-cli"' \
  'mkdir -p build/bin && touch build/bin/whisper-cli build/bin/whisper-server && chmod +x build/bin/*' \
  >"$work/bin/cmake"
chmod +x "$work/bin/"*
export PATH="$work/bin:$PATH" JOBS=2

# build-whisper: the first run holds its compile until the second one waits on the cache.
cache=$work/whisper
GATE=$work/gate1 TAMBLOR_WHISPER_CACHE=$cache "$root/scripts/build-whisper" >"$work/out1" 2>"$work/err1" &
first=$!
await "$work/gate1.started"
TAMBLOR_WHISPER_CACHE=$cache "$root/scripts/build-whisper" >"$work/out2" 2>"$work/err2" &
second=$!
await "$work/err2" "waiting for it"
touch "$work/gate1"
wait $first
check "whisper: the first run succeeds" 0 $?
wait $second
check "whisper: the second run succeeds" 0 $?
check "whisper: both print the folder" "$cache/bin
$cache/bin" "$(cat "$work/out1" "$work/out2")"
check "whisper: the second waited and found the tools built" \
  "build-whisper: another set-up is building whisper.cpp into $cache: waiting for it
build-whisper: whisper.cpp 1.9.1 was built meanwhile: $cache/bin" "$(cat "$work/err2")"
check "whisper: the tools, their licence, the source package and the logs in the cache" \
  "LICENSE bin build-configure.log build.log nodejs-whisper-0.3.1.tgz" "$(names "$cache")"
check "whisper: the licence is whisper.cpp's" "MIT" "$(cat "$cache/LICENSE")"
check "whisper: nothing beside the cache but its lock" "whisper whisper.lock" "$(names "$work" | tr ' ' '\n' |
  grep '^whisper' | tr '\n' ' ' | sed 's/ $//')"
TAMBLOR_WHISPER_CACHE=$cache "$root/scripts/build-whisper" --quiet >"$work/out3" 2>"$work/err3"
check "whisper: --quiet says nothing when the tools are built" "" "$(cat "$work/err3")"

# A build killed in the middle: no tools and nothing half made in the cache; the next run builds.
cache=$work/killed
GATE=$work/gate2 TAMBLOR_WHISPER_CACHE=$cache setsid "$root/scripts/build-whisper" >/dev/null 2>&1 &
killed=$!
await "$work/gate2.started"
kill -KILL -- -$killed
wait $killed 2>/dev/null
check "killed: nothing but the source package in the cache" "nodejs-whisper-0.3.1.tgz" "$(names "$cache")"
TAMBLOR_WHISPER_CACHE=$cache "$root/scripts/build-whisper" >"$work/out4" 2>/dev/null
check "killed: the next run builds" "0 $cache/bin" "$? $(cat "$work/out4")"
check "killed: what the killed build left beside the cache is gone" "killed killed.lock" "$(names "$work" |
  tr ' ' '\n' | grep '^killed' | tr '\n' ' ' | sed 's/ $//')"

# fetch-icons: the same for the icon set.
cache=$work/icons
GATE=$work/gate3 TAMBLOR_ICON_CACHE=$cache "$root/scripts/fetch-icons" >"$work/out5" 2>"$work/err5" &
first=$!
await "$work/gate3.started"
TAMBLOR_ICON_CACHE=$cache "$root/scripts/fetch-icons" >"$work/out6" 2>"$work/err6" &
second=$!
await "$work/err6" "waiting for it"
touch "$work/gate3"
wait $first
check "icons: the first run succeeds" 0 $?
wait $second
check "icons: the second run succeeds" 0 $?
check "icons: both print the folder" "$cache/icons
$cache/icons" "$(cat "$work/out5" "$work/out6")"
check "icons: the set is whole" "<svg/> ISC" "$(cat "$cache/icons/mic.svg" "$cache/LICENSE" | tr '\n' ' ' | sed 's/ $//')"
check "icons: nothing half made in the cache" "LICENSE icons" "$(names "$cache")"

echo "$passed passed, $failures failed"
[ "$failures" = 0 ]
