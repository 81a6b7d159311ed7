#pragma once

#include "platform/SpellChecker.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class Hunspell;

namespace tamblor {

// The spell checker on hunspell with the dictionaries installed in a folder (Debian:
// /usr/share/hunspell, with en_US, en_GB and de_DE). A dictionary is loaded on its first use and kept.
class HunspellSpellChecker final : public SpellChecker {
public:
    // defaultLanguage empty: the one that fits $LC_ALL / $LC_MESSAGES / $LANG, else en_US, else the first.
    explicit HunspellSpellChecker(std::filesystem::path folder = "/usr/share/hunspell",
        std::string defaultLanguage = {});
    ~HunspellSpellChecker() override;

    std::vector<std::string> availableLanguages() const override;
    bool isSpelledCorrectly(std::string_view text, std::string_view language = {}) const override;

    const std::string& defaultLanguage() const { return m_defaultLanguage; }

private:
    Hunspell* dictionary(const std::string& language) const;

    std::filesystem::path m_folder;
    std::vector<std::string> m_languages;
    std::string m_defaultLanguage;
    mutable std::mutex m_mutex; // hunspell objects are not safe to share between threads
    mutable std::map<std::string, std::unique_ptr<Hunspell>> m_dictionaries;
};

} // namespace tamblor
