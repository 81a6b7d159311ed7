/*
 * Checks words against the hunspell dictionaries found in a folder. The constructor scans the
 * folder once, picks the default language and orders the list; later calls only read these. A
 * check splits its text into words, settles on a language and, under the mutex, fetches or loads
 * that dictionary and asks it about the words.
 */
#include "platform/linux/HunspellSpellChecker.h"

#include <hunspell/hunspell.hxx>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>

namespace tamblor {
namespace {

// "de_DE.UTF-8@euro" -> "de_DE"
std::string localeName(const char* value)
{
    std::string name = value != nullptr ? value : "";
    // Without a "." or "@" the whole name stays. "C.UTF-8" is cut to "C" and so counts as unset.
    name = name.substr(0, name.find_first_of(".@"));
    return name == "C" || name == "POSIX" ? std::string() : name;
}

std::string chooseDefault(const std::vector<std::string>& languages)
{
    if (languages.empty()) {
        return {};
    }
    const auto has = [&](const std::string& language) {
        return std::find(languages.begin(), languages.end(), language) != languages.end();
    };
    // The first variable that names a language decides alone: the break below keeps later ones
    // from being asked, even when no dictionary fits.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const std::string wanted = localeName(std::getenv(variable));
        if (wanted.empty()) {
            continue;
        }
        if (has(wanted)) {
            return wanted;
        }
        // Another variant of the same language: its home variant (de_AT -> de_DE), else the first.
        const std::string code = wanted.substr(0, wanted.find('_'));
        std::string home = code + "_";
        std::transform(
            code.begin(), code.end(), std::back_inserter(home), [](unsigned char c) { return std::toupper(c); });
        if (has(home)) {
            return home;
        }
        // For en_AU the home variant would be en_EN, which has no dictionary, so the first "en_"
        // entry is taken: en_GB before en_US, as the list comes in sorted.
        const auto sameLanguage = std::find_if(languages.begin(), languages.end(),
            [&](const std::string& language) { return language.starts_with(code + "_"); });
        if (sameLanguage != languages.end()) {
            return *sameLanguage;
        }
        break;
    }
    return has("en_US") ? "en_US" : languages.front();
}

} // namespace

HunspellSpellChecker::HunspellSpellChecker(std::filesystem::path folder, std::string defaultLanguage)
    : m_folder(std::move(folder))
{
    // With the error code, a folder that can't be opened gives an empty list instead of an
    // exception.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder, error)) {
        const auto& path = entry.path();
        if (path.extension() == ".dic"
            && std::filesystem::exists(std::filesystem::path(path).replace_extension(".aff"))) {
            m_languages.push_back(path.stem().string());
        }
    }
    // Must come before chooseDefault, which takes the first match in list order.
    std::sort(m_languages.begin(), m_languages.end());
    const bool known = std::find(m_languages.begin(), m_languages.end(), defaultLanguage) != m_languages.end();
    m_defaultLanguage = known ? std::move(defaultLanguage) : chooseDefault(m_languages);

    // Callers pick the first dictionary of a language ("en" -> ?): the user's own first, then each
    // language's home variant (de_DE, fr_FR), then en_US, then the rest in alphabetical order.
    const auto rank = [&](const std::string& language) {
        if (language == m_defaultLanguage) {
            return 0;
        }
        const auto separator = language.find('_');
        if (separator != std::string::npos) {
            std::string home = language.substr(0, separator);
            std::transform(home.begin(), home.end(), home.begin(), [](unsigned char c) { return std::toupper(c); });
            if (language.substr(separator + 1) == home) {
                return 1;
            }
        }
        return language == "en_US" ? 2 : 3;
    };
    // Stable, so equal ranks stay alphabetical. With en_GB as default, de_AT, de_DE, en_GB, en_US
    // rank 3, 1, 0, 2 and become en_GB, de_DE, en_US, de_AT.
    std::stable_sort(m_languages.begin(), m_languages.end(),
        [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
}

HunspellSpellChecker::~HunspellSpellChecker() = default;

std::vector<std::string> HunspellSpellChecker::availableLanguages() const
{
    return m_languages;
}

// Call with m_mutex held: a first use adds to the map. The map keeps ownership of the returned
// object.
Hunspell* HunspellSpellChecker::dictionary(const std::string& language) const
{
    auto& slot = m_dictionaries[language];
    if (!slot) {
        const auto base = m_folder / language;
        slot = std::make_unique<Hunspell>((base.string() + ".aff").c_str(), (base.string() + ".dic").c_str());
    }
    return slot.get();
}

bool HunspellSpellChecker::isSpelledCorrectly(std::string_view text, std::string_view language) const
{
    const auto words = SpellChecker::words(text);
    if (words.empty()) {
        return true;
    }
    // An empty or uninstalled language falls back to the default.
    const bool known = std::find(m_languages.begin(), m_languages.end(), language) != m_languages.end();
    const std::string chosen = known ? std::string(language) : m_defaultLanguage;
    if (chosen.empty()) {
        return false; // no dictionary at all: nothing counts as a known word
    }
    // Held through loading and all the spell calls.
    const std::lock_guard lock(m_mutex);
    Hunspell* checker = dictionary(chosen);
    return std::all_of(words.begin(), words.end(), [&](const std::string& word) { return checker->spell(word); });
}

} // namespace tamblor
