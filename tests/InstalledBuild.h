#pragma once

#include "CommandOutput.h"
#include "TestPaths.h"

#include <filesystem>
#include <string>

namespace tamblor::test {

// Installs the program from the build folder into `prefix` as users install it (cmake --install,
// with `options` such as "--strip"); what cmake printed, ending in "installed" when it succeeded.
inline std::string installBuild(const std::filesystem::path& prefix, const std::string& options = {})
{
    return commandOutput("'" + testCMakeCommand() + "' --install '" + testBinaryDir() + "' --prefix '" + prefix.string()
        + "' " + options + " 2>&1 && echo installed");
}

// The program configured with the folders a distribution gives (CMAKE_INSTALL_PREFIX /usr with
// LIBEXECDIR /usr/lib, DATADIR share/tamblor-data and DOCDIR share/doc/packages/tamblor), built
// with this build's settings in a folder of this build's own, and installed stripped into
// `stage()` as a package is made (DESTDIR). Configured and built once: later calls find it built.
// Its folder lies beside this build's, as deep below the sources, so the compiler cache holds all
// but the folders' own source. One call at a time (a lock).
struct OtherFoldersBuild {
    static std::filesystem::path tree() { return testBinaryDir() + "-other-folders"; }
    // The staged root: <stage>/usr/bin/tamblor …
    static std::filesystem::path stage() { return tree() / "stage"; }

    // What the configure, build and install printed, ending in "installed" when they succeeded.
    static std::string make()
    {
        const std::string cmake = "'" + testCMakeCommand() + "'";
        const std::string folder = "'" + tree().string() + "'";
        const std::string log = "'" + (tree() / "make.log").string() + "'";
        return commandOutput("cd '" + testSourceDir() + "' && mkdir -p " + folder + " && exec 9>" + folder
            + "/.lock && flock 9 && { " + cmake + " --preset ci -B " + folder
            + " -DTAMBLOR_BUILD_TESTS=OFF -DTAMBLOR_BUILD_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr"
              " -DCMAKE_INSTALL_LIBEXECDIR=/usr/lib -DCMAKE_INSTALL_DATADIR=share/tamblor-data"
              " -DCMAKE_INSTALL_DOCDIR=share/doc/packages/tamblor && "
            + cmake + " --build " + folder + " --target tamblor -j 4; } >" + log + " 2>&1 || { tail -n 40 " + log
            + "; false; } && rm -rf " + folder + "/stage && DESTDIR=" + folder + "/stage " + cmake + " --install "
            + folder + " --strip 2>&1 && echo installed");
    }
};

} // namespace tamblor::test
