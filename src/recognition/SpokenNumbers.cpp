/*
 * Compares numbers by the digits they say, whether spoken or written. Words are cut into tokens
 * with one table of English and German number words, and a single reader, readNumber, takes one
 * number at a time off the token list. Both the measuring of a run and the spelling out of its
 * digits go through that reader, so a change to its grammar shifts both. The opposite direction
 * builds the English wordings of a written number, and finds what is left to say by turning the
 * beginnings of those wordings back into digits. Only constant tables are kept between calls.
 */
#include "recognition/SpokenNumbers.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace tamblor::SpokenNumbers {
namespace {

// ordinal covers every ordinal word, from "first" to "hundredth". oh has no table row: runLength
// and digits make it themselves from "oh" or "o", and handle it and digits before readNumber could
// meet them.
enum class Kind { digits, small, tens, hundred, thousand, ordinal, oh, und };

// A digits token leaves value at 0 and carries its number in text, so its length and leading zeros
// survive: "007" stays "007".
struct Token {
    Kind kind;
    int value = 0;
    std::u32string text = {}; // the digits of a word written with them
};

// Rows may stand in any order, since tokens picks the longest match. The size given to numberWords
// must equal its rows: a larger one would add rows with empty letters, and tokens calls front() on
// each.
struct NumberWord {
    std::u32string_view letters;
    Kind kind;
    int value;
};

// English and German, case-folded ("ß" as "ss").
constexpr std::array<NumberWord, 90> numberWords = {{
    {U"zero", Kind::small, 0},
    {U"one", Kind::small, 1},
    {U"two", Kind::small, 2},
    {U"three", Kind::small, 3},
    {U"four", Kind::small, 4},
    {U"five", Kind::small, 5},
    {U"six", Kind::small, 6},
    {U"seven", Kind::small, 7},
    {U"eight", Kind::small, 8},
    {U"nine", Kind::small, 9},
    {U"ten", Kind::small, 10},
    {U"eleven", Kind::small, 11},
    {U"twelve", Kind::small, 12},
    {U"thirteen", Kind::small, 13},
    {U"fourteen", Kind::small, 14},
    {U"fifteen", Kind::small, 15},
    {U"sixteen", Kind::small, 16},
    {U"seventeen", Kind::small, 17},
    {U"eighteen", Kind::small, 18},
    {U"nineteen", Kind::small, 19},
    {U"twenty", Kind::tens, 20},
    {U"thirty", Kind::tens, 30},
    {U"forty", Kind::tens, 40},
    {U"fifty", Kind::tens, 50},
    {U"sixty", Kind::tens, 60},
    {U"seventy", Kind::tens, 70},
    {U"eighty", Kind::tens, 80},
    {U"ninety", Kind::tens, 90},
    {U"hundred", Kind::hundred, 100},
    {U"thousand", Kind::thousand, 1000},
    {U"first", Kind::ordinal, 1},
    {U"second", Kind::ordinal, 2},
    {U"third", Kind::ordinal, 3},
    {U"fourth", Kind::ordinal, 4},
    {U"fifth", Kind::ordinal, 5},
    {U"sixth", Kind::ordinal, 6},
    {U"seventh", Kind::ordinal, 7},
    {U"eighth", Kind::ordinal, 8},
    {U"ninth", Kind::ordinal, 9},
    {U"tenth", Kind::ordinal, 10},
    {U"eleventh", Kind::ordinal, 11},
    {U"twelfth", Kind::ordinal, 12},
    {U"thirteenth", Kind::ordinal, 13},
    {U"fourteenth", Kind::ordinal, 14},
    {U"fifteenth", Kind::ordinal, 15},
    {U"sixteenth", Kind::ordinal, 16},
    {U"seventeenth", Kind::ordinal, 17},
    {U"eighteenth", Kind::ordinal, 18},
    {U"nineteenth", Kind::ordinal, 19},
    {U"twentieth", Kind::ordinal, 20},
    {U"thirtieth", Kind::ordinal, 30},
    {U"fortieth", Kind::ordinal, 40},
    {U"fiftieth", Kind::ordinal, 50},
    {U"sixtieth", Kind::ordinal, 60},
    {U"seventieth", Kind::ordinal, 70},
    {U"eightieth", Kind::ordinal, 80},
    {U"ninetieth", Kind::ordinal, 90},
    {U"hundredth", Kind::ordinal, 100},
    {U"null", Kind::small, 0},
    {U"ein", Kind::small, 1},
    {U"eins", Kind::small, 1},
    {U"zwei", Kind::small, 2},
    {U"drei", Kind::small, 3},
    {U"vier", Kind::small, 4},
    {U"f\u00fcnf", Kind::small, 5},
    {U"sechs", Kind::small, 6},
    {U"sieben", Kind::small, 7},
    {U"acht", Kind::small, 8},
    {U"neun", Kind::small, 9},
    {U"zehn", Kind::small, 10},
    {U"elf", Kind::small, 11},
    {U"zw\u00f6lf", Kind::small, 12},
    {U"dreizehn", Kind::small, 13},
    {U"vierzehn", Kind::small, 14},
    {U"f\u00fcnfzehn", Kind::small, 15},
    {U"sechzehn", Kind::small, 16},
    {U"siebzehn", Kind::small, 17},
    {U"achtzehn", Kind::small, 18},
    {U"neunzehn", Kind::small, 19},
    {U"zwanzig", Kind::tens, 20},
    {U"dreissig", Kind::tens, 30},
    {U"vierzig", Kind::tens, 40},
    {U"f\u00fcnfzig", Kind::tens, 50},
    {U"sechzig", Kind::tens, 60},
    {U"siebzig", Kind::tens, 70},
    {U"achtzig", Kind::tens, 80},
    {U"neunzig", Kind::tens, 90},
    {U"hundert", Kind::hundred, 100},
    {U"tausend", Kind::thousand, 1000},
    // Within a word only: "einundzwanzig".
    {U"und", Kind::und, 0},
}};

bool hasDigit(std::u32string_view letters)
{
    return std::any_of(letters.begin(), letters.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; });
}

