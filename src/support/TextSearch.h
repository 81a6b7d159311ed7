#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tamblor {

// The one rule of every search the user types (the history, the notes, the model picker): the
// query splits at white space into words, and a text matches when every word occurs somewhere in
// it, in any order, compared case- and diacritic-insensitively without a locale ("cafe" finds
// "Café", "NOTE" finds "notes"). A query of white space only has no words and matches everything.
class TextSearch final {
public:
    explicit TextSearch(std::string_view query);

    bool hasWords() const { return !m_words.empty(); }
    bool matches(std::string_view text) const { return matchesFolded(folded(text)); }
    // For lists searched again and again: fold each entry's text once and keep it.
    static std::string folded(std::string_view text);
    bool matchesFolded(std::string_view foldedText) const;

private:
    std::vector<std::string> m_words;
};

} // namespace tamblor
