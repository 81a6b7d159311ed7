/*
 * Matches the lower-cased setting against fixed English and German spellings, so "DE" gives
 * german, while "de " with a trailing space falls through to english.
 */
#include "recognition/LanguageMode.h"

#include "recognition/SpeechText.h"

namespace tamblor {

LanguageMode languageModeFrom(std::string_view setting)
{
    const std::string lower = SpeechText::lowercased(setting);
    if (lower == "german" || lower == "de" || lower == "deutsch")
        return LanguageMode::german;
    if (lower == "auto" || lower == "automatic" || lower == "automatisch")
        return LanguageMode::automatic;
    return LanguageMode::english;
}

} // namespace tamblor
