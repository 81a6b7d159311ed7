#pragma once

#include "app/SettingsFiles.h"
#include "input/Hotkey.h"
#include "settings/Config.h"
#include "settings/Env.h"
#include "text/PersonalDictionary.h"

#include <optional>
#include <string>
#include <vector>

namespace tamblor {

// The settings in force: what the settings files said at the last load, with the problems found.
struct AppSettings {
    Config config; // replaced only by a successful load
    Env env;
    std::optional<std::string> configError; // the last failed load's problem, shown to the user
    Hotkey hotkey = builtInHotkey();
    std::optional<std::string> hotkeyError;
    std::optional<Hotkey> noteHotkey; // none when off or invalid
    std::optional<Hotkey> pasteAgainHotkey; // none when off or invalid
    PersonalDictionary dictionary;
    std::vector<std::string> loadedFiles; // the settings files' fingerprint at the last load

    // The dictation key at start and when the configured one is unknown: Right Alt ("right_option").
    static Hotkey builtInHotkey();

    // Reads the settings files into these fields, in order: the fingerprint (before any file is
    // read), dictionary.json, config.json, then the three hotkeys. Never fails: problems end up in
    // configError, hotkeyError and the log, and a broken config.json leaves the settings in force as
    // they were. The keys are not read here: the keyring may keep a caller waiting, so they are read
    // off the main thread (KeyringReader) and put into env when they come.
    void load(const SettingsFiles& files);
};

} // namespace tamblor
