#pragma once

#include <filesystem>

// Where the program's own files lie: one layout below one root folder, the same in the build
// folder and in an install (a prefix such as /usr/local, or a folder of the user's own such as
// ~/.local/opt/Tamblor, which the self-update replaces as a whole):
//   bin/tamblor        the start, the one program people run
//   libexec/tamblor/   its parts (tamblor-cli, tamblor-desktop) and the whisper tools
//   share/tamblor/     its sounds (and speech models shipped with it, in models/)
//   share/doc/tamblor/ the README and docs/
// Each running file finds the root from where it lies, so the folder can be moved as a whole.
namespace tamblor::ProgramLayout {

// Paths below the root. Plain constants: the start reads them before it loads any library.
inline constexpr const char* start = "bin/tamblor";
inline constexpr const char* partsFolder = "libexec/tamblor";
inline constexpr const char* dataFolder = "share/tamblor";
inline constexpr const char* docFolder = "share/doc/tamblor";
// The parts' names in the parts folder (program/ProgramParts.h says which runs what).
inline constexpr const char* commandLinePart = "tamblor-cli";
inline constexpr const char* desktopPart = "tamblor-desktop";

// The root of the program that `executable` belongs to: the folder two above a file in a
// libexec/tamblor folder, one above any other file (the start in bin/, a test program).
std::filesystem::path rootOf(const std::filesystem::path& executable);
// This process's root, read once from /proc/self/exe (empty when that can't be read).
const std::filesystem::path& root();

} // namespace tamblor::ProgramLayout
