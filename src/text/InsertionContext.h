#pragma once

#include "platform/Accessibility.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tamblor {

struct TextDesktop;

// The text around the caret of the focused field, so that a dictation reads as if it had been
// typed there: no capital in mid-sentence, no full stop before text that continues, a space
// between it and the word before. Lengths are UTF-16 units, as the accessibility layer counts.
struct InsertionContext {
    static constexpr std::int64_t beforeLimit = 200;
    static constexpr std::int64_t afterLimit = 40;

    std::string before; // ends at the start of the selection (UTF-8)
    std::string after; // starts at the end of the selection (UTF-8)

    bool operator==(const InsertionContext&) const = default;

    // Reads the focused text field; none without one, for a password field, or when nothing
    // can be read. Blocks on accessibility questions: never on the main thread.
    static std::optional<InsertionContext> capture(const TextDesktop& desktop);

    bool isMidSentence() const;
    bool hasTextAfter() const;

    // The text fitted to the context. isKnownLowercaseWord answers whether a lower-cased word is
    // spelled correctly; language is "en" or "de"; exact keeps the wording (only spaces change).
    std::string fit(std::string_view text,
        const std::function<bool(std::string_view)>& isKnownLowercaseWord,
        std::string_view language,
        bool exact) const;

    // A word that may be lower-cased in mid-sentence: "Hello", not "I'm", "NASA" or "McDonald".
    static bool mayLowercase(std::string_view word);
    // The text of a range, asking again for a quarter of it (same start) while that fails.
    static std::optional<std::string> string(Accessibility& accessibility, const ElementRef& element, TextRange range);
};

} // namespace tamblor
