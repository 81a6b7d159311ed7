#pragma once

#include "app/Alerts.h"

#include <string>
#include <vector>

namespace tamblor {

struct AppSettings;
struct SpeechModel;

namespace FirstRunTexts {

// The welcome, naming the keys in force: the dictation key, and the Control key that edits
// beside it (the note key may hold the other one). The edit and polish lines are there only while
// those features are on and Control is free for them; the last line, that transcription stays on
// this computer, only when the transcription engine in force is the local one.
Alert welcome(const AppSettings& settings);

// The offer to download the speech models.
Alert speechModelOffer();
inline constexpr std::size_t offerEnglish = 0;
inline constexpr std::size_t offerEnglishAndGerman = 1;
inline constexpr std::size_t offerLater = 2;

// The pill's notices of the downloads: "Downloading the English and German speech model…", the
// one that takes its place when a download fails, and "English speech model ready".
std::string downloading(const std::vector<SpeechModel>& models);
std::string downloadFailed(const SpeechModel& model);
std::string ready(const SpeechModel& model);

// A settings file that could not be loaded at start.
Alert settingsProblem(const std::string& problem);

} // namespace FirstRunTexts
} // namespace tamblor
