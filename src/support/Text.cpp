/*
 * Connects UTF-8 callers to ICU, whose strings are UTF-16. Text is decoded one code point at a
 * time with Text::decode, handed to ICU for matching, case mapping or segmentation, and the result
 * comes back as UTF-8 or as byte offsets. Utf16Text carries the index map for the way back, so
 * Regex and graphemes report positions in the caller's own bytes. A Regex holds one shared,
 * constant compiled pattern, while each call builds its own input and matcher. Functions returning
 * string views point into the caller's text, which must outlive them.
 */
#include "support/Text.h"

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <fmt/format.h>

#include <utility>

namespace tamblor {

namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

std::size_t utf16Units(char32_t c)
{
    return c >= 0x10000 ? 2 : 1;
}

// The text in ICU's UTF-16 form plus, for every UTF-16 index, the UTF-8 byte offset it starts at
// (one extra entry for the end), so match positions can be reported in the caller's bytes.
struct Utf16Text {
    // Its capacity comes from the byte count, which is enough because no UTF-8 sequence gives more
    // UTF-16 units than it has bytes.
    icu::UnicodeString string;
    // For "a" followed by U+1F600 this holds 0, 1, 1, 5: both surrogates point to the start of the
    // four-byte sequence, and the last entry is the text size. It stays empty without offsets, so
    // toUtf8 must not be called then.
    std::vector<std::size_t> utf8At;

    // Without offsets only the string is built (plain conversions need no positions).
    explicit Utf16Text(std::string_view text, bool withOffsets = true)
        : string(static_cast<int32_t>(text.size()), 0, 0)
    {
        if (withOffsets)
            utf8At.reserve(text.size() + 1);
        for (std::size_t pos = 0; pos < text.size();) {
            const Text::CodePoint d = Text::decode(text, pos);
            string.append(static_cast<UChar32>(d.value));
            if (withOffsets) {
                for (std::size_t i = 0; i < utf16Units(d.value); ++i)
                    utf8At.push_back(pos);
            }
            pos += d.length;
        }
        if (withOffsets)
            utf8At.push_back(text.size());
    }

    // The index must lie between 0 and the string length, both included. ICU's -1 for a group that
    // took no part has to be filtered out first, as matchAt does.
    std::size_t toUtf8(int32_t index) const { return utf8At[static_cast<std::size_t>(index)]; }
};

std::string fromUnicode(const icu::UnicodeString& string)
{
    std::string out;
    string.toUTF8String(out);
    return out;
}

icu::UnicodeString toUnicode(std::string_view text)
{
    // The temporary's member is moved out, which spares a copy of the string.
    return std::move(Utf16Text(text, false).string);
}

uint32_t icuFlags(unsigned options)
{
    uint32_t flags = 0;
    if (options & Regex::CaseInsensitive)
        flags |= UREGEX_CASE_INSENSITIVE;
    if (options & Regex::Multiline)
        flags |= UREGEX_MULTILINE;
    if (options & Regex::DotMatchesLineBreaks)
        flags |= UREGEX_DOTALL;
    if (options & Regex::IgnoreWhitespace)
        flags |= UREGEX_COMMENTS;
    return flags;
}

} // namespace

// The source is kept beside the pattern only so that error messages can name it.
struct Regex::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
    std::string source;

    // The ICU matcher refers to the input instead of copying it, so the caller must keep that
    // string alive and unchanged while it uses the matcher. The callers here hold it in a local
    // declared before the matcher.
    std::unique_ptr<icu::RegexMatcher> matcher(const icu::UnicodeString& input) const
    {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> result(pattern->matcher(input, status));
        if (U_FAILURE(status) || !result)
            throw RegexError("Couldn't match the pattern " + source + ": " + u_errorName(status));
        return result;
    }

    // Valid only right after a successful find or matches on this matcher, and only with the
    // Utf16Text it was built from, since the ICU indexes are looked up in that text's map.
    Match matchAt(const icu::RegexMatcher& matcher, const Utf16Text& text) const
    {
        UErrorCode status = U_ZERO_ERROR;
        Match match;
        match.range = {text.toUtf8(matcher.start(status)), text.toUtf8(matcher.end(status))};
        for (int32_t group = 1; group <= matcher.groupCount(); ++group) {
            const int32_t start = matcher.start(group, status);
            // An unused group still gets an entry, so group n stays at index n - 1.
            if (start < 0)
                match.groups.emplace_back(std::nullopt);
            else
                match.groups.emplace_back(Range{text.toUtf8(start), text.toUtf8(matcher.end(group, status))});
        }
        return match;
    }
};

