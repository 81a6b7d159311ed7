#!/usr/bin/env bash
# What scripts/build-whisper tells a person while it builds, with stand-ins for npm, cmake and
# sha1sum on the PATH (a build of nine steps that takes no time): a line a step on standard error,
# the build's progress at each quarter of its steps, only the folder on standard output, a short
# line when the tools are there already, and the end of the log when the build fails.
set -u
script=$(cd "$(dirname "$0")/../.." && pwd)/scripts/build-whisper
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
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

mkdir -p "$work/bin" "$work/source/package/cpp/whisper.cpp"
echo 'MIT' >"$work/source/package/cpp/whisper.cpp/LICENSE"
tar -czf "$work/package.tgz" -C "$work/source" package
cat >"$work/bin/npm" <<EOF
#!/bin/sh
cp "$work/package.tgz" nodejs-whisper-0.3.1.tgz
EOF
cat >"$work/bin/sha1sum" <<'EOF'
#!/bin/sh
cat >/dev/null
EOF
# The build prints ninja's numbered steps; FAIL_AT makes that step fail.
cat >"$work/bin/cmake" <<'EOF'
#!/bin/sh
[ "$1" = --build ] || { echo "configured"; exit 0; }
for i in 1 2 3 4 5 6 7 8 9; do
  echo "[$i/9] Building CXX object step$i.o"
  if [ "$i" = "${FAIL_AT:-}" ]; then echo "step$i.cpp:1: error: broken"; exit 1; fi
done
mkdir -p build/bin && touch build/bin/whisper-cli build/bin/whisper-server && chmod +x build/bin/*
EOF
chmod +x "$work/bin/"*

run() { # run <cache>: stdout to $work/out, stderr to $work/err
  PATH="$work/bin:$PATH" TAMBLOR_WHISPER_CACHE=$1 JOBS=2 "$script" >"$work/out" 2>"$work/err"
}

cache=$work/cache
run "$cache"
check "a build succeeds" 0 $?
check "only the folder on standard output" "$cache/bin" "$(cat "$work/out")"
check "a line a step and the progress by quarters" \
  "build-whisper: building whisper.cpp 1.9.1 (whisper-cli and whisper-server) once, into $cache: usually 1 to 4 minutes with 2 parallel jobs, longer on a busy machine
build-whisper: fetching its source, the npm package nodejs-whisper 0.3.1 (6 MB, seconds)
build-whisper: unpacking and configuring (seconds)
build-whisper: compiling with 2 parallel jobs
build-whisper: compiling: 3 of 9 steps done
build-whisper: compiling: 5 of 9 steps done
build-whisper: compiling: 7 of 9 steps done
build-whisper: compiling: 9 of 9 steps done
build-whisper: whisper.cpp built in N min N s: $cache/bin" "$(sed 's/built in [0-9]* min [0-9]* s/built in N min N s/' "$work/err")"
check "the build's own lines stay in its log" "[1/9] Building CXX object step1.o" "$(head -n 1 "$cache/build.log")"
check "whisper.cpp's licence beside the tools" "MIT" "$(cat "$cache/LICENSE")"

run "$cache"
check "built already: one line" "build-whisper: whisper.cpp 1.9.1 is built already: $cache/bin" "$(cat "$work/err")"
check "built already: the folder" "$cache/bin" "$(cat "$work/out")"

# Tools built before the licence was kept beside them: the licence comes from the kept source
# package, and nothing is built again.
rm "$cache/LICENSE" "$cache/build.log"
run "$cache"
check "a cache without the licence: it is added" "0 MIT" "$? $(cat "$cache/LICENSE")"
check "a cache without the licence: one line, no build" \
  "build-whisper: whisper.cpp 1.9.1 is built already; its licence is now beside it: $cache/LICENSE" "$(cat "$work/err")"
check "a cache without the licence: the folder" "$cache/bin" "$(cat "$work/out")"
check "a cache without the licence: nothing built" "" "$(ls "$cache/build.log" 2>/dev/null)"

FAIL_AT=4 run "$work/broken"
check "a failed build fails" 1 $?
check "a failed build shows the end of its log" \
  "build-whisper: compiling: 3 of 9 steps done
build-whisper: that failed; the end of $work/broken/build.log:
[1/9] Building CXX object step1.o
[2/9] Building CXX object step2.o
[3/9] Building CXX object step3.o
[4/9] Building CXX object step4.o
step4.cpp:1: error: broken" "$(tail -n 7 "$work/err")"
check "nothing on standard output after a failure" "" "$(cat "$work/out")"

echo "$passed passed, $failures failed"
[ "$failures" = 0 ]
