/*
 * Loads the settings files into the values in force. A config that fails to load leaves the
 * earlier one in place, and the hotkeys are then worked out again from whichever config is in
 * force. The keys are settled in turn, so the dictation key wins a clash with the note key, and
 * both win over paste-again.
 */
#include "app/AppSettings.h"

#include "settings/Log.h"
#include "support/Text.h"

#include <exception>

namespace tamblor {

namespace {

// An optional key switched off: empty, or "none" in any letter case.
bool isOff(const std::string& text)
{
    return text.empty() || Text::lowercased(text) == "none";
}

std::string inQuotes(const std::string& text)
{
    return "\"" + text + "\"";
}

} // namespace

Hotkey AppSettings::builtInHotkey()
{
    return *Hotkey::parse("right_option");
}

void AppSettings::load(const SettingsFiles& files)
{
    // Taken first, so an edit made during the load leaves an older fingerprint here, not one for
    // content that was never read.
    loadedFiles = files.fingerprint();

    PersonalDictionary read = PersonalDictionary::load(files.path(2));
    if (!read.sameContent(dictionary))
        dictionary = std::move(read);

    try {
        config = Config::load();
        configError.reset();
    } catch (const std::exception& failure) {
        const std::string description = failure.what();
        configError = description + "\n\nUsing previous/default settings until it's fixed.";
        Log::error("Config load failed: " + description);
    }

    if (const auto parsed = Hotkey::parse(config.hotkey)) {
        hotkey = *parsed;
        hotkeyError.reset();
    } else {
        hotkeyError = "Unknown hotkey " + inQuotes(config.hotkey) + ", using right_option";
        hotkey = builtInHotkey();
        Log::error(*hotkeyError);
    }

    const std::string noteText = std::string(Text::trimmed(config.notes.hotkey));
    noteHotkey.reset();
    if (!isOff(noteText)) {
        const auto parsed = Hotkey::parse(noteText);
        // Compared with the key in force: if an unknown dictation key fell back to right_option, a
        // note key of right_option is refused.
        if (parsed && *parsed != hotkey)
            noteHotkey = parsed;
        else
            Log::error(
                "Note key " + inQuotes(noteText) + " is unknown or the same as the dictation hotkey; note key off");
    }

    const std::string pasteText = std::string(Text::trimmed(config.output.pasteAgainHotkey));
    pasteAgainHotkey.reset();
    if (!isOff(pasteText)) {
        const auto parsed = Hotkey::parse(pasteText);
        // With the note key off, noteHotkey is empty and differs from any parsed key, so that test
        // passes.
        if (parsed && parsed->isKey() && *parsed != hotkey && parsed != noteHotkey)
            pasteAgainHotkey = parsed;
        else
            Log::error("Paste-again shortcut " + inQuotes(pasteText)
                + " must be a key with modifiers and differ from the other hotkeys; shortcut off");
    }
}

} // namespace tamblor
