/*
 * Rewrites dictated text by the user's replacement rules and finds stored snippets by their spoken
 * names. Rules are first held against the whole text and then run one after another, each on what
 * the earlier ones left. Snippets are looked up by a normalised key: exactly, then without a
 * spoken lead-in, and at last by edit distance. The operations leave the dictionary itself
 * unchanged; learning a correction returns a modified copy.
 */
#include "text/PersonalDictionary.h"

#include "support/Text.h"
#include "text/ShapingText.h"
#include "text/SoundAlike.h"

#include <algorithm>
#include <limits>

namespace tamblor {
namespace {

// Stored in lower case, because snippetKey compares them with pieces it has already lower-cased.
constexpr std::array<std::u32string_view, 6> fillerWords{U"um", U"uh", U"ähm", U"äh", U"ehm", U"erm"};

// Lower-cased, cut at white space and "-", pieces joined by single spaces.
std::string normalize(std::string_view text)
{
    std::string result;
    for (const auto& piece :
        ShapingText::split(Text::lowercased(text), [](char32_t c) { return Text::isWhitespace(c) || c == U'-'; })) {
        if (!result.empty()) {
            result += ' ';
        }
        result += piece;
    }
    return result;
}

// The text trimmed of white space and then of ".!?,;:" at both ends.
std::string_view wholeTextCore(std::string_view text)
{
    constexpr std::string_view marks = ".!?,;:";
    text = Text::trimmed(text);
    const auto first = text.find_first_not_of(marks);
    // A text of nothing but marks has no core; the empty result tells apply that no phrase was
    // spoken.
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(marks) - first + 1);
}

// The pattern of one rule: its words literally, any white space or hyphens between them, and no
// letter or digit directly before or after.
std::optional<std::string> phrasePattern(std::string_view say)
{
    const auto words = ShapingText::split(say, Text::isWhitespace);
    if (words.empty()) {
        return std::nullopt;
    }
    // The look-arounds keep a rule for "art" from changing "party". They test for letters and
    // digits of any script, not only ASCII ones.
    std::string pattern = "(?<![\\p{L}\\p{N}])";
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) {
            // A rule for "e mail" thus also matches "e-mail". A hyphen written inside the phrase
            // is not a gap, as the split is at white space only: a rule for "e-mail" needs that
            // hyphen in running text.
            pattern += "[\\s\\-]+";
        }
        pattern += Regex::escape(words[i]);
    }
    pattern += "(?![\\p{L}\\p{N}])";
    return pattern;
}

// The text folded for case and accents with every run of white space and hyphens made one space: where
// a phrase matches a text, the phrase's search form occurs in the text's.
std::string searchForm(std::string_view text)
{
    // ASCII text has no accents to fold, so it skips the folding call and is lower-cased byte by
    // byte below.
    const bool ascii = ShapingText::isAscii(text);
    std::string folded = ascii ? std::string(text) : Text::folded(text);
    std::string form;
    form.reserve(folded.size());
    bool inGap = false;
    for (const auto& c : ShapingText::codePoints(folded)) {
        if (Text::isWhitespace(c.value) || c.value == U'-') {
            if (!inGap) {
                form += ' ';
            }
            inGap = true;
            continue;
        }
        inGap = false;
        if (ascii) {
            form += static_cast<char>(c.value >= 'A' && c.value <= 'Z' ? c.value + ('a' - 'A') : c.value);
        } else {
            form.append(folded, c.begin, c.end - c.begin);
        }
    }
    return form;
}

bool containsIgnoringCase(const std::vector<std::string>& list, std::string_view item)
{
    return std::any_of(
        list.begin(), list.end(), [&](const std::string& entry) { return Text::equalsIgnoringCase(entry, item); });
}

std::string withoutSpaces(std::string text)
{
    std::erase(text, ' ');
    return text;
}

} // namespace

const std::array<std::string_view, 11> PersonalDictionary::snippetLeads{
    "insert my",
    "paste my",
    "type my",
    "insert",
    "paste",
    "type",
    "my",
    "füge meine",
    "meine",
    "meinen",
    "mein",
};

bool PersonalDictionary::sameContent(const PersonalDictionary& other) const
{
    const auto sameRule
        = [](const Replacement& a, const Replacement& b) { return a.say == b.say && a.write == b.write; };
    const auto sameSnippet = [](const Snippet& a, const Snippet& b) { return a.name == b.name && a.text == b.text; };
    // Order and letter case count: the same words in another order are different content.
    return words == other.words && std::ranges::equal(replacements, other.replacements, sameRule)
        && std::ranges::equal(snippets, other.snippets, sameSnippet);
}