// A word's number words, the longest first at each place ("twentyfive": twenty, five); none
// unless they make the whole word.
std::optional<std::vector<Token>> tokens(std::u32string_view letters)
{
    // An empty word would otherwise fall through the loop with nothing found, and front() below
    // needs a token.
    if (letters.empty())
        return std::nullopt;
    if (hasDigit(letters)) {
        // As written, but an ordinal's ending: "21st" says 21 as "twenty first" does.
        std::u32string_view digits = letters;
        for (const std::u32string_view ending : {U"st", U"nd", U"rd", U"th"}) {
            // The ending goes only when a digit stands right before it, and the size test keeps
            // that index in range. Other letters stay in the token's text, as in "3pm".
            if (digits.size() > ending.size() && digits.ends_with(ending)) {
                const char32_t last = digits[digits.size() - ending.size() - 1];
                if (last >= U'0' && last <= U'9')
                    digits.remove_suffix(ending.size());
            }
        }
        return std::vector<Token>{{Kind::digits, 0, std::u32string(digits)}};
    }
    // The number words by their first letter: most words begin with no number's letter.
    static const std::array<std::vector<const NumberWord*>, 128> byFirst = [] {
        std::array<std::vector<const NumberWord*>, 128> all;
        for (const NumberWord& word : numberWords)
            all[word.letters.front() % 128].push_back(&word);
        return all;
    }();
    std::vector<Token> found;
    while (!letters.empty()) {
        const NumberWord* longest = nullptr;
        if (letters.front() < 128) {
            // "sixteen" matches both "six" and "sixteen"; taking the shorter would leave "teen",
            // which no row begins, and lose the word.
            for (const NumberWord* word : byFirst[letters.front()]) {
                if (letters.starts_with(word->letters) && (!longest || word->letters.size() > longest->letters.size()))
                    longest = word;
            }
        }
        // One unmatched rest rejects the whole word: "tension" starts with "ten" but isn't a
        // number.
        if (!longest)
            return std::nullopt;
        found.push_back({longest->kind, longest->value});
        letters.remove_prefix(longest->letters.size());
    }
    // "und" only links parts inside a word, so "und" alone or "undzwei" is no number.
    if (found.front().kind == Kind::und || found.back().kind == Kind::und)
        return std::nullopt;
    return found;
}

