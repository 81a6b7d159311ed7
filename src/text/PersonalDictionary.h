#pragma once

#include "support/Error.h"

#include <QUuid>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamblor {

// The user's own vocabulary: words to spell exactly, replacement rules (a phrase as heard and the text
// typed instead) and snippets (a spoken name that stands for a stored text). A plain value saved as
// dictionary.json in the settings folder. All texts are UTF-8.
struct PersonalDictionary {
    struct Replacement {
        QUuid id = QUuid::createUuid(); // identifies the row in the panel; never written to the file
        std::string say;
        std::string write;

        bool operator==(const Replacement&) const = default;
    };

    struct Snippet {
        QUuid id = QUuid::createUuid(); // same rule as Replacement::id
        std::string name;
        std::string text;

        bool operator==(const Snippet&) const = default;
    };

    // Raised when dictionary.json (or a backup's copy of it) does not decode.
    class DecodeError final : public Error {
    public:
        using Error::Error;
    };

    std::vector<std::string> words;
    std::vector<Replacement> replacements;
    std::vector<Snippet> snippets;

    bool operator==(const PersonalDictionary&) const = default;

    // Spoken lead-ins before a snippet name ("insert my signature"), tried in this order.
    static const std::array<std::string_view, 11> snippetLeads;

    // --- file ---------------------------------------------------------------------------------------

    // dictionary.json in the settings folder.
    static std::filesystem::path file();

    // Decodes the text of dictionary.json. Every key is optional; a value of the wrong JSON type
    // anywhere throws DecodeError. Every rule and snippet gets a fresh id.
    static PersonalDictionary decode(std::string_view json);
    // Pretty-printed JSON in member order (words, replacements, snippets), without ids.
    std::string encoded() const;

    // Reads the file the way its users do: a missing or unreadable file gives an empty dictionary
    // silently; a file that does not decode gives an empty dictionary and one error line in the log,
    // and the file is left alone.
    static PersonalDictionary load();
    static PersonalDictionary load(const std::filesystem::path& path);

    // Creates the settings folder when needed and writes the file atomically. Throws on failure
    // (the file on disk then stays as it was).
    void save() const;
    void save(const std::filesystem::path& path) const;

    // --- operations ---------------------------------------------------------------------------------

    // True when the three lists hold the same content, ids ignored.
    bool sameContent(const PersonalDictionary& other) const;

    // The dictionary with a correction learned as a rule (and, when asked, the correct text added to
    // the words).
    PersonalDictionary teaching(std::string_view heard, std::string_view correct, bool addToWords) const;

    // The rules whose say phrase is not blank, in stored order.
    std::vector<Replacement> activeReplacements() const;

    // The replacement rules applied to a finished text.
    std::string apply(std::string_view text) const;

    // The vocabulary list as one comma-separated text; extra is a comma-separated list of its own.
    std::string vocabulary(std::string_view adding) const;

    // The all-capital short words (2 to 6 characters, at least one letter) found in snippet names.
    std::vector<std::string> snippetAbbreviations() const;

    // The snippet that a spoken text names, or none when unclear.
    std::optional<Snippet> snippet(std::string_view spoken) const;

    // The normalised form under which snippet names and spoken texts are compared.
    static std::string snippetKey(std::string_view text);

    // The text without surrounding blanks and without leading and trailing characters that are
    // neither letters nor digits.
    static std::string trimmedPhrase(std::string_view text);
};

} // namespace tamblor
