#pragma once

namespace tamblor::SameBuild {

// The first step of each part: whether it was started by the program's start of its own build (the
// identity the start hands over is this part's). A part started on its own or by another build's
// start says so on the standard error and in the log, and the caller exits with 1. Either way the
// variable leaves the environment, so no child of the part inherits it.
bool admitted();

} // namespace tamblor::SameBuild
