#include "settings/DictationHistoryItem.h"

#include "support/Text.h"

namespace tamblor::DictationHistoryItem {

namespace {

std::u32string lettersAndDigits(std::string_view text)
{
    std::u32string kept;
    for (const char32_t c : Text::toCodePoints(Text::lowercased(text))) {
        if (Text::isLetter(c) || Text::isDigit(c))
            kept += c;
    }
    return kept;
}

} // namespace

std::optional<std::string> meaningfulOriginal(const std::optional<std::string>& heard, std::string_view final)
{
    if (!heard)
        return std::nullopt;
    const std::string_view trimmed = Text::trimmed(*heard);
    if (trimmed.empty() || lettersAndDigits(trimmed) == lettersAndDigits(final))
        return std::nullopt;
    return std::string(trimmed);
}

} // namespace tamblor::DictationHistoryItem
