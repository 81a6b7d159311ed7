/*
 * Checks text handling on UTF-8 strings, where one visible character may span several code points
 * and one code point several bytes. Ranges and offsets into such strings are counted in bytes, and
 * separate functions turn them into UTF-16 units or code points. Malformed bytes are expected to
 * decode to a replacement character, while a malformed pattern or replacement is expected to
 * throw. The sample strings at the top serve the counting test; the others bring their own
 * literals.
 */
#include "support/Text.h"

#include <gtest/gtest.h>

#include <string>

using namespace tamblor;

namespace {

// é written as e + combining acute, a family emoji joined with ZWJ, a flag, a Hangul syllable
// written as three jamo: each is one character but several code points.
const std::string decomposedE = "e\xcc\x81";
// Three emoji of 4 bytes and two joiners of 3 make 18 bytes and 5 code points. In UTF-16 each
// emoji takes two units and each joiner one: 3 * 2 + 2 = 8.
const std::string family = "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7";
// Two regional indicators of 4 bytes each. Two flags in a row give four of them with nothing in
// between, which must be split in pairs into 2 characters.
const std::string flag = "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa";
const std::string jamo = "\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab";

TEST(TextTest, CountsUserPerceivedCharacters)
{
    struct Case {
        std::string text;
        std::size_t graphemes;
        std::size_t utf16;
        std::size_t codePoints;
    };
    // The columns are visible characters, UTF-16 units and code points. "caf" plus the decomposed
    // é gives 3 + 1 = 4 characters but 3 + 2 = 5 code points. The literal with the invalid byte is
    // split because the b after \xff would otherwise be read as a hex digit.
    const Case cases[] = {
        {"", 0, 0, 0}, {"abc", 3, 3, 3}, {"caf" + decomposedE, 4, 5, 5}, {family, 1, 8, 5}, {flag + flag, 2, 8, 4},
        {jamo, 1, 3, 3}, {"\r\n", 1, 2, 2},
        {"a\xff"
         "b",
            3, 3, 3}, // an invalid byte counts as one replacement character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Text::graphemeCount(c.text), c.graphemes);
        EXPECT_EQ(Text::utf16Length(c.text), c.utf16);
        EXPECT_EQ(Text::codePointCount(c.text), c.codePoints);
    }
    // The plain x in front makes sure that the joined emoji start a new character, and the accent
    // must stay with its e.
    const std::string mixed = "x" + family + decomposedE;
    const auto parts = Text::graphemes(mixed);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[1], family);
    EXPECT_EQ(parts[2], decomposedE);
}

TEST(TextTest, DecodesOnlyWellFormedUtf8)
{
    struct Case {
        std::string bytes;
        char32_t value;
        std::size_t length;
        bool valid;
    };
    // A malformed sequence has length 1 even where more bytes belong to it, so a caller that
    // advances by length always moves on and tries again at the next byte. The valid flag tells
    // such a failure from a real U+FFFD in the text.
    const Case cases[] = {
        {"A", U'A', 1, true}, {"\xe2\x82\xac", U'€', 3, true}, {"\xf4\x8f\xbf\xbf", U'\U0010FFFF', 4, true},
        {"\xc0\xaf", 0xFFFD, 1, false}, // overlong "/"
        {"\xed\xa0\x80", 0xFFFD, 1, false}, // a surrogate
        {"\xf4\x90\x80\x80", 0xFFFD, 1, false}, // past U+10FFFF
        {"\xe2\x82", 0xFFFD, 1, false}, // cut off
        {"\x80", 0xFFFD, 1, false}, // a lone continuation byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const Text::CodePoint decoded = Text::decode(c.bytes, 0);
        EXPECT_EQ(decoded.value, c.value);
        EXPECT_EQ(decoded.length, c.length);
        EXPECT_EQ(decoded.valid, c.valid);
    }
}