PersonalDictionary PersonalDictionary::teaching(std::string_view heard, std::string_view correct, bool addToWords) const
{
    const std::string heardText(Text::trimmed(heard));
    const std::string correctText(Text::trimmed(correct));
    PersonalDictionary result = *this;
    if (heardText.empty() || correctText.empty()) {
        return result;
    }
    // The comparison respects case, so hearing "github" for "GitHub" is learned as a rule. When
    // both texts are equal no rule is made, but the word may still be added.
    if (heardText != correctText) {
        // Rules for the same phrase in any letter case are removed first, so one phrase never
        // keeps two competing rules. The new rule goes to the end and therefore runs last in
        // apply.
        std::erase_if(result.replacements,
            [&](const Replacement& rule) { return Text::equalsIgnoringCase(rule.say, heardText); });
        result.replacements.push_back(Replacement{QUuid::createUuid(), heardText, correctText});
    }
    if (addToWords && !containsIgnoringCase(result.words, correctText)) {
        result.words.push_back(correctText);
    }
    return result;
}

std::vector<PersonalDictionary::Replacement> PersonalDictionary::activeReplacements() const
{
    std::vector<Replacement> active;
    for (const auto& rule : replacements) {
        if (!Text::trimmedBlanks(rule.say).empty()) {
            active.push_back(rule);
        }
    }
    return active;
}

std::string PersonalDictionary::apply(std::string_view text) const
{
    const auto rules = activeReplacements();
    if (rules.empty()) {
        return std::string(text);
    }

    // A dictation that is nothing but one rule's phrase becomes exactly that rule's text. A text
    // without any word never counts as a phrase (an empty dictation stays empty).
    const std::string core = normalize(wholeTextCore(text));
    if (!core.empty()) {
        for (const auto& rule : rules) {
            // Both sides are normalised, so "My mail." meets a rule for "my-mail" and the full
            // stop is dropped with the rest. The first fitting rule in stored order wins.
            if (normalize(rule.say) == core) {
                return rule.write;
            }
        }
    }

    std::string result(text);
    std::string searchable = searchForm(result);
    for (const auto& rule : rules) {
        // Cheap pre-check: a match needs the rule's words, folded, somewhere in the text.
        std::string phrase = searchForm(rule.say);
        // Blanks or hyphens at the ends of the phrase would demand a space in the text that a
        // match need not have. A phrase of hyphens alone becomes empty here (npos + 1 wraps to 0);
        // it is found in any text, so the regex decides.
        phrase.erase(0, phrase.find_first_not_of(' '));
        phrase.erase(phrase.find_last_not_of(' ') + 1);
        if (searchable.find(phrase) == std::string::npos) {
            continue;
        }
        const auto pattern = phrasePattern(rule.say);
        const Regex* regex = pattern ? ShapingText::cachedRegex(*pattern, Regex::CaseInsensitive) : nullptr;
        // A rule whose pattern gives no usable regex is skipped and the others still run.
        if (regex == nullptr) {
            continue;
        }
        std::string replaced = regex->replaceAll(result, [&](const Regex::Match&) { return rule.write; });
        if (replaced != result) {
            result = std::move(replaced);
            // The search form must follow each change, or the pre-check would miss words an
            // earlier rule has just written: with "a" to "b" and then "b" to "c", an "a" ends as
            // "c".
            searchable = searchForm(result);
        }
    }
    return result;
}

std::string PersonalDictionary::vocabulary(std::string_view adding) const
{
    std::vector<std::string> list;
    // The user's own words go in first, in their order and with any repeats; only the later
    // additions are checked for duplicates.
    for (const auto& word : words) {
        auto trimmed = Text::trimmedBlanks(word);
        if (!trimmed.empty()) {
            list.emplace_back(trimmed);
        }
    }
    const auto appendNew = [&](std::string_view entry) {
        // Ignores case and keeps the spelling already listed: "GitHub" among the words and
        // "github, Qt" as the addition give "GitHub, Qt".
        if (!containsIgnoringCase(list, entry)) {
            list.emplace_back(entry);
        }
    };
    for (const auto& abbreviation : snippetAbbreviations()) {
        appendNew(abbreviation);
    }
    for (const auto& piece : ShapingText::split(adding, [](char32_t c) { return c == U','; })) {
        const auto trimmed = Text::trimmedBlanks(piece);
        if (!trimmed.empty()) {
            appendNew(trimmed);
        }
    }
    std::string joined;
    for (const auto& entry : list) {
        if (!joined.empty()) {
            joined += ", ";
        }
        joined += entry;
    }
    return joined;
}

std::vector<std::string> PersonalDictionary::snippetAbbreviations() const
{
    std::vector<std::string> found;
    for (const auto& snippet : snippets) {
        for (const auto& piece :
            ShapingText::split(snippet.name, [](char32_t c) { return !Text::isLetter(c) && !Text::isDigit(c); })) {
            const auto length = Text::graphemeCount(piece);
            // Length counts graphemes, and a piece must equal its own upper-case form. From "My
            // VAT 2024" this drops "My" but lets "2024" through, which the letter check below
            // removes.
            if (length < 2 || length > 6 || Text::uppercased(piece) != piece) {
                continue;
            }
            const auto codePoints = Text::toCodePoints(piece);
            if (std::none_of(codePoints.begin(), codePoints.end(), Text::isLetter)) {
                continue;
            }
            if (std::find(found.begin(), found.end(), piece) == found.end()) {
                found.emplace_back(piece);
            }
        }
    }
    return found;
}

