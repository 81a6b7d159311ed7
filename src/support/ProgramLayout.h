#pragma once

#include <filesystem>
#include <string_view>

// Where the program's own files lie: one layout below one root folder, the same in the build
// folder and in an install (a prefix such as /usr or /usr/local, or a folder of the user's own such
// as ~/.local/opt/Tamblor, which the self-update replaces as a whole). The folders are the ones the
// build was configured with (GNUInstallDirs), relative to the root; by default:
//   bin/tamblor        the start, the one program people run          (CMAKE_INSTALL_BINDIR)
//   libexec/tamblor/   its parts (tamblor-cli, tamblor-desktop) and    (CMAKE_INSTALL_LIBEXECDIR)
//                      the whisper tools
//   share/tamblor/     its sounds (and speech models shipped with it,  (CMAKE_INSTALL_DATADIR)
//                      in models/)
//   share/doc/tamblor/ the README, docs/ and the licences              (CMAKE_INSTALL_DOCDIR)
// Each running file finds the root from where it lies, so the folder can be moved as a whole.
namespace tamblor::ProgramLayout {

// The folders below the root. Plain constants, compiled with the configured folders
// (ProgramFolders.cpp): the start reads them before it loads any library.
extern const char startFolder[]; // "bin"
extern const char partsFolder[]; // "libexec/tamblor"
extern const char dataFolder[]; // "share/tamblor"
extern const char docFolder[]; // "share/doc/tamblor"
// The names of the start in its folder and of the parts in the parts folder
// (program/ProgramParts.h says which runs what).
inline constexpr const char* startName = "tamblor";
inline constexpr const char* commandLinePart = "tamblor-cli";
inline constexpr const char* desktopPart = "tamblor-desktop";

// The start below the root: "bin/tamblor".
std::filesystem::path start();
// The root of the program that `executable` belongs to: the folder above the parts folder for a
// file in it, the folder above the start's folder for a file in that (a test program too), else
// the folder above the file's own.
std::filesystem::path rootOf(const std::filesystem::path& executable);
// The same for a layout of other folders.
std::filesystem::path
rootOf(const std::filesystem::path& executable, std::string_view startFolder, std::string_view partsFolder);
// This process's root, read once from /proc/self/exe (empty when that can't be read).
const std::filesystem::path& root();

} // namespace tamblor::ProgramLayout