TEST(TextTest, ConvertsOffsetsBetweenUtf8Utf16AndCodePoints)
{
    const std::string text = "a\xc3\xa9\xf0\x9f\x98\x80z"; // a, é (2 bytes), 😀 (4 bytes, 2 UTF-16 units), z
    struct Case {
        std::size_t utf8;
        std::size_t utf16;
        std::size_t codePoint;
    };
    // The emoji runs from byte 3 to byte 7: two UTF-16 units (2 to 4) but one code point (2 to 3).
    // The last row is the end of the text, which is a permitted offset.
    const Case cases[] = {{0, 0, 0}, {1, 1, 1}, {3, 2, 2}, {7, 4, 3}, {8, 5, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(Text::utf16Offset(text, c.utf8), c.utf16);
        EXPECT_EQ(Text::codePointOffset(text, c.utf8), c.codePoint);
    }
    EXPECT_EQ(Text::toUtf8(Text::toUtf16(text)), text);
    EXPECT_EQ(Text::toUtf8(Text::toCodePoints(text)), text);
}

TEST(TextTest, RegexUsesIcuSyntaxAndReportsByteRanges)
{
    // The lookbehind demands a space before the word but leaves it out of the match, so each range
    // starts at the first letter.
    const Regex word("(?<=\\s)\\p{L}+\\b");
    const std::string text = "1 Ärger über Straße";
    const auto matches = word.allMatches(text);
    ASSERT_EQ(matches.size(), 3u);
    EXPECT_EQ(matches[0].text(text), "Ärger");
    EXPECT_EQ(matches[2].text(text), "Straße");
    // Both sides count bytes. Ä and ü take two each, so the word begins at byte 15, where a count
    // in UTF-16 units would give 13.
    EXPECT_EQ(matches[2].range.begin, text.find("Straße"));

    EXPECT_TRUE(Regex("ÉCOLE", Regex::CaseInsensitive).search("une école"));
    // Neither word has a boundary on both sides of mail: in gmail a letter comes before it, in
    // mailbox one follows.
    EXPECT_FALSE(Regex("\\bmails?\\b", Regex::CaseInsensitive).search("gmail mailbox"));
    EXPECT_TRUE(Regex("^b$", Regex::Multiline).search("a\nb\nc"));
    EXPECT_TRUE(Regex("\\d+").matchesWhole("123"));
    EXPECT_FALSE(Regex("\\d+").matchesWhole("123a"));

    // Two ways to reach a group are in use: groups counts from 0 and holds an empty optional for
    // one that took no part, while group() counts from 1 and gives an empty string for it.
    const Regex optional("(a)|(b)");
    const auto match = optional.firstMatch("xb");
    ASSERT_TRUE(match);
    EXPECT_FALSE(match->groups[0].has_value());
    EXPECT_EQ(match->group("xb", 2), "b");
    EXPECT_EQ(match->group("xb", 1), "");

    // The search starts at byte 1, past the first a, so the match has to begin at byte 3.
    EXPECT_FALSE(Regex("a").firstMatch("ab a", 1)->range.begin != 3);
}

TEST(TextTest, RegexReplacesAndEscapes)
{
    const Regex pair("(\\w+)=(\\w+)");
    EXPECT_EQ(pair.replaceAll("a=1, b=2", "$2:$1"), "1:a, 2:b");
    // The callback form sees byte ranges too: ä takes two bytes, "=" and the digit one each, hence
    // 4.
    EXPECT_EQ(pair.replaceAll("ä=1 ö=2",
                  [](const Regex::Match& m) { return "<" + std::to_string(m.range.end - m.range.begin) + ">"; }),
        "<4> <4>");

    const std::string literal = "a.b*c (d) [e] {f} \\g ^$ | + ? t3 chat";
    const Regex escaped(Regex::escape(literal));
    EXPECT_TRUE(escaped.matchesWhole(literal));
    EXPECT_FALSE(escaped.search("aXb*c"));

    // A bad pattern already fails in the constructor, while a reference to a group the pattern
    // lacks fails when the replacement is used.
    EXPECT_THROW(Regex("(unclosed"), RegexError);
    EXPECT_THROW((void)pair.replaceAll("a=1", "$9"), RegexError);
}

TEST(TextTest, CaseMappingAndFoldingNeedNoLocale)
{
    // Case mapping can change the length of a text: ß becomes two letters here, and İ below
    // becomes i plus a combining dot.
    EXPECT_EQ(Text::uppercased("straße"), "STRASSE");
    EXPECT_EQ(Text::lowercased("ÄRGER İ"), "ärger i\xcc\x87");
    EXPECT_EQ(Text::folded("Écho Straße"), Text::folded("echo STRASSE"));
    // With false as second argument the accents are kept, so É and e stay different.
    EXPECT_NE(Text::folded("Écho", false), Text::folded("echo", false));
    EXPECT_TRUE(Text::equalsIgnoringCase("Straße", "STRASSE"));
}

TEST(TextTest, TrimsUnicodeWhitespaceOnly)
{
    EXPECT_EQ(Text::trimmed("\t\n a b \r\n"), "a b");
    EXPECT_EQ(Text::trimmed("\xc2\xa0"
                            "x"
                            "\xe3\x80\x80"),
        "x"); // no-break and ideographic spaces
    EXPECT_EQ(Text::trimmed(" \n "), "");
    EXPECT_EQ(Text::trimmed("\xe2\x80\x8bx"), "\xe2\x80\x8bx"); // a zero-width space is not whitespace
}

TEST(TextTest, TrimsBlanksButKeepsLineBreaks)
{
    EXPECT_EQ(Text::trimmedBlanks("\t a b \xc2\xa0"), "a b"); // tab, space, no-break space
    // Unlike trimmed(), this stops at a line break.
    EXPECT_EQ(Text::trimmedBlanks("\xe3\x80\x80x\n"), "x\n"); // the line break stays
    EXPECT_EQ(Text::trimmedBlanks(" \t "), "");
    EXPECT_TRUE(Text::isBlank(U'\t'));
    EXPECT_FALSE(Text::isBlank(U'\n'));
}

TEST(TextTest, ClassifiesCodePoints)
{
    EXPECT_TRUE(Text::isLetter(U'ß'));
    EXPECT_FALSE(Text::isLetter(U'1'));
    EXPECT_TRUE(Text::isDigit(U'٣'));
    // More than the decimal digits count, so a true result doesn't mean that the character can be
    // turned into a value from 0 to 9.
    EXPECT_TRUE(Text::isDigit(U'½'));
    EXPECT_TRUE(Text::isWhitespace(U'\u2028'));
    EXPECT_TRUE(Text::isPunctuation(U'¿'));
    EXPECT_FALSE(Text::isPunctuation(U'a'));
}

TEST(TextTest, LocalizedCompareIgnoresCase)
{
    EXPECT_EQ(Text::localizedCaseInsensitiveCompare("apple", "APPLE"), 0);
    EXPECT_LT(Text::localizedCaseInsensitiveCompare("apple", "Banana"), 0);
    // Bytewise, Ä would come after z; the comparison has to place it with the letter A.
    EXPECT_GT(Text::localizedCaseInsensitiveCompare("zebra", "Äpfel"), 0);
}

} // namespace
