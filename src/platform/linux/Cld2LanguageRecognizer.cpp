/*
 * Asks CLD2 for the language of a plain UTF-8 text and returns its code, or nothing when the
 * detector settles on none.
 */
#include "platform/linux/Cld2LanguageRecognizer.h"

#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>

#include <climits>
#include <cstring>

namespace CLD2 {
// Declared in the library's internal header, which the public one doesn't include.
const char* LanguageCode(Language lang);
} // namespace CLD2

namespace tamblor {

std::optional<std::string> Cld2LanguageRecognizer::dominantLanguage(std::string_view text) const
{
    // The detector takes the length as an int, so a longer text is turned away before the cast
    // below.
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX))
        return std::nullopt;
    bool reliable = false;
    int validPrefix = 0;
    const CLD2::Language language
        = CLD2::DetectLanguageCheckUTF8(text.data(), static_cast<int>(text.size()), true, &reliable, &validPrefix);
    // Text that isn't valid UTF-8 ends here too.
    if (language == CLD2::UNKNOWN_LANGUAGE)
        return std::nullopt;
    const char* code = CLD2::LanguageCode(language);
    if (code == nullptr || std::strlen(code) == 0)
        return std::nullopt;
    return std::string(code);
}

} // namespace tamblor
