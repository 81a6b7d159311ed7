#pragma once

#include "platform/Accessibility.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tamblor {

struct PersonalDictionary;
struct TextDesktop;

// Recognises, from a field's text before and after the user edited it, a misheard word that
// the user corrected by hand right after a dictation. Pure functions of their arguments, apart
// from the accessibility readers, which block on the other application. Positions and ranges
// are UTF-16 units of the text.
namespace FixLearner {

struct Field {
    ElementRef element;
    bool web = false; // read through the web editor's document model
};

struct Fix {
    std::string heard; // as the program inserted it
    std::string correct; // as the user wrote it

    bool operator==(const Fix&) const = default;
};

struct Miss {
    std::string reason;

    bool operator==(const Miss&) const = default;
};

struct Verdict {
    enum Kind { unchanged, fixes, miss };
    Kind kind = unchanged;
    std::vector<Fix> fixList; // for fixes, in text order
    std::string reason; // for miss

    bool operator==(const Verdict&) const = default;
};

struct Token {
    std::u16string text;
    TextRange range;
};

// A half-open range of word indices.
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;

    bool empty() const { return begin == end; }
    bool contains(std::size_t i) const { return i >= begin && i < end; }
    bool operator==(const Span&) const = default;
};

struct Alignment {
    std::vector<std::pair<Span, Span>> hunks; // unmatched runs: (in the first list, in the second)
    std::map<std::size_t, std::size_t> matches; // index in the first list -> equal word's index in the second
};

struct Inserted {
    Field field;
    std::string text; // the field's whole text
    TextRange range; // where the inserted text stands in it
};

using WordTest = std::function<bool(std::string_view)>;

inline constexpr std::size_t maxPairs = 250000;

// Accessibility readers (blocking; background threads only).
std::optional<Inserted> findInserted(const TextDesktop& desktop, std::string_view inserted);
// The field's whole text; none above WebText::maxLength UTF-16 units.
std::optional<std::string> read(Accessibility& accessibility, const ElementRef& element);
std::optional<std::int64_t> caret(Accessibility& accessibility, const ElementRef& element);

std::optional<TextRange> locate(std::string_view inserted, std::string_view text, std::int64_t cursor);
std::vector<std::optional<TextRange>>
relocate(const std::vector<TextRange>& ranges, std::string_view oldText, std::string_view newText);
std::set<std::string> protectedWords(const PersonalDictionary& dictionary);
Verdict detect(std::string_view base,
    std::string_view current,
    const std::set<std::string>& protectedSet,
    const WordTest& isRealWord);
std::variant<Fix, Miss> judge(const std::vector<std::string>& heard,
    const std::vector<std::string>& correct,
    const std::set<std::string>& protectedSet,
    const WordTest& isRealWord);
Alignment align(const std::vector<std::string>& a, const std::vector<std::string>& b);
bool sounds(std::string_view a, std::string_view like);

std::vector<Token> tokens(std::u16string_view text, TextRange range);
std::vector<std::string> words(std::string_view text);
std::string strippedOfPunctuation(std::string_view text);

} // namespace FixLearner
} // namespace tamblor