std::string PersonalDictionary::snippetKey(std::string_view text)
{
    auto pieces = ShapingText::split(
        Text::lowercased(text), [](char32_t c) { return !Text::isLetter(c) && !Text::isDigit(c); });
    auto first = pieces.begin();
    // Only fillers at the start are skipped: "Um, insert my Signature!" becomes "insert my
    // signature", while an "um" between other words stays. A text of fillers alone gives an empty
    // key, which names no snippet.
    while (first != pieces.end()
        && std::find(fillerWords.begin(), fillerWords.end(), Text::toCodePoints(*first)) != fillerWords.end()) {
        ++first;
    }
    std::string key;
    for (auto it = first; it != pieces.end(); ++it) {
        if (!key.empty()) {
            key += ' ';
        }
        key += *it;
    }
    return key;
}

std::optional<PersonalDictionary::Snippet> PersonalDictionary::snippet(std::string_view spoken) const
{
    const std::string spokenKey = snippetKey(spoken);
    if (spokenKey.empty()) {
        return std::nullopt;
    }

    // Points into the snippets member, which this const method leaves alone; callers get a copy.
    struct Usable {
        const Snippet* snippet;
        std::string key;
    };
    std::vector<Usable> usable;
    for (const auto& candidate : snippets) {
        auto key = snippetKey(candidate.name);
        // A snippet with a blank text or a name without letters and digits can never be found, not
        // even by an exact name.
        if (!key.empty() && !Text::trimmed(candidate.text).empty()) {
            usable.push_back({&candidate, std::move(key)});
        }
    }
    const auto exact = [&](std::string_view key) -> const Snippet* {
        for (const auto& entry : usable) {
            if (entry.key == key) {
                return entry.snippet;
            }
        }
        return nullptr;
    };

    if (const Snippet* found = exact(spokenKey)) {
        return *found;
    }
    std::vector<std::string> candidates{spokenKey};
    for (const auto lead : snippetLeads) {
        // The space check keeps the lead "type" from cutting into "typewriter". Several leads may
        // fit: "insert my signature" is tried as "signature" after "insert my" and as "my
        // signature" after "insert".
        if (spokenKey.size() > lead.size() && spokenKey.starts_with(lead) && spokenKey[lead.size()] == ' ') {
            const std::string rest = spokenKey.substr(lead.size() + 1);
            if (const Snippet* found = exact(rest)) {
                return *found;
            }
            candidates.push_back(rest);
        }
    }
    for (auto& candidate : candidates) {
        // Spaces go only now, after the exact lookups, so that a word heard in two parts costs
        // nothing: "sig nature" equals "signature".
        candidate = withoutSpaces(std::move(candidate));
    }

    const Snippet* best = nullptr;
    std::size_t bestDistance = std::numeric_limits<std::size_t>::max();
    bool tie = false;
    for (const auto& entry : usable) {
        const std::string nameKey = withoutSpaces(entry.key);
        const std::size_t length = Text::graphemeCount(nameKey);
        // In a short name a single edit can already make another word, so names under six
        // characters need an exact match.
        if (length < 6) {
            continue;
        }
        // "signature" has nine characters and allows one edit; two are allowed from twelve
        // characters on.
        const std::size_t allowance = length >= 12 ? 2 : 1;
        std::size_t distance = std::numeric_limits<std::size_t>::max();
        for (const auto& candidate : candidates) {
            distance = std::min(distance, SoundAlike::editDistance(nameKey, candidate));
        }
        if (distance > allowance) {
            continue;
        }
        // A strictly closer name clears an earlier tie: distances 1, 1, 0 pick the third snippet,
        // while 1, 1 alone leave a tie and so no result. Guessing between equals would insert the
        // wrong text.
        if (best == nullptr || distance < bestDistance) {
            best = entry.snippet;
            bestDistance = distance;
            tie = false;
        } else if (distance == bestDistance) {
            tie = true;
        }
    }
    if (tie || best == nullptr) {
        return std::nullopt;
    }
    return *best;
}

std::string PersonalDictionary::trimmedPhrase(std::string_view text)
{
    const auto isWordCharacter = [](std::string_view grapheme) {
        const auto codePoints = Text::toCodePoints(grapheme);
        return !codePoints.empty() && (Text::isLetter(codePoints.front()) || Text::isDigit(codePoints.front()));
    };
    const auto graphemes = Text::graphemes(Text::trimmed(text));
    const auto first = std::find_if(graphemes.begin(), graphemes.end(), isWordCharacter);
    if (first == graphemes.end()) {
        return {};
    }
    const auto last = std::find_if(graphemes.rbegin(), graphemes.rend(), isWordCharacter);
    // The graphemes are views into the text, so the first and last word characters bound one
    // continuous stretch. Inner punctuation is kept: "(Hello, world)!" gives "Hello, world".
    const char* begin = first->data();
    const char* end = last->data() + last->size();
    return std::string(begin, end);
}

} // namespace tamblor