std::string_view Regex::Match::group(std::string_view subject, std::size_t n) const
{
    if (n == 0)
        return text(subject);
    // A number beyond the last group also gives an empty view, so an empty result doesn't tell a
    // missing group from one that matched nothing.
    if (n > groups.size() || !groups[n - 1])
        return {};
    return subject.substr(groups[n - 1]->begin, groups[n - 1]->end - groups[n - 1]->begin);
}

Regex::Regex(std::string_view pattern, unsigned options)
{
    auto compiled = std::make_shared<Compiled>();
    compiled->source = std::string(pattern);
    UParseError parseError{};
    UErrorCode status = U_ZERO_ERROR;
    compiled->pattern.reset(icu::RegexPattern::compile(toUnicode(pattern), icuFlags(options), parseError, status));
    if (U_FAILURE(status) || !compiled->pattern)
        throw RegexError(fmt::format(
            "Invalid pattern {}: {} at offset {}", compiled->source, u_errorName(status), parseError.offset));
    // Stored only after compiling succeeded; from here on the pattern is reached through a pointer
    // to const.
    m_compiled = std::move(compiled);
}

bool Regex::search(std::string_view text) const
{
    return firstMatch(text).has_value();
}

bool Regex::matchesWhole(std::string_view text) const
{
    const Utf16Text input(text);
    auto matcher = m_compiled->matcher(input.string);
    UErrorCode status = U_ZERO_ERROR;
    // The match has to span the whole input, so ICU tries further alternatives: a|ab matches all
    // of "ab", though firstMatch finds just "a" there. A failure while matching counts as no
    // match.
    return matcher->matches(status) && U_SUCCESS(status);
}

std::optional<Regex::Match> Regex::firstMatch(std::string_view text, std::size_t from) const
{
    if (from > text.size())
        return std::nullopt;
    const Utf16Text input(text);
    auto matcher = m_compiled->matcher(input.string);
    UErrorCode status = U_ZERO_ERROR;
    // ICU wants a UTF-16 index. A byte offset inside a multi-byte character moves to the character
    // after it, because utf16Offset counts each character that starts before the offset.
    const auto start = static_cast<int64_t>(Text::utf16Offset(text, from));
    if (!matcher->find(start, status) || U_FAILURE(status))
        return std::nullopt;
    return m_compiled->matchAt(*matcher, input);
}

std::vector<Regex::Match> Regex::allMatches(std::string_view text) const
{
    const Utf16Text input(text);
    auto matcher = m_compiled->matcher(input.string);
    std::vector<Match> result;
    // Each find continues after the previous match, and ICU steps forward after an empty one, so a
    // pattern such as x* can't loop forever.
    while (matcher->find())
        result.push_back(m_compiled->matchAt(*matcher, input));
    return result;
}

std::string Regex::replaceAll(std::string_view text, std::string_view replacementTemplate) const
{
    const Utf16Text input(text);
    auto matcher = m_compiled->matcher(input.string);
    UErrorCode status = U_ZERO_ERROR;
    // The whole text makes the trip through UTF-16, so invalid bytes come back as U+FFFD even
    // outside the matches. The overload taking a function copies the unmatched bytes unchanged.
    const icu::UnicodeString result = matcher->replaceAll(toUnicode(replacementTemplate), status);
    if (U_FAILURE(status))
        throw RegexError("Invalid replacement for the pattern " + m_compiled->source + ": " + u_errorName(status));
    return fromUnicode(result);
}

std::string Regex::replaceAll(std::string_view text, const std::function<std::string(const Match&)>& replacement) const
{
    std::string out;
    std::size_t copied = 0;
    // With \d+ on "a1b22" the matches are bytes 1 to 2 and 3 to 5: "a" is copied, then the first
    // replacement, "b", the second replacement and an empty tail. This relies on matches being in
    // order and not overlapping.
    for (const Match& match : allMatches(text)) {
        out.append(text.substr(copied, match.range.begin - copied));
        out += replacement(match);
        copied = match.range.end;
    }
    out.append(text.substr(copied));
    return out;
}

