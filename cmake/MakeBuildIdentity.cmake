# cmake -DINPUTS=<file listing the inputs, one a line> -DOUTPUT=<source to write> -P MakeBuildIdentity.cmake
# Writes the build's identity (program/BuildIdentity.h): the SHA-256 of the names and contents of
# every file the program's executables are linked from. The same inputs give the same identity; the
# source is rewritten only when it changes.
file(STRINGS "${INPUTS}" inputs)
set(digests "")
foreach(input IN LISTS inputs)
  file(SHA256 "${input}" digest)
  string(APPEND digests "${digest} ${input}\n")
endforeach()
string(SHA256 identity "${digests}")
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT [[
// Written by cmake/MakeBuildIdentity.cmake.
#include "program/BuildIdentity.h"

namespace tamblor {

const char buildIdentity[] = "tamblor build @identity@";

} // namespace tamblor
]] @ONLY)
