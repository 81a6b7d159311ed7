#!/usr/bin/env bash
# scripts/setup's package check, on dpkg status lists made here: a machine that has everything
# needs no apt, a name that another installed package provides counts as present, so does a held
# package, and the test session's tools are asked for only with --test.
set -u
setup=$(cd "$(dirname "$0")/../.." && pwd)/scripts/setup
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
    echo "  expected: $(printf '%s' "$2" | tr '\n' ' ')"
    echo "  actual:   $(printf '%s' "$3" | tr '\n' ' ')"
    failures=$((failures + 1))
  fi
}
missing() { # missing <status file> [--test]
  local file=$1
  shift
  TAMBLOR_SETUP_DPKG_STATUS=$file "$setup" --missing "$@"
}

: >"$work/empty"
all_run=$(missing "$work/empty")
all_test=$(missing "$work/empty" --test)
installed() { # every name of the list installed, one status line each
  while read -r p; do printf '%s\tinstall ok installed\t\n' "$p"; done
}

installed <<<"$all_test" >"$work/everything"
check "everything installed: nothing missing" "" "$(missing "$work/everything" --test)"

# The package that provides the SVG module's development files under another name.
grep -v '^qt6-svg-dev' "$work/everything" >"$work/provided"
printf 'qt6-svg-dev-other\tinstall ok installed\tqt6-svg-dev (= 6.4.2-2), libqt6svg6-dev (= 6.4.2-2)\n' >>"$work/provided"
check "a name another installed package provides counts as present" "" "$(missing "$work/provided" --test)"

# Removed packages whose configuration stays, and a package only listed under another architecture.
grep -v -e '^cmake' -e '^xvfb' "$work/everything" >"$work/removed"
printf 'cmake\tdeinstall ok config-files\t\nxvfb:amd64\tinstall ok installed\t\n' >>"$work/removed"
check "a removed package is missing; an architecture suffix still counts" "cmake" "$(missing "$work/removed" --test)"

# A package held at its version is installed all the same.
sed -e 's/^\(cmake\|ccache\)\tinstall ok installed/\1\thold ok installed/' "$work/everything" >"$work/held"
check "a held package counts as present" "" "$(missing "$work/held" --test)"

check "running needs none of the test session's tools" "" \
  "$(comm -12 <(sort <<<"$all_run") <(printf '%s\n' xvfb openbox trayer pocketsphinx espeak-ng libgtest-dev | sort))"
check "the tests ask for the session's tools too" "espeak-ng libgtest-dev openbox pocketsphinx trayer xvfb" \
  "$(comm -12 <(sort <<<"$all_test") <(printf '%s\n' xvfb openbox trayer pocketsphinx espeak-ng libgtest-dev | sort) | tr '\n' ' ' | sed 's/ $//')"
check "every package the program needs is asked for by the tests too" "" \
  "$(comm -23 <(sort <<<"$all_run") <(sort <<<"$all_test"))"

echo "$passed passed, $failures failed"
[ "$failures" = 0 ]
