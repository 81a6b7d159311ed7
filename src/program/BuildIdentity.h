#pragma once

namespace tamblor {

// This build's identity, "tamblor build <hex>": a digest of everything the program's executables
// are linked from, written at build time (cmake/MakeBuildIdentity.cmake) and compiled into each of
// them, so a part built alone or taken from another build carries another one.
extern const char buildIdentity[];

} // namespace tamblor
