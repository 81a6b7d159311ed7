#!/usr/bin/env bash
# How the build takes GNUInstallDirs' folders for the program's layout (tamblor_program_folder in
# cmake/TamblorHelpers.cmake): a relative folder in normal form, an absolute one below the prefix
# made relative to it, one outside the prefix or above it refused with the reason.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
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
cat >"$work/folder.cmake" <<'SCRIPT'
include(${HELPERS})
tamblor_program_folder(folder LIBEXECDIR)
message(NOTICE "folder: ${folder}")
SCRIPT
# What the build makes of LIBEXECDIR under the prefix: "folder: <relative>", or the refusal's
# reason (which cmake breaks into lines) on one line.
folder() { # folder <prefix> <LIBEXECDIR>
  cmake "-DHELPERS=$root/cmake/TamblorHelpers.cmake" "-DCMAKE_INSTALL_PREFIX=$1" "-DCMAKE_INSTALL_LIBEXECDIR=$2" \
    -P "$work/folder.cmake" 2>&1 | sed -n '/^folder: /p; /^  /p' | grep -v 'folder.cmake:' | sed 's/^ *//' | tr '\n' ' ' | sed 's/ *$//'
}

check "a relative folder" "folder: libexec" "$(folder /usr libexec)"
check "a deeper one" "folder: lib/x86_64-linux-gnu" "$(folder /usr lib/x86_64-linux-gnu/)"
check "in normal form" "folder: lib/tamblor-x" "$(folder /usr ./lib//tamblor-x)"
check "absolute below the prefix" "folder: lib" "$(folder /usr /usr/lib)"
check "absolute below a deeper prefix" "folder: libexec" "$(folder /usr/local /usr/local/libexec/)"
check "absolute outside the prefix" \
  "CMAKE_INSTALL_LIBEXECDIR (/opt/lib) lies outside CMAKE_INSTALL_PREFIX (/usr): Tamblor finds its files relative to where it lies, so each of its folders must lie below the prefix" \
  "$(folder /usr /opt/lib)"
check "above the prefix" "CMAKE_INSTALL_LIBEXECDIR (../lib) is no folder below the install prefix" "$(folder /usr ../lib)"
check "the prefix itself" "CMAKE_INSTALL_LIBEXECDIR (/usr) is no folder below the install prefix" "$(folder /usr /usr)"

echo "$passed passed, $failures failed"
[ "$failures" = 0 ]
