#pragma once

#include "cli/ModeWords.h"
#include "program/QtOptions.h"
#include "support/ProgramLayout.h"

#include <string_view>

// The program is three plain executables. `bin/tamblor`, the start, loads nothing but the C library:
// it looks at the first argument and replaces itself (exec) with the part that runs it, handing over
// its build's identity. The parts lie in the program's private folder (libexec/tamblor by default,
// support/ProgramLayout.h): `tamblor-cli` runs the command-line modes that show nothing and loads no
// widget library; `tamblor-desktop` runs the tray application and the modes that draw or show
// windows. The start answers --help (-h), --version and a word it doesn't know itself.
namespace tamblor::ProgramParts {

inline constexpr const char* commandLine = ProgramLayout::commandLinePart;
inline constexpr const char* desktop = ProgramLayout::desktopPart;

// The environment variable through which the start hands its build's identity to the part.
inline constexpr const char* buildVariable = "TAMBLOR_BUILD";

inline constexpr std::string_view helpWord = "--help";
inline constexpr std::string_view shortHelpWord = "-h";
inline constexpr std::string_view versionWord = "--version";

// What the start does with the arguments.
enum class Choice {
    desktopPart, // the tray application (no word, or only Qt's own options), or a mode that shows windows
    commandLinePart, // a mode that shows nothing
    help, // the usage, on the standard output
    version, // "Tamblor <version>"
    unknownWord, // the usage on the standard error, status 2: nothing starts
};

// Index 1 is the mode word, when there is one.
inline constexpr Choice choose(int argc, const char* const* argv)
{
    if (argc < 2)
        return Choice::desktopPart;
    const std::string_view word = argv[1];
    if (word == ModeWords::downloadModels || (ModeWords::goesThroughCommonStart(word) && word != ModeWords::pillDemo))
        return Choice::commandLinePart;
    if (word == ModeWords::pillDemo || word == ModeWords::renderPanel || word == ModeWords::probePopover)
        return Choice::desktopPart;
    if (word == helpWord || word == shortHelpWord)
        return Choice::help;
    if (word == versionWord)
        return Choice::version;
    return QtOptions::firstOther(argc, argv) == argc ? Choice::desktopPart : Choice::unknownWord;
}

} // namespace tamblor::ProgramParts
