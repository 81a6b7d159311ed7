/*
 * Each function copies a macro set by the build into its own static string on the first call,
 * which is why even a caller that runs before main gets a finished string.
 */
#include "TestPaths.h"

// The only file compiled with the folders of this clone.
namespace tamblor {

const std::string& testSourceDir()
{
    static const std::string dir = TAMBLOR_SOURCE_DIR;
    return dir;
}

const std::string& testBinaryDir()
{
    static const std::string dir = TAMBLOR_BINARY_DIR;
    return dir;
}

const std::string& testRuntimeDir()
{
    static const std::string dir = TAMBLOR_RUNTIME_DIR;
    return dir;
}

const std::string& testPartsDir()
{
    static const std::string dir = TAMBLOR_PARTS_DIR;
    return dir;
}

const std::string& testCMakeCommand()
{
    static const std::string command = TAMBLOR_CMAKE_COMMAND;
    return command;
}

} // namespace tamblor
