#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tamblor {

// The desktop's spell checker: whether words are spelled correctly in a language. Callable from any
// thread.
class SpellChecker {
public:
    virtual ~SpellChecker() = default;

    // The languages with a dictionary, as locale names ("en_US", "en_GB", "de_DE"). Callers take the
    // first that begins with a language code, so the preferred variant of each language comes first.
    virtual std::vector<std::string> availableLanguages() const = 0;

    // True when no word of the text is misspelled in the language (one of availableLanguages(); empty
    // or unknown: the checker's default language). A text without words is spelled correctly.
    virtual bool isSpelledCorrectly(std::string_view text, std::string_view language = {}) const = 0;

    // The words a text is checked as: runs of letters, digits, apostrophes and hyphens, without
    // apostrophes and hyphens at their ends; the typographic apostrophe (U+2019) reads as "'".
    static std::vector<std::string> words(std::string_view text);
};

} // namespace tamblor