std::u32string decimal(int value)
{
    std::u32string text;
    // The body runs before the test so that 0 gives "0" rather than an empty string.
    do {
        text.insert(text.begin(), static_cast<char32_t>(U'0' + value % 10));
        value /= 10;
    } while (value > 0);
    return text;
}

// Reads one number from `at` as a speaker says it: below a hundred ("twenty five", "twenty
// first"), hundreds and thousands made of those ("eight hundred and fifty"). `ordinal` becomes
// whether it ends as an ordinal; `at` moves past it. A number said on two digits at a time after
// one that was `first` leaves a digit that is `first` again before another tens to the number it
// begins: "six twenty six twenty" is 6:20 twice.
int readNumber(const std::vector<Token>& all, std::size_t& at, bool& ordinal, std::optional<int> first = {})
{
    // False past the end, which lets the rules below look one or two tokens ahead without checking
    // bounds.
    const auto is = [&](std::size_t i, Kind kind) { return i < all.size() && all[i].kind == kind; };
    const auto belowHundred = [&](std::size_t& i) -> std::optional<int> {
        if (is(i, Kind::tens)) {
            const int tens = all[i++].value;
            // Only 1 to 9 can follow a tens word: "twenty five" is 25, while "twenty ten" stays 20
            // and leaves the 10. The last condition leaves the second "six" of "six twenty six
            // twenty" unread when first is 6.
            if ((is(i, Kind::small) || is(i, Kind::ordinal)) && all[i].value >= 1 && all[i].value <= 9
                && !(first && is(i, Kind::small) && all[i].value == *first && is(i + 1, Kind::tens))) {
                ordinal = all[i].kind == Kind::ordinal;
                return tens + all[i++].value;
            }
            return tens;
        }
        // Has to come before the plain small case, which would take the "fünf" alone and leave
        // "und" and "zwanzig" behind.
        if (is(i, Kind::small) && all[i].value >= 1 && all[i].value <= 9 && is(i + 1, Kind::und)
            && is(i + 2, Kind::tens)) {
            // "fünfundzwanzig"
            const int units = all[i].value;
            i += 2;
            return all[i++].value + units;
        }
        // "hundredth" is kept out by the limit of 100 and reaches the fallback at the end of
        // readNumber.
        if (is(i, Kind::small) || (is(i, Kind::ordinal) && all[i].value < 100)) {
            ordinal = all[i].kind == Kind::ordinal;
            return all[i++].value;
        }
        return std::nullopt;
    };
    // What a number goes on with after its hundred (`multiplier`) or thousand, unless its last
    // word begins another of those: "two hundred two hundred" is 200 twice, "five hundred fifty
    // five hundred" 550 and 500, "two thousand two thousand" 2000 twice.
    const auto rest = [&](std::size_t& i, const auto& read, Kind multiplier) -> std::optional<int> {
        // Reads ahead on a copy of the position, so i moves only over words that are accepted.
        std::size_t end = i;
        const bool ordinalBefore = ordinal;
        const std::optional<int> value = read(end);
        if (!value || !is(end, multiplier) || ordinal) {
            i = end;
            return value;
        }
        ordinal = ordinalBefore;
        // In "five hundred fifty five hundred" the read gives 55 and stops before "hundred". Since
        // it took two tokens beginning with a tens word, only the 50 is kept, and "five" is left
        // to begin 500.
        if (is(i, Kind::tens) && end == i + 2)
            return all[i++].value; // "fifty" of "fifty five hundred"
        // Nothing is taken: in "two hundred two hundred" the second "two" belongs to the next
        // number.
        return std::nullopt;
    };
    const auto belowThousand = [&](std::size_t& i) -> std::optional<int> {
        std::optional<int> value = belowHundred(i);
        // The hundred needs no number before it ("hundred" is 100), and any number below a hundred
        // but zero multiplies it: "nineteen hundred" is 1900. An ordinal ends its number, so
        // "first hundred" isn't multiplied.
        if (is(i, Kind::hundred) && !ordinal && (!value || *value >= 1)) {
            value = value.value_or(1) * 100;
            ++i;
            if (is(i, Kind::und))
                ++i; // "zweihundertundzwei"
            if (const std::optional<int> more = rest(i, belowHundred, Kind::hundred))
                *value += *more;
        }
        return value;
    };
    std::optional<int> value = belowThousand(at);
    // At most one thousand, and one hundred on each side of it, enter a number, so the value stays
    // near ten million at the highest and fits an int.
    if (is(at, Kind::thousand) && !ordinal) {
        value = value.value_or(1) * 1000;
        ++at;
        if (is(at, Kind::und))
            ++at; // "zweitausendundzwei"
        if (const std::optional<int> more = rest(at, belowThousand, Kind::thousand))
            *value += *more;
    }
    // Moves on by one token even here, so callers that loop on `at` come to an end. The caller
    // must pass a position inside the list.
    if (!value) {
        // A word no number begins with ("hundredth" alone, a stray "und"): as written.
        ordinal = all[at].kind == Kind::ordinal;
        return all[at++].value;
    }
    return *value;
}

} // namespace

