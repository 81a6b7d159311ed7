#pragma once
// Where the tests find the project's files and what the build made: the source folder, the build
// folder and the folder of the built programs (tamblor, whisper-cli, the fixtures). Known at run
// time rather than compiled into every test, so another clone of the project reuses the compiler
// cache's objects. Safe to call from any thread and during static initialisation.

#include <string>

namespace tamblor {

const std::string& testSourceDir();
const std::string& testBinaryDir();
const std::string& testRuntimeDir();

} // namespace tamblor
