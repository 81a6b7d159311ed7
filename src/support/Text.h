#pragma once

#include "support/Error.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamblor {

// A pattern that ICU refused. description() names the pattern and ICU's reason.
class RegexError final : public Error {
public:
    using Error::Error;
};

// A regular expression in ICU syntax over UTF-8 text (never std::regex). Compiled once; a Regex
// may be shared between threads (each call makes its own matcher). Offsets are UTF-8 bytes.
class Regex final {
public:
    enum Option : unsigned {
        None = 0,
        CaseInsensitive = 1u << 0,
        Multiline = 1u << 1, // ^ and $ match at line breaks
        DotMatchesLineBreaks = 1u << 2,
        IgnoreWhitespace = 1u << 3, // whitespace and #comments in the pattern are ignored
    };

    struct Range {
        std::size_t begin = 0;
        std::size_t end = 0;
        bool operator==(const Range&) const = default;
    };

    struct Match {
        Range range;
        // One entry per capture group (group 1 first); nullopt for a group that took no part.
        std::vector<std::optional<Range>> groups;

        std::string_view text(std::string_view subject) const
        {
            return subject.substr(range.begin, range.end - range.begin);
        }
        // The text of group n (0 = the whole match); empty when that group took no part.
        std::string_view group(std::string_view subject, std::size_t n) const;
    };

    // Throws RegexError when the pattern does not compile.
    explicit Regex(std::string_view pattern, unsigned options = None);

    // True when the pattern matches anywhere in the text.
    bool search(std::string_view text) const;
    // True when the pattern matches the whole text.
    bool matchesWhole(std::string_view text) const;
    std::optional<Match> firstMatch(std::string_view text, std::size_t from = 0) const;
    std::vector<Match> allMatches(std::string_view text) const;
    // Replaces every match; the template may use $0..$9 and \ escapes as ICU defines them.
    std::string replaceAll(std::string_view text, std::string_view replacementTemplate) const;
    // Replaces every match with what the function returns for it.
    std::string replaceAll(std::string_view text, const std::function<std::string(const Match&)>& replacement) const;

    // The text with every pattern metacharacter escaped, so it matches itself literally.
    static std::string escape(std::string_view text);

private:
    struct Compiled;
    std::shared_ptr<const Compiled> m_compiled;
};

// Unicode helpers over UTF-8 text. Invalid UTF-8 sequences count as one U+FFFD each.
namespace Text {

// User-perceived characters (extended grapheme clusters): "é" spelled e + combining accent is 1.
std::size_t graphemeCount(std::string_view text);
// The text cut into user-perceived characters.
std::vector<std::string_view> graphemes(std::string_view text);

// The code point that starts at byte pos (pos < text.size()). An invalid, overlong or cut-off
// sequence gives U+FFFD with length 1 and valid false, so a walk over any bytes always advances.
struct CodePoint {
    char32_t value;
    std::size_t length;
    bool valid;
};
CodePoint decode(std::string_view text, std::size_t pos);
// Appends the UTF-8 form of a code point (U+FFFD for a surrogate or a value past U+10FFFF).
void appendUtf8(std::string& out, char32_t codePoint);

std::u16string toUtf16(std::string_view text);
std::string toUtf8(std::u16string_view text);
std::u32string toCodePoints(std::string_view text);
std::string toUtf8(std::u32string_view codePoints);

// Lengths and offsets in UTF-16 units (as the Parts count) and in code points (as AT-SPI counts).
std::size_t utf16Length(std::string_view text);
// The UTF-16 offset of a UTF-8 byte offset (clamped to the text).
std::size_t utf16Offset(std::string_view text, std::size_t utf8Offset);
std::size_t codePointCount(std::string_view text);
std::size_t codePointOffset(std::string_view text, std::size_t utf8Offset);

// Case mapping without a locale (the root locale's full mappings: "ß" upper-cases to "SS").
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);
// Case folding for comparisons; with diacritics also dropped ("É" and "e" fold alike).
std::string caseFolded(std::string_view text);
std::string folded(std::string_view text, bool dropDiacritics = true);
bool equalsIgnoringCase(std::string_view a, std::string_view b);
// Order for lists shown to the user: the current locale's collation, ignoring case.
int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);

// Trims Unicode whitespace and line breaks at both ends.
std::string_view trimmed(std::string_view text);
// The text without blanks (isBlank) at both ends; line breaks stay.
std::string_view trimmedBlanks(std::string_view text);

// Code-point classes by their Unicode properties.
bool isLetter(char32_t c);
bool isDigit(char32_t c); // has a numeric value (decimal digits and other numerals)
bool isWhitespace(char32_t c); // White_Space, line breaks included
bool isBlank(char32_t c); // the horizontal tab and the space separators, no line breaks
bool isPunctuation(char32_t c);

} // namespace Text
} // namespace tamblor
