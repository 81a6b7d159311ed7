/*
 * Rewrites American spellings in a text as British ones by looking up whole words, with no grammar
 * or context involved. A pattern picks out runs of ASCII letters, and each one is lower-cased,
 * checked against the caller's protected words and then looked up in a table. Words without an
 * entry come back as they were, while the others take the British form in the capitals of the
 * original. The table joins a list of irregular pairs with each combination of a stem and an
 * "-ize" ending. Table and pattern are built on first use and only read afterwards.
 */
#include "text/Spelling.h"

#include "support/Text.h"

#include <optional>
#include <utility>

namespace tamblor::Spelling {
namespace {

// Keys must be lower case, because words are lower-cased before the lookup. Only whole words
// match, so an inflected form needs its own row: "colors" is not derived from "color".
constexpr std::pair<std::string_view, std::string_view> wordPairs[] = {
    {"color", "colour"},
    {"colors", "colours"},
    {"colored", "coloured"},
    {"coloring", "colouring"},
    {"colorful", "colourful"},
    {"favorite", "favourite"},
    {"favorites", "favourites"},
    {"behavior", "behaviour"},
    {"behaviors", "behaviours"},
    {"honor", "honour"},
    {"honors", "honours"},
    {"humor", "humour"},
    {"labor", "labour"},
    {"neighbor", "neighbour"},
    {"neighbors", "neighbours"},
    {"neighborhood", "neighbourhood"},
    {"flavor", "flavour"},
    {"flavors", "flavours"},
    {"harbor", "harbour"},
    {"rumor", "rumour"},
    {"rumors", "rumours"},
    {"endeavor", "endeavour"},
    {"savior", "saviour"},
    {"center", "centre"},
    {"centers", "centres"},
    {"centered", "centred"},
    {"theater", "theatre"},
    {"theaters", "theatres"},
    {"fiber", "fibre"},
    {"liter", "litre"},
    {"liters", "litres"},
    {"somber", "sombre"},
    {"traveling", "travelling"},
    {"traveled", "travelled"},
    {"traveler", "traveller"},
    {"travelers", "travellers"},
    {"canceled", "cancelled"},
    {"canceling", "cancelling"},
    {"modeling", "modelling"},
    {"modeled", "modelled"},
    {"labeled", "labelled"},
    {"labeling", "labelling"},
    {"fueled", "fuelled"},
    {"signaled", "signalled"},
    {"defense", "defence"},
    {"offense", "offence"},
    {"catalog", "catalogue"},
    {"catalogs", "catalogues"},
    {"gray", "grey"},
    {"mom", "mum"},
    {"moms", "mums"},
    {"jewelry", "jewellery"},
    {"aluminum", "aluminium"},
    {"pajamas", "pyjamas"},
    {"fulfill", "fulfil"},
    {"enroll", "enrol"},
    {"skillful", "skilful"},
    {"analyze", "analyse"},
    {"analyzed", "analysed"},
    {"analyzing", "analysing"},
    {"paralyze", "paralyse"},
    {"judgment", "judgement"},
    {"aging", "ageing"},
    {"airplane", "aeroplane"},
    {"tire", "tyre"},
    {"tires", "tyres"},
};

// Each stem is combined with all eight endings below, so "organ" yields "organize" to
// "organizers". Listing stems, instead of turning every "-ize" into "-ise", leaves words such as
// "size" and "prize" alone.
constexpr std::string_view stems[] = {
    "organ",
    "real",
    "recogn",
    "apolog",
    "custom",
    "optim",
    "priorit",
    "summar",
    "final",
    "minim",
    "maxim",
    "emphas",
    "special",
    "util",
    "categor",
    "standard",
    "critic",
    "memor",
    "visual",
    "author",
    "personal",
    "modern",
    "symbol",
    "character",
    "familiar",
    "general",
    "normal",
    "stabil",
    "synchron",
    "harmon",
    "industrial",
    "global",
    "local",
    "central",
    "capital",
    "commercial",
    "digit",
    "monet",
    "mobil",
    "revolution",
    "sanit",
    "social",
    "sympath",
    "theor",
    "vocal",
    "legitim",
    "incentiv",
    "idol",
    "initial",
    "hospital",
    "equal",
    "energ",
};

constexpr std::pair<std::string_view, std::string_view> suffixPairs[] = {
    {"ize", "ise"},
    {"ized", "ised"},
    {"izes", "ises"},
    {"izing", "ising"},
    {"ization", "isation"},
    {"izations", "isations"},
    {"izer", "iser"},
    {"izers", "isers"},
};

// Comparing ranges directly keeps the result independent of the locale and accepts negative char
// values, which std::isupper does not.
bool isAsciiUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}

// ASCII is enough here, since the pattern in british passes on only the letters A to Z and the
// table keys are ASCII too.
std::string asciiLower(std::string_view word)
{
    std::string lower(word);
    for (char& c : lower) {
        if (isAsciiUpper(c)) {
            c = static_cast<char>(c + ('a' - 'A'));
        }
    }
    return lower;
}

std::string asciiUpper(std::string_view word)
{
    std::string upper(word);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - ('a' - 'A'));
        }
    }
    return upper;
}

