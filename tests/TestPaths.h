#pragma once
// Where the tests find the project's files and what the build made: the source folder, the build
// folder, the folder of the built programs (bin: tamblor, the tests, the fixtures) and the
// program's private folder (libexec/tamblor: its parts and the whisper tools). Known at run
// time rather than compiled into every test, so another clone of the project reuses the compiler
// cache's objects. Safe to call from any thread and during static initialisation.

#include <string>

namespace tamblor {

const std::string& testSourceDir();
const std::string& testBinaryDir();
const std::string& testRuntimeDir();
const std::string& testPartsDir();
// The cmake that configured the build (to install it, as users do).
const std::string& testCMakeCommand();

} // namespace tamblor
