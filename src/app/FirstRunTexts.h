#pragma once

#include "app/Alerts.h"

namespace tamblor::FirstRunTexts {

// The welcome. The last line, that transcription stays on this computer, is there only when the
// transcription engine in force is the local one (a remote engine sends the audio away).
Alert welcome(bool transcriptionIsLocal);

// The offer to download the speech models.
Alert speechModelOffer();
inline constexpr std::size_t offerEnglish = 0;
inline constexpr std::size_t offerEnglishAndGerman = 1;
inline constexpr std::size_t offerLater = 2;

// A settings file that could not be loaded at start.
Alert settingsProblem(const std::string& problem);

} // namespace tamblor::FirstRunTexts
