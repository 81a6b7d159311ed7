/*
 * Builds the wording of the first-run alerts and pill messages from the settings and speech models
 * passed in. Nothing is shown or stored here: the functions return an Alert or a string for the
 * caller to present. The welcome varies with the hotkeys, the editing switches and the engine.
 */
#include "app/FirstRunTexts.h"

#include "app/AppSettings.h"
#include "dictation/GestureKeys.h"
#include "recognition/SpeechModel.h"
#include "support/Text.h"

namespace tamblor::FirstRunTexts {

namespace {

// The break is added only once there is text, so an empty string between two lines makes a blank
// line ("a", "", "b" gives "a", a blank line, "b"), while empty strings at the start vanish.
std::string joinedLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        if (!text.empty())
            text += '\n';
        text += line;
    }
    return text;
}

} // namespace

Alert welcome(const AppSettings& settings)
{
    const Config::Output& output = settings.config.output;
    const std::string key = settings.hotkey.displayName();
    const std::optional<std::string> control = GestureKeys::editControlName(settings.hotkey, settings.noteHotkey);
    // Without a control name this ends in a bare plus sign, so it may be used only where control
    // is checked, as below.
    const std::string editKeys = key + " + " + control.value_or(std::string());
    std::vector<std::string> lines{
        "Tamblor lives in your system tray (the mic icon).",
        "",
        "• Hold " + key + ", talk, and let go: the text is typed where your cursor is.",
        "• Double-tap " + key + " for hands-free, then tap " + key + " once to finish.",
        "• Esc cancels.",
    };
    if (control && output.editByVoice) {
        lines.push_back("• Select text and hold " + editKeys
            + " to change it by voice: say \"shorter\", \"more professional\" or \"make this a better prompt\". "
              "\"What to say\" on the Home tab has more.");
        // Nested on purpose: the polish tip appears only when editing by voice is on as well.
        if (output.polishOnTap)
            lines.push_back("• Select text and just tap " + editKeys
                + " (say nothing) to polish it: mistakes fixed, phrasing made native.");
    }
    lines.insert(lines.end(),
        {
            "• Home → Type in: speak German, get English (or another language) typed.",
            "",
            "To finish setting up:",
            "1. Tamblor needs a working microphone and your desktop's accessibility service, which it switches on "
            "itself. (Menu → Permissions shows what's missing.)",
            "2. Optional: add an OpenRouter API key so an AI removes \"um\"s and fixes punctuation.",
        });
    if (Text::lowercased(settings.config.transcription.engine) == "local")
        lines.insert(lines.end(), {"", "Transcription runs entirely on this computer."});
    return Alert{"Welcome to Tamblor", joinedLines(lines), {"Done"}, 0};
}

Alert speechModelOffer()
{
    const SpeechModel& english = SpeechModel::english();
    const SpeechModel& german = SpeechModel::german();
    // The order of the buttons has to match offerEnglish and offerEnglishAndGerman, which
    // FirstRunOffers compares with the answer; any other answer postpones the download. The second
    // button's size is the sum of both models.
    return Alert{"Download the speech model",
        "Tamblor turns your voice into text on this computer, using a speech model. It's downloaded once from "
        "Hugging Face; after that, dictation works offline.\n\nWhich languages do you dictate in? You can change "
        "this any time under Home → Language.",
        {"English (" + SpeechModel::format(english.bytes) + ")",
            "English + German (" + SpeechModel::format(english.bytes + german.bytes) + ")", "Later"},
        offerLater};
}

std::string downloading(const std::vector<SpeechModel>& models)
{
    std::string titles;
    // Two titles are joined as "A and B"; an empty list would leave a gap in the sentence, and
    // downloadSpeechModels returns before calling this with one.
    for (const SpeechModel& model : models)
        titles += (titles.empty() ? "" : " and ") + model.title;
    return "Downloading the " + titles + " speech model…";
}

std::string downloadFailed(const SpeechModel& model)
{
    return model.title + " speech model download failed";
}

std::string ready(const SpeechModel& model)
{
    return model.title + " speech model ready";
}

Alert settingsProblem(const std::string& problem)
{
    return Alert{"Settings problem", problem, {}, 0};
}

} // namespace tamblor::FirstRunTexts