std::string Regex::escape(std::string_view text)
{
    // All of these are ASCII, so the byte-wise search can't hit the inside of a multi-byte
    // character. The space and # matter for patterns compiled with IgnoreWhitespace.
    static constexpr std::string_view metacharacters = "\\^$.|?*+()[]{}-/#&~ ";
    std::string out;
    for (const char c : text) {
        if (metacharacters.find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

namespace Text {

namespace {

// Passes the value, byte position and byte length of each code point. An invalid byte arrives as
// U+FFFD with length 1, so positions always refer to the original text.
template <typename F>
void forEachCodePoint(std::string_view text, F&& f)
{
    for (std::size_t pos = 0; pos < text.size();) {
        const Text::CodePoint d = Text::decode(text, pos);
        f(d.value, pos, d.length);
        pos += d.length;
    }
}

// The iterator refers to the given string, which must outlive it. Returns null when ICU can't
// create one.
std::unique_ptr<icu::BreakIterator> characterBreaks(const icu::UnicodeString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !breaks)
        return nullptr;
    breaks->setText(text);
    return breaks;
}

// Decomposes, drops the non-spacing marks and composes again, so U+00E9 becomes e plus U+0301 and
// then plain e. The last step also rejoins what was split without losing a mark, such as Hangul
// syllables. On failure the text comes back unchanged.
icu::UnicodeString withoutDiacritics(const icu::UnicodeString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return text;
    const icu::UnicodeString decomposed = nfd->normalize(text, status);
    icu::UnicodeString kept;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK)
            kept.append(c);
        i += U16_LENGTH(c);
    }
    icu::UnicodeString result = nfc->normalize(kept, status);
    return U_FAILURE(status) ? text : result;
}

} // namespace

CodePoint decode(std::string_view text, std::size_t pos)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80)
        return {lead, 1, true};
    std::size_t length = 0;
    char32_t value = 0;
    // The smallest value that needs this length. It exposes overlong forms: C0 80 decodes to 0,
    // which is below 0x80, and is refused.
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        // A stray continuation byte or a lead byte from F8 up. Only one byte is consumed, so
        // decoding can pick up again at the next one.
        return {replacementCharacter, 1, false};
    }
    // Checked before the continuation bytes are read, which keeps the loop below inside the text.
    if (pos + length > text.size())
        return {replacementCharacter, 1, false};
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80)
            return {replacementCharacter, 1, false};
        value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return {replacementCharacter, 1, false};
    return {value, length, true};
}

void appendUtf8(std::string& out, char32_t c)
{
    // Replaced before encoding, so the output never contains an encoded surrogate or a value
    // beyond Unicode's range.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = replacementCharacter;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC becomes E2 82 AC: the top four bits go into the lead byte, then six bits into
        // each continuation byte.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::size_t graphemeCount(std::string_view text)
{
    return graphemes(text).size();
}

std::vector<std::string_view> graphemes(std::string_view text)
{
    std::vector<std::string_view> result;
    const Utf16Text input(text);
    auto breaks = characterBreaks(input.string);
    if (!breaks)
        return result;
    // The boundaries are UTF-16 indexes. For e plus U+0301 they are 0 and 2, which the map turns
    // into bytes 0 and 3, giving one view of three bytes. Empty text has no second boundary and
    // gives no views.
    int32_t start = breaks->first();
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next()) {
        const std::size_t from = input.toUtf8(start);
        result.push_back(text.substr(from, input.toUtf8(end) - from));
    }
    return result;
}

std::u16string toUtf16(std::string_view text)
{
    // Decoded here rather than through an ICU string: a whole text field (100,000 units) is
    // converted on the main thread.
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const CodePoint d = decode(text, pos);
        if (d.value > 0xFFFF) {
            // U+1F600 less 0x10000 is 0xF600; its upper bits give D83D and its lower ten bits
            // DE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((d.value - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((d.value - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(d.value));
        }
        pos += d.length;
    }
    return out;
}

std::string toUtf8(std::u16string_view text)
{
    // ICU writes an unpaired surrogate as U+FFFD, so the result is valid UTF-8.
    return fromUnicode(icu::UnicodeString(text.data(), static_cast<int32_t>(text.size())));
}

std::u32string toCodePoints(std::string_view text)
{
    std::u32string result;
    forEachCodePoint(text, [&](char32_t c, std::size_t, std::size_t) { result.push_back(c); });
    return result;
}

std::string toUtf8(std::u32string_view codePoints)
{
    std::string out;
    for (const char32_t c : codePoints)
        appendUtf8(out, c);
    return out;
}

std::size_t utf16Length(std::string_view text)
{
    return utf16Offset(text, text.size());
}

std::size_t utf16Offset(std::string_view text, std::size_t utf8Offset)
{
    std::size_t units = 0;
    // Counts what starts before the offset. In "a", U+1F600, "b", byte 5 gives 1 + 2 = 3 units,
    // and so does byte 2, inside the emoji. The walk covers the whole text whatever the offset, so
    // repeated calls on long text add up.
    forEachCodePoint(text, [&](char32_t c, std::size_t pos, std::size_t) {
        if (pos < utf8Offset)
            units += utf16Units(c);
    });
    return units;
}

std::size_t codePointCount(std::string_view text)
{
    return codePointOffset(text, text.size());
}