// The British form written the way the word was: all capitals, a capital first letter, or as in the table.
std::string replacementFor(std::string_view word, const std::unordered_set<std::string>& protectedWords)
{
    const std::string lower = asciiLower(word);
    // Protection is tested on the lower-cased word, so "center" in the set also keeps "Center" and
    // "CENTER" as written.
    if (protectedWords.contains(lower)) {
        return std::string(word);
    }
    const auto& table = words();
    const auto entry = table.find(lower);
    if (entry == table.end()) {
        return std::string(word);
    }
    std::string british = entry->second;
    // A word equal to its own upper-case form is all capitals, so "COLOR" becomes "COLOUR". A lone
    // capital letter is not taken as such and falls to the first-capital case below.
    if (word.size() > 1 && asciiUpper(word) == word) {
        return asciiUpper(british);
    }
    // Only the first letter counts for mixed capitals: "CoLoR" becomes "Colour" and "cOLOR"
    // becomes "colour". The word can't be empty here, as an empty one has no table entry and has
    // already been returned.
    if (isAsciiUpper(word.front())) {
        british.front() = asciiUpper(british.substr(0, 1)).front();
    }
    return british;
}

} // namespace

const std::unordered_map<std::string, std::string>& words()
{
    // Initialisation of a local static is thread-safe, and the table is const afterwards, so
    // callers can share the returned reference without a lock.
    static const auto table = [] {
        std::unordered_map<std::string, std::string> built;
        for (const auto& [american, british] : wordPairs) {
            built.insert_or_assign(std::string(american), std::string(british));
        }
        for (const auto stem : stems) {
            for (const auto& [american, british] : suffixPairs) {
                // If a key occurs twice, the later value wins, so a stem combination overrides an
                // equal key from the pair list.
                built.insert_or_assign(
                    std::string(stem) + std::string(american), std::string(stem) + std::string(british));
            }
        }
        return built;
    }();
    return table;
}

std::string british(std::string_view text, const std::unordered_set<std::string>& protectedWords)
{
    // The pattern is compiled once. If that fails, the empty optional is kept and each call
    // returns its text unchanged instead of throwing. The word boundaries leave letters joined to
    // digits or underscores alone, so "color2" stays, while "color-coded" becomes "colour-coded".
    static const std::optional<Regex> wordPattern = []() -> std::optional<Regex> {
        try {
            return Regex("\\b[A-Za-z]+\\b");
        } catch (const RegexError&) {
            return std::nullopt;
        }
    }();
    if (!wordPattern) {
        return std::string(text);
    }
    return wordPattern->replaceAll(
        text, [&](const Regex::Match& match) { return replacementFor(match.text(text), protectedWords); });
}

} // namespace tamblor::Spelling
