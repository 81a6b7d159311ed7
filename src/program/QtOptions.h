#pragma once

#include <array>
#include <string_view>

// The command-line options that Qt itself reads for the tray application (QGuiApplication's and
// QApplication's documented ones, and those of its X11 platform), so that the start can tell them
// from a word it doesn't know. Plain constants: the start reads them before it loads any library.
namespace tamblor::QtOptions {

// Options followed by a value ("-style Fusion"); -style and -stylesheet also take it joined
// ("-style=Fusion").
inline constexpr std::array<std::string_view, 16> withValue
    = {"-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry", "-geometry", "-qwindowicon",
        "-icon", "-qwindowtitle", "-title", "-session", "-display", "-name", "-visual", "-style", "-stylesheet"};
inline constexpr std::array<std::string_view, 4> alone = {"-reverse", "-widgetcount", "-nograb", "-dograb"};
inline constexpr std::array<std::string_view, 3> joined = {"-style=", "-stylesheet=", "-qmljsdebugger="};

// How many arguments from argv[index] on make one Qt option (Qt reads "--name" as "-name"); 0
// when argv[index] isn't one, or when its value is missing.
inline constexpr int length(int argc, const char* const* argv, int index)
{
    std::string_view argument = argv[index];
    if (argument.starts_with("--"))
        argument.remove_prefix(1);
    for (const std::string_view option : alone)
        if (argument == option)
            return 1;
    for (const std::string_view option : joined)
        if (argument.starts_with(option) && argument.size() > option.size())
            return 1;
    for (const std::string_view option : withValue)
        if (argument == option)
            return index + 1 < argc ? 2 : 0;
    return 0;
}

// The index of the first argument after the program's name that isn't one of Qt's options (or its
// value); argc when there is none.
inline constexpr int firstOther(int argc, const char* const* argv)
{
    int index = 1;
    for (int taken = 0; index < argc && (taken = length(argc, argv, index)) > 0;)
        index += taken;
    return index;
}

} // namespace tamblor::QtOptions
