#include "cli/CLI.h"
#include "program/CommandLineMode.h"
#include "program/DesktopPart.h"

#include <QCoreApplication>

#include <algorithm>
#include <optional>
#include <string_view>

using namespace tamblor;

namespace {

// The mode named by the arguments, or nothing for the tray application. Words are matched
// exactly; "--render-panel" counts only with a folder after it.
std::optional<std::string_view> modeOf(int argc, char** argv)
{
    if (argc < 2)
        return std::nullopt;
    const std::string_view word = argv[1];
    const auto& words = CLI::words();
    if (word == "--probe-popover" || word == "--download-models"
        || std::find(words.begin(), words.end(), word) != words.end())
        return word;
    if (word == "--render-panel" && argc >= 3)
        return word;
    return std::nullopt;
}

// Whether the mode draws or shows windows, and so runs in the desktop part.
bool showsWindows(std::string_view mode)
{
    return mode == "--render-panel" || mode == "--probe-popover" || mode == "--pill-demo";
}

} // namespace

// The executable holds the start and the command-line modes that show nothing: they load no
// widget library. The tray application and the modes that show windows run in the desktop part.
int main(int argc, char** argv)
{
    const auto mode = modeOf(argc, argv);
    if (!mode)
        return DesktopPart::run(argc, argv, nullptr);
    if (showsWindows(*mode))
        return DesktopPart::run(argc, argv, argv[1]);
    // Modes that show nothing make no GUI application and need no display.
    QCoreApplication application(argc, argv);
    return CommandLineMode::run(argc, argv, *mode);
}
