#pragma once

#include "cli/ModeWords.h"
#include "support/ProgramLayout.h"

#include <string_view>

// The program is three plain executables. `bin/tamblor`, the start, loads nothing but the C library:
// it looks at the first argument and replaces itself (exec) with the part that runs it, handing over
// its build's identity. The parts lie in the program's private folder (libexec/tamblor,
// support/ProgramLayout.h): `tamblor-cli` runs the command-line modes that show nothing and loads no
// widget library; `tamblor-desktop` runs the tray application and the modes that draw or show
// windows.
namespace tamblor::ProgramParts {

inline constexpr const char* commandLine = ProgramLayout::commandLinePart;
inline constexpr const char* desktop = ProgramLayout::desktopPart;

// The environment variable through which the start hands its build's identity to the part.
inline constexpr const char* buildVariable = "TAMBLOR_BUILD";

// The part that runs these arguments (index 1 the mode word, when there is one).
inline constexpr const char* partFor(int argc, const char* const* argv)
{
    if (argc < 2)
        return desktop;
    const std::string_view word = argv[1];
    if (word == ModeWords::downloadModels || (ModeWords::goesThroughCommonStart(word) && word != ModeWords::pillDemo))
        return commandLine;
    return desktop;
}

} // namespace tamblor::ProgramParts
