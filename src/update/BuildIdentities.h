#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace tamblor {

// The build identity that each of the program's executables carries ("tamblor build " and 64
// hexadecimal digits, program/BuildIdentity.h), read from their bytes: nothing of a download runs
// before it has been checked. The program refuses to start with parts of two builds, so a copy
// whose start and parts carry different identities is no program.
namespace BuildIdentities {

// The identities in a file, each once. Throws FileError when the file can't be read.
std::set<std::string> in(const std::filesystem::path& file);
// Checks that the program's start and both its parts are below `folder` as regular files and carry
// one build's identity. Throws UpdateError.
void checkOneBuild(const std::filesystem::path& folder);

} // namespace BuildIdentities
} // namespace tamblor