// Collects tokens as far as the words allow, then reads as many as make one number. The result
// counts words, not tokens: "twentyfive" gives two tokens but counts once.
std::size_t runLength(const std::vector<std::u32string>& words, std::size_t from)
{
    // The number words from `from` on, each token with the word it came from.
    std::vector<Token> all;
    std::vector<std::size_t> wordOf;
    for (std::size_t at = from; at < words.size(); ++at) {
        const std::u32string& word = words[at];
        // A linking word counts only between spelled number words, so a trailing "and" or "oh"
        // isn't taken in: "seven oh well" has a run of 1.
        const bool joins = at > from && at + 1 < words.size() && tokens(words[at + 1]) && !hasDigit(words[at + 1])
            && !all.empty() && all.back().kind != Kind::digits;
        // "and" adds no token but is still counted, because the length comes from word positions:
        // "eight hundred and fifty" has tokens from words 0, 1 and 3, which gives 4.
        if (joins && word == U"and" && (all.back().kind == Kind::hundred || all.back().kind == Kind::thousand))
            continue; // "eight hundred and fifty"
        if (joins && (word == U"oh" || word == U"o") && all.back().kind != Kind::hundred
            && all.back().kind != Kind::thousand) {
            all.push_back({Kind::oh});
            wordOf.push_back(at);
            continue; // "seven oh five"
        }
        const auto found = tokens(word);
        if (!found)
            break;
        all.insert(all.end(), found->begin(), found->end());
        wordOf.insert(wordOf.end(), found->size(), at);
    }
    // Reached when the first word is no number, or when `from` is past the end.
    if (all.empty())
        return 0;
    if (all.front().kind == Kind::digits)
        return 1; // digits say their number whole
    // One number as a speaker says it, then the numbers said on with it two digits at a time, as
    // years and times are ("twenty twenty five", "nineteen oh five", "seven thirty"); a number of
    // one digit after another is another number ("one two three").
    std::size_t at = 0;
    bool ordinal = false;
    const int first = readNumber(all, at, ordinal);
    // An ordinal closes the run, as in "twenty first", and a number in digits starts one of its
    // own.
    while (at < all.size() && !ordinal && all[at].kind != Kind::digits) {
        if (all[at].kind == Kind::oh) {
            ++at;
            if (at < all.size() && all[at].kind == Kind::small && all[at].value <= 9)
                ++at;
            continue;
        }
        // Reads on a copy, so a number that doesn't belong is left out. "twenty twenty five" reads
        // 20, then 25, and takes all three words; "one two" reads 2, under 10, and stops after
        // "one".
        std::size_t next = at;
        bool nextOrdinal = false;
        const int value = readNumber(all, next, nextOrdinal, first);
        if (value < 10 || value > 99)
            break;
        at = next;
        ordinal = nextOrdinal;
    }
    // readNumber has moved past at least one token, so at - 1 is valid; it is the last token
    // accepted.
    return wordOf[at - 1] + 1 - from;
}

