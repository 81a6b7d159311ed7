#pragma once

#include "platform/SpellChecker.h"

#include <map>
#include <set>
#include <string>

namespace tamblor {

// A spell checker over fixed word sets, one per language. As a real dictionary does, a lower-case
// entry also accepts its capitalised and all-capital forms, while an entry with capitals ("London")
// accepts only itself and its all-capital form.
class WordSetSpellChecker final : public SpellChecker {
public:
    // Languages are listed in sorted order; the first is the default.
    explicit WordSetSpellChecker(std::map<std::string, std::set<std::string>> wordsByLanguage);

    std::vector<std::string> availableLanguages() const override;
    bool isSpelledCorrectly(std::string_view text, std::string_view language = {}) const override;

private:
    bool knows(const std::set<std::string>& words, const std::string& word) const;

    std::map<std::string, std::set<std::string>> m_wordsByLanguage;
};

} // namespace tamblor
