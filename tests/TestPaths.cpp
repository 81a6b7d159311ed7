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

} // namespace tamblor
