#include "app/FirstRunTexts.h"

#include "recognition/SpeechModel.h"

#include <initializer_list>

namespace tamblor::FirstRunTexts {

namespace {

std::string joinedLines(std::initializer_list<const char*> lines)
{
    std::string text;
    for (const char* line : lines) {
        if (!text.empty())
            text += '\n';
        text += line;
    }
    return text;
}

} // namespace

Alert welcome(bool transcriptionIsLocal)
{
    std::string text = joinedLines({
        "Tamblor lives in your system tray (the mic icon).",
        "",
        "• Hold Right Alt, talk, and let go: the text is typed where your cursor is.",
        "• Double-tap Right Alt for hands-free, then tap Right Alt once to finish.",
        "• Esc cancels.",
        "• Select text and hold Right Alt + Ctrl to change it by voice: say \"shorter\", \"more professional\" or "
        "\"make this a better prompt\". \"What to say\" on the Home tab has more.",
        "• Select text and just tap Right Alt + Ctrl (say nothing) to polish it: mistakes fixed, phrasing made "
        "native.",
        "• Home → Type in: speak German, get English (or another language) typed.",
        "",
        "To finish setting up:",
        "1. Tamblor needs a working microphone and your desktop's accessibility service, which it switches on "
        "itself. (Menu → Permissions shows what's missing.)",
        "2. Optional: add an OpenRouter API key so an AI removes \"um\"s and fixes punctuation.",
    });
    if (transcriptionIsLocal)
        text += "\n\nTranscription runs entirely on this computer.";
    return Alert{"Welcome to Tamblor", text, {"Done"}, 0};
}

Alert speechModelOffer()
{
    const SpeechModel& english = SpeechModel::english();
    const SpeechModel& german = SpeechModel::german();
    return Alert{"Download the speech model",
        "Tamblor turns your voice into text on this computer, using a speech model. It's downloaded once from "
        "Hugging Face; after that, dictation works offline.\n\nWhich languages do you dictate in? You can change "
        "this any time under Home → Language.",
        {"English (" + SpeechModel::format(english.bytes) + ")",
            "English + German (" + SpeechModel::format(english.bytes + german.bytes) + ")", "Later"},
        offerLater};
}

Alert settingsProblem(const std::string& problem)
{
    return Alert{"Settings problem", problem, {}, 0};
}

} // namespace tamblor::FirstRunTexts
