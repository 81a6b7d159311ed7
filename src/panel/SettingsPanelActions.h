#pragma once

#include "settings/Config.h"
#include "settings/ConfigPatcher.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tamblor {

// The panel's settings controls: each writes config.json through one patch, then does what the change
// needs now (downloads, a warm-up, a pill preview). Also the on/off switch and the spending counters.
// What the panel's views ask of it, through PanelActions. Main thread only; every operation returns at
// once (long work runs as a job).
class SettingsPanelActions {
public:
    virtual ~SettingsPanelActions() = default;

    // Writes the values into config.json in one edit, then reloads the settings (through the idle
    // gate while a dictation runs); on failure the file stays as it was, and the fault is logged
    // and shown.
    virtual void patch(const std::vector<ConfigPatcher::Patch>& patches) = 0;
    // "english", "german" or "auto": stores it, downloads missing speech models, warms the local engine.
    virtual void setLanguageMode(const std::string& mode) = 0;
    // Makes an OpenRouter model the cleanup model.
    virtual void selectModel(const std::string& modelID) = 0;
    // An output-language code; empty types in the language spoken.
    virtual void setOutputLanguage(const std::string& code) = 0;
    // Stores the pill position and, unless it is "cursor", moves and previews the pill.
    virtual void setPillPosition(const std::string& position) = 0;
    // A key text; empty turns the note key off. Says whether it was stored (a refusal is shown).
    virtual bool setNoteHotkey(const std::string& keyText) = 0;
    // A model id; empty means the same model as cleanup.
    virtual void selectEditModel(const std::string& modelID) = 0;
    virtual void saveCustomActions(const std::vector<Config::NotesSettings::CustomAction>& actions) = 0;
    // 0 turns the history off (after a confirmation when it holds entries).
    virtual void setHistoryKeepDays(std::int64_t days) = 0;
    virtual void toggleFavorite(const std::string& modelID) = 0;
    // Switches dictation on or off (not a setting of config.json).
    virtual void setEnabled(bool on) = 0;
    virtual void setPillLook(const std::string& look) = 0;
    virtual void resetSpend() = 0;
    // Asks for an application and adds it to the per-app styles.
    virtual void chooseAppForStyle() = 0;

protected:
    SettingsPanelActions() = default;
    SettingsPanelActions(const SettingsPanelActions&) = default;
    SettingsPanelActions& operator=(const SettingsPanelActions&) = default;
};

} // namespace tamblor
