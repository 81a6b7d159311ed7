#pragma once

#include <string_view>

namespace tamblor {

// The language setting in effect: English only, German with the multilingual model, or
// English or German chosen per recording.
enum class LanguageMode {
    english,
    german,
    automatic,
};

// Parses the transcription.languageMode setting. The text is lower-cased, not trimmed;
// anything unknown is English.
LanguageMode languageModeFrom(std::string_view setting);

} // namespace tamblor