std::size_t codePointOffset(std::string_view text, std::size_t utf8Offset)
{
    std::size_t count = 0;
    // Follows the same rule as utf16Offset, but a character outside the BMP counts once: byte 5 of
    // that example gives 2.
    forEachCodePoint(text, [&](char32_t, std::size_t pos, std::size_t) {
        if (pos < utf8Offset)
            ++count;
    });
    return count;
}

std::string lowercased(std::string_view text)
{
    icu::UnicodeString string = toUnicode(text);
    // Mapping the string as a whole lets ICU look at context, such as a capital sigma at the end
    // of a word.
    return fromUnicode(string.toLower(icu::Locale::getRoot()));
}

std::string uppercased(std::string_view text)
{
    icu::UnicodeString string = toUnicode(text);
    return fromUnicode(string.toUpper(icu::Locale::getRoot()));
}

std::string caseFolded(std::string_view text)
{
    icu::UnicodeString string = toUnicode(text);
    return fromUnicode(string.foldCase(U_FOLD_CASE_DEFAULT));
}

std::string folded(std::string_view text, bool dropDiacritics)
{
    icu::UnicodeString string = toUnicode(text);
    // Marks go before folding. This path also normalizes, so precomposed and decomposed spellings
    // of an accented letter fold alike; without it the result equals caseFolded.
    if (dropDiacritics)
        string = withoutDiacritics(string);
    return fromUnicode(string.foldCase(U_FOLD_CASE_DEFAULT));
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // Full folding can change the length, so "ß" equals "SS". Nothing is normalized: U+00E9 and e
    // plus U+0301 stay different.
    return caseFolded(a) == caseFolded(b);
}

int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b)
{
    // A collator is not meant to be shared between threads: one per thread.
    thread_local const std::unique_ptr<icu::Collator> collator = [] {
        // Under LANG=C ICU picks en_US_POSIX, whose order is plain code points: use the root
        // collation there instead.
        icu::Locale locale = icu::Locale::getDefault();
        if (std::string_view(locale.getVariant()) == "POSIX")
            locale = icu::Locale::getRoot();
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status))
            made.reset();
        // Secondary strength ignores case but still tells accents apart, so "a" and "A" compare as
        // 0 while "a" and "á" don't. A result of 0 therefore doesn't mean identical strings.
        if (made)
            made->setStrength(icu::Collator::SECONDARY);
        return made;
    }();
    // Without a collator, this thread orders by the bytes of the folded text, which is code point
    // order.
    if (!collator) {
        const auto x = caseFolded(a);
        const auto y = caseFolded(b);
        return x < y ? -1 : (x == y ? 0 : 1);
    }
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
        icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    return result == UCOL_LESS ? -1 : (result == UCOL_EQUAL ? 0 : 1);
}

std::string_view trimmed(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        const CodePoint d = decode(text, begin);
        if (!isWhitespace(d.value))
            break;
        begin += d.length;
    }
    // Decoding only runs forward, so the end is found by remembering where the last non-whitespace
    // character stops. For " a b " begin is 1 and end becomes 2, then 4, leaving "a b". Text made
    // only of whitespace keeps end at begin and gives an empty view.
    std::size_t end = begin;
    forEachCodePoint(text.substr(begin), [&](char32_t c, std::size_t pos, std::size_t length) {
        if (!isWhitespace(c))
            end = begin + pos + length;
    });
    return text.substr(begin, end - begin);
}

std::string_view trimmedBlanks(std::string_view text)
{
    // These start values cross over, so text with nothing but blanks leaves first >= last and
    // gives an empty view. For a tab, "a", a line feed and a space they become 1 and 3, which
    // keeps the line feed.
    std::size_t first = text.size();
    std::size_t last = 0;
    forEachCodePoint(text, [&](char32_t c, std::size_t pos, std::size_t length) {
        if (!isBlank(c)) {
            first = std::min(first, pos);
            last = pos + length;
        }
    });
    return first >= last ? std::string_view() : text.substr(first, last - first);
}

bool isLetter(char32_t c)
{
    return u_isalpha(static_cast<UChar32>(c));
}

bool isDigit(char32_t c)
{
    // Wider than 0 to 9: "½" and Roman numeral characters pass too, so a true result doesn't mean
    // the character can be parsed as a decimal digit.
    return u_getNumericValue(static_cast<UChar32>(c)) != U_NO_NUMERIC_VALUE;
}

bool isWhitespace(char32_t c)
{
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool isBlank(char32_t c)
{
    return u_isblank(static_cast<UChar32>(c));
}

bool isPunctuation(char32_t c)
{
    // Covers Unicode's punctuation categories only; symbols such as "$" and "+" give false.
    return u_ispunct(static_cast<UChar32>(c));
}

} // namespace Text
} // namespace tamblor
