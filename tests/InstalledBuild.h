#pragma once

#include "CommandOutput.h"
#include "TestPaths.h"

#include <filesystem>
#include <string>

namespace tamblor::test {

// Installs the program from the build folder into `prefix` as users install it (cmake --install);
// what cmake printed, ending in "installed" when it succeeded.
inline std::string installBuild(const std::filesystem::path& prefix)
{
    return commandOutput("'" + testCMakeCommand() + "' --install '" + testBinaryDir() + "' --prefix '" + prefix.string()
        + "' 2>&1 && echo installed");
}

} // namespace tamblor::test