// Plain forms come first and the two-digit form last, an order saidAfter depends on. The wording
// is English only.
std::vector<std::vector<std::u32string>> saidAs(const std::u32string& letters)
{
    static const std::array<std::u32string_view, 20> small
        = {U"zero", U"one", U"two", U"three", U"four", U"five", U"six", U"seven", U"eight", U"nine", U"ten", U"eleven",
            U"twelve", U"thirteen", U"fourteen", U"fifteen", U"sixteen", U"seventeen", U"eighteen", U"nineteen"};
    // The first two are never read, since numbers under 20 come from the other table.
    static const std::array<std::u32string_view, 10> tens
        = {U"", U"", U"twenty", U"thirty", U"forty", U"fifty", U"sixty", U"seventy", U"eighty", U"ninety"};
    std::u32string_view written = letters;
    bool ordinal = false;
    // The ending only marks an ordinal and isn't matched to the number: "2th" is worded as "2nd"
    // is.
    for (const std::u32string_view ending : {U"st", U"nd", U"rd", U"th"}) {
        if (written.size() > ending.size() && written.ends_with(ending)) {
            written.remove_suffix(ending.size());
            ordinal = true;
        }
    }
    // Four digits at most keep value / 1000 within the table of small numbers. A leading zero is
    // refused, except that "0" itself gives "zero".
    if (written.empty() || written.size() > 4
        || !std::all_of(written.begin(), written.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; })
        || (written.size() > 1 && written.front() == U'0'))
        return {};
    int value = 0;
    for (const char32_t c : written)
        value = value * 10 + static_cast<int>(c - U'0');
    using Words = std::vector<std::u32string>;
    const auto belowHundred = [&](int n) {
        if (n < 20)
            return Words{std::u32string(small[static_cast<std::size_t>(n)])};
        Words words{std::u32string(tens[static_cast<std::size_t>(n / 10)])};
        if (n % 10 != 0)
            words.emplace_back(small[static_cast<std::size_t>(n % 10)]);
        return words;
    };
    const auto then = [](Words words, const Words& more) {
        words.insert(words.end(), more.begin(), more.end());
        return words;
    };
    std::vector<Words> forms;
    // Takes 100 to 999; `joined` puts "and" before the rest. For a round number both settings give
    // the same words, so 200 yields "two hundred" twice.
    const auto hundreds = [&](int n, bool joined) {
        Words words{std::u32string(small[static_cast<std::size_t>(n / 100)]), U"hundred"};
        if (n % 100 != 0)
            words = then(joined ? then(words, {U"and"}) : words, belowHundred(n % 100));
        return words;
    };
    if (value < 100) {
        forms.push_back(belowHundred(value));
    } else if (value < 1000) {
        forms.push_back(hundreds(value, false));
        forms.push_back(hundreds(value, true));
    } else {
        // 2000 is "two thousand", 2005 "two thousand and five", and 1998 "one thousand nine
        // hundred and ninety eight".
        const int rest = value % 1000;
        Words thousand{std::u32string(small[static_cast<std::size_t>(value / 1000)]), U"thousand"};
        forms.push_back(rest == 0 ? thousand
                : rest < 100      ? then(then(thousand, {U"and"}), belowHundred(rest))
                                  : then(thousand, hundreds(rest, true)));
    }
    // Round hundreds are left out, as they have no second pair to say. 705 splits into 7 and 5,
    // and the low pair under 10 gets its "oh".
    if (value >= 100 && value % 100 != 0 && value / 100 < 100) {
        // Two digits at a time, as years and times are said: "nineteen ninety eight", "seven oh five".
        const int low = value % 100;
        forms.push_back(
            then(belowHundred(value / 100), low < 10 ? then({U"oh"}, belowHundred(low)) : belowHundred(low)));
    }
    // Only the last word changes: "twenty one" becomes "twenty first", and "twenty" becomes
    // "twentieth".
    if (ordinal) {
        for (Words& words : forms) {
            std::u32string& last = words.back();
            // Words the general endings would misspell, such as "twelvth" or "eightth".
            static const std::array<std::pair<std::u32string_view, std::u32string_view>, 6> irregular
                = {{{U"one", U"first"}, {U"two", U"second"}, {U"three", U"third"}, {U"five", U"fifth"},
                    {U"eight", U"eighth"}, {U"twelve", U"twelfth"}}};
            const auto found = std::find_if(
                irregular.begin(), irregular.end(), [&](const auto& pair) { return pair.first == last; });
            if (found != irregular.end())
                last = found->second;
            else if (last.ends_with(U'y'))
                last = last.substr(0, last.size() - 1) + U"ieth";
            else if (last.ends_with(U'e'))
                last = last.substr(0, last.size() - 1) + U"th"; // "ninth"
            else
                last += U"th";
        }
    }
    return forms;
}

