#pragma once

#include "app/Alerts.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamblor {

// Where the panel's permission links lead on this desktop. Only a fixed table is ever followed:
// an anchor is looked up, never put into an address or a command, and programs are started by
// their argument vectors, never through a shell.
namespace PrivacyLinks {

enum class Action {
    // Switch the desktop's accessibility service on (reading text fields needs it).
    switchOnAccessibility,
    // Start the first installed sound settings program (the microphone's level and device).
    soundSettings,
    // Explain how the keyboard is listened to: nothing to allow on X11.
    explainKeyEvents,
};

// "Privacy_Accessibility", "Privacy_Microphone", "Privacy_ListenEvent"; none for anything else.
std::optional<Action> action(std::string_view anchor);

// The sound settings programs tried in order, each as its argument vector.
const std::vector<std::vector<std::string>>& soundSettingsCommands();

// The first command whose program is installed: found on the search path (a list of folders
// separated by ':', only absolute ones used), with the program's full path as its first argument.
std::optional<std::vector<std::string>> firstInstalled(const std::vector<std::vector<std::string>>& commands,
    std::string_view searchPath);
// The first sound settings program installed on this process's PATH.
std::optional<std::vector<std::string>> installedSoundSettings();

// The explanation shown for the keyboard permission.
Alert keyEventsExplanation();

} // namespace PrivacyLinks

} // namespace tamblor
