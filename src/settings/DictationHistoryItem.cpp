/*
 * Builds the newest-first list of recent dictations by value: the old list goes in and the changed
 * one comes back. For each item it adds, adding() asks meaningfulOriginal() whether the heard text
 * is worth keeping beside the final one.
 */
#include "settings/DictationHistoryItem.h"

#include "support/Text.h"

namespace tamblor {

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

std::optional<std::string> DictationHistoryItem::meaningfulOriginal(const std::optional<std::string>& heard,
    std::string_view final)
{
    if (!heard)
        return std::nullopt;
    const std::string_view trimmed = Text::trimmed(*heard);
    // Heard "hello, world" and final "Hello world." both reduce to "helloworld", so nothing is
    // kept.
    if (trimmed.empty() || lettersAndDigits(trimmed) == lettersAndDigits(final))
        return std::nullopt;
    return std::string(trimmed);
}

std::vector<DictationHistoryItem> DictationHistoryItem::adding(const std::optional<std::string>& text,
    const std::optional<std::string>& original,
    std::vector<DictationHistoryItem> items,
    WallTime now)
{
    if (!text)
        return items;
    const std::string trimmed(Text::trimmed(*text));
    // Only the newest item is compared, so a text that stands further down the list is added
    // again.
    if (trimmed.empty() || (!items.empty() && items.front().text == trimmed))
        return items;
    DictationHistoryItem item;
    item.text = trimmed;
    item.date = now;
    item.original = meaningfulOriginal(original, trimmed);
    items.insert(items.begin(), std::move(item));
    if (items.size() > maxItems)
        items.resize(maxItems);
    return items;
}

} // namespace tamblor