std::optional<std::vector<std::u32string>>
saidAfter(const std::u32string& letters, const std::u32string& said, bool clock)
{
    std::vector<std::vector<std::u32string>> forms = saidAs(letters);
    // Puts the two-digit form first. For "615" after "6" that leaves "fifteen"; in the usual order
    // "six hundred fifteen" would match first and leave "hundred fifteen".
    if (clock)
        std::reverse(forms.begin(), forms.end());
    for (const std::vector<std::u32string>& form : forms) {
        // At least one word stays on each side, so a form of one word never matches. For "1988"
        // after "19", no beginning of the first form says 19, but "nineteen" does, leaving "eighty
        // eight". The shortest match wins, and digits skips "and", so an "and" next in the form
        // stays in the answer.
        for (std::size_t k = 1; k < form.size(); ++k) {
            if (digits({form.begin(), form.begin() + static_cast<std::ptrdiff_t>(k)}) == said)
                return std::vector<std::u32string>(form.begin() + static_cast<std::ptrdiff_t>(k), form.end());
        }
    }
    return std::nullopt;
}

bool mayBegin(const std::u32string& letters)
{
    // Here the table's words are tested for beginning with the letters, not the other way round,
    // so empty letters give true.
    if (hasDigit(letters) || std::u32string_view(U"and").starts_with(letters)
        || std::u32string_view(U"oh").starts_with(letters))
        return true;
    return std::any_of(numberWords.begin(), numberWords.end(),
        [&](const NumberWord& word) { return word.letters.starts_with(letters); });
}

std::u32string digits(const std::vector<std::u32string>& words)
{
    std::vector<Token> all;
    for (const std::u32string& word : words) {
        // Unlike runLength, this takes "oh" wherever it stands and passes over words that are no
        // number, such as "and".
        if (word == U"oh" || word == U"o") {
            all.push_back({Kind::oh});
        } else if (const auto found = tokens(word)) {
            all.insert(all.end(), found->begin(), found->end());
        }
    }
    std::u32string said;
    std::optional<int> first; // the number this one may be said on with
    for (std::size_t at = 0; at < all.size();) {
        if (all[at].kind == Kind::digits) {
            said += all[at++].text;
            // Digits stand whole, so the next spelled number starts a new comparison.
            first.reset();
        } else if (all[at].kind == Kind::oh) {
            said += U'0';
            ++at;
        } else {
            bool ordinal = false;
            const int value = readNumber(all, at, ordinal, first);
            // Keeps the first spelled number for the reads after it. "six twenty six twenty" reads
            // 6, 20, 6, 20 and gives "620620"; without it the middle would be read as 26.
            if (!first)
                first = value;
            (void)ordinal;
            said += decimal(value);
        }
    }
    return said;
}

} // namespace tamblor::SpokenNumbers
