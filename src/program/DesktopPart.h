#pragma once

#include <filesystem>

namespace tamblor {

// The tray application and the modes that show windows live in a part of the program that the
// executable loads only when it runs one of them (a shared module beside it), so that the modes
// that show nothing start without the widget, network and other desktop libraries.
namespace DesktopPart {

// The entry point the desktop part offers, by this name: the program's arguments and the mode
// word ("--render-panel", "--probe-popover", "--pill-demo"), or null for the tray application.
// It gives the process's exit status.
using Entry = int(int argc, char** argv, const char* mode);
inline constexpr const char* entryName = "tamblor_desktop_main";

// Where the desktop part is: beside the running program.
std::filesystem::path file();

// Loads the desktop part and runs `mode` in it. When it is missing or can't be loaded, says so on
// the standard error and in the log and gives 1.
int run(int argc, char** argv, const char* mode);

} // namespace DesktopPart
} // namespace tamblor
