/*
 * Maps a permission's anchor to an action and supplies what two of the actions need: a sound
 * settings command or an explanatory alert. installedSoundSettings() runs the fixed command table
 * through firstInstalled() with this process's PATH. Nothing is started here; the caller gets an
 * argument vector or none.
 */
#include "app/PrivacyLinks.h"

#include <cstdlib>
#include <filesystem>

#include <unistd.h>

namespace tamblor::PrivacyLinks {

std::optional<Action> action(std::string_view anchor)
{
    if (anchor == "Privacy_Accessibility")
        return Action::switchOnAccessibility;
    if (anchor == "Privacy_Microphone")
        return Action::soundSettings;
    if (anchor == "Privacy_ListenEvent")
        return Action::explainKeyEvents;
    return std::nullopt;
}

const std::vector<std::vector<std::string>>& soundSettingsCommands()
{
    static const std::vector<std::vector<std::string>> commands = {
        {"pavucontrol", "--tab=4"},
        {"pavucontrol-qt"},
        {"gnome-control-center", "sound"},
        {"systemsettings", "kcm_pulseaudio"},
        {"mate-volume-control", "--page=input"},
        {"xfce4-pulseaudio-plugin"},
    };
    return commands;
}

std::optional<std::vector<std::string>> firstInstalled(const std::vector<std::vector<std::string>>& commands,
    std::string_view searchPath)
{
    std::vector<std::filesystem::path> folders;
    std::size_t start = 0;
    // The <= lets the part after the last ':' through. "/usr/bin:/bin" has 13 characters: the
    // parts end at 8 and 13, then start is 14 and the loop stops. Empty parts aren't absolute, so
    // they drop out.
    while (start <= searchPath.size()) {
        const std::size_t end = std::min(searchPath.find(':', start), searchPath.size());
        const std::filesystem::path folder(searchPath.substr(start, end - start));
        if (folder.is_absolute())
            folders.push_back(folder);
        start = end + 1;
    }
    // The order of commands outranks the order of folders: an earlier command in the last folder
    // wins over a later one in the first.
    for (const auto& command : commands) {
        for (const auto& folder : folders) {
            const auto program = folder / command.front();
            std::error_code error;
            // Folders can carry the execute bit too, hence the regular file test; the error code
            // keeps an unreadable path from throwing.
            if (std::filesystem::is_regular_file(program, error) && ::access(program.c_str(), X_OK) == 0) {
                std::vector<std::string> found = command;
                found.front() = program.string();
                return found;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> installedSoundSettings()
{
    const char* path = std::getenv("PATH");
    // An unset PATH becomes an empty search path, which finds nothing.
    return firstInstalled(soundSettingsCommands(), path ? path : "");
}

Alert keyEventsExplanation()
{
    Alert alert;
    alert.message = "Keyboard access";
    alert.informativeText
        = "On this desktop Tamblor hears the dictation key through the X server's input extension (XInput 2.2), "
          "which needs no permission. If the key does nothing, make sure Tamblor runs in an X11 session (or under "
          "Xwayland) and that no other program holds the same key.";
    return alert;
}

} // namespace tamblor::PrivacyLinks
