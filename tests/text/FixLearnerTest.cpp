/*
 * Runs FixLearner on short texts, from judging an edit and aligning words to moving ranges across
 * a change and finding inserted text, first with plain strings and then through simulated
 * accessibility elements. Most tests are tables whose rows run under their own trace name. Texts
 * are mostly UTF-8, but a TextRange is a start and a length in UTF-16 units, so an emoji counts as
 * two. A Span, by contrast, is a start and an end in words.
 */
#include "DesktopFixture.h"

#include "text/FixLearner.h"
#include "text/PersonalDictionary.h"
#include "text/WebText.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace tamblor;
using FixLearner::Fix;
using FixLearner::Verdict;

namespace {

// Ordinary words of the test language; everything else counts as misspelled.
const std::set<std::string> realWords{"I", "like", "dogs", "the", "new", "york", "New", "York", "hello", "it's", "its",
    "fine", "cafe", "café", "one", "two", "three", "four", "five", "send", "it", "now", "right", "please", "opened",
    "on", "Deploy", "today", "is", "here", "alpha", "beta", "gamma", "visit", "path", "a", "b", "call", "saw", "cats",
    "world", "hello,", "Meet", "at", "six", "seven", "eight", "I", "use", "daily"};

// The lookup is exact and minds case, which is why both "york" and "York" are listed. A word used
// in a row below counts as misspelled until it is added to the set.
bool isRealWord(std::string_view word)
{
    return realWords.contains(std::string(word));
}

struct DetectCase {
    const char* name;
    std::string base;
    std::string current;
    Verdict expected;
};

Verdict missed(std::string reason)
{
    return {Verdict::miss, {}, std::move(reason)};
}

Verdict fixed(std::vector<Fix> fixes)
{
    return {Verdict::fixes, std::move(fixes), {}};
}

// The last word gets a space too, so manyWords(501, "w") + "extra" is 502 separate words and does
// not end in "wextra".
std::string manyWords(int count, const std::string& word)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += word + " ";
    return out;
}

} // namespace

TEST(FixLearner, DetectJudgesEachChangedRun)
{
    PersonalDictionary dictionary;
    dictionary.words = {"Zorbel"};
    PersonalDictionary::Replacement rule;
    rule.say = "tamblor";
    rule.write = "Quibble Inc.";
    dictionary.replacements = {rule};
    // The word list gives "zorbel" and the replacement's written text gives "quibble"; the two
    // protected rows below depend on these. The set is in lower case while the rows write Zorbel
    // and Quibble, so the match has to ignore case.
    const std::set<std::string> protectedSet = FixLearner::protectedWords(dictionary);

    // Unchanged words split an edit into runs. In "four runs" a, c, e and g change while b, d and
    // f stay, which is one run too many; the last row has three, and its one learnable run still
    // yields a fix beside two that do not. The café row is learned although both spellings are
    // ordinary words, unlike "new york" to "New York", because only an accent differs.
    const std::vector<DetectCase> cases{
        {"identical", "same text", "same text", {Verdict::unchanged, {}, {}}},
        {"spacing only", "hello  world", "hello world\n", missed("only spacing changed")},
        {"four runs", "a b c d e f g h", "x b y d z f w h", missed("rewritten")},
        {"too long", manyWords(501, "w"), manyWords(501, "w") + "extra", missed("too long to compare")},
        {"words added", "send it now", "send it right now", missed("words added")},
        {"words deleted", "please send it now", "please send now", missed("words deleted")},
        {"three heard words", "one two three four five", "one six seven eight five",
            missed("more than two words changed")},
        {"no word left", "see \u2014 there", "see Zorbal there", missed("no word left")},
        {"punctuation trimmed away", "hello, world", "hello world", missed("only punctuation changed")},
        {"apostrophe only", "its fine", "it's fine", missed("only punctuation changed")},
        {"dotted address", "visit example com", "visit example.com", missed("an address or link")},
        {"slash", "path a b", "path a/b", missed("an address or link")},
        {"protected word", "Zorbel is here", "Zorble is here", missed("a word Tamblor typed on purpose")},
        {"replacement text protected", "call Quibble today", "call Quibbel today",
            missed("a word Tamblor typed on purpose")},
        {"case of ordinary words", "the new york", "the New York", missed("both are ordinary words")},
        {"too short", "call ab now", "call AB now", missed("too short")},
        {"ending", "Meet Zorbal at five", "Meet Zorbals at five", missed("only the ending changed")},
        {"digits", "I saw 2 cats", "I saw 3 cats", missed("only the ending changed")},
        {"too different", "call Zorbal now", "call Quaxxon now", missed("too different")},
        {"accents only, ordinary words", "the cafe opened", "the café opened", fixed({{"cafe", "café"}})},
        {"misheard word, punctuation trimmed", "Deploy on Kubernetis, today", "Deploy on Kubernettes, today",
            fixed({{"Kubernetis", "Kubernettes"}})},
        {"one learnable run of three", "alpha Kubernetis beta three gamma five", "alpha Kubernettes beta 3x gamma 5y",
            fixed({{"Kubernetis", "Kubernettes"}})},
    };
    for (const DetectCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FixLearner::detect(c.base, c.current, protectedSet, isRealWord), c.expected);
    }
}

TEST(FixLearner, TwoHeardWordsMayBecomeThree)
{
    // The changed run is "kuber netties" against "Kubernetes k8s cluster", two words against
    // three. The check below rules out only the word count as the reason, so the row does not
    // settle what else the verdict is.
    const Verdict verdict
        = FixLearner::detect("I use kuber netties daily", "I use Kubernetes k8s cluster daily", {}, isRealWord);
    EXPECT_NE(verdict, missed("more than two words changed"));
    // Two words against four is over the limit. std::get throws if the result holds anything but a
    // Miss, which fails the test as well.
    const auto judged = FixLearner::judge({"a", "b"}, {"c", "d", "e", "f"}, {}, isRealWord);
    EXPECT_EQ(std::get<FixLearner::Miss>(judged).reason, "more than two words changed");
}

TEST(FixLearner, AlignsWithLongestCommonSubsequence)
{
    // The common words are a and c. That leaves b against x as one hunk, and d as a pure
    // insertion: its first span {3, 3} is the empty place after c, and its second span {3, 4}
    // covers d alone.
    const auto alignment = FixLearner::align({"a", "b", "c"}, {"a", "x", "c", "d"});
    ASSERT_EQ(alignment.hunks.size(), 2u);
    EXPECT_EQ(alignment.hunks[0].first, (FixLearner::Span{1, 2}));
    EXPECT_EQ(alignment.hunks[0].second, (FixLearner::Span{1, 2}));
    EXPECT_EQ(alignment.hunks[1].first, (FixLearner::Span{3, 3}));
    EXPECT_EQ(alignment.hunks[1].second, (FixLearner::Span{3, 4}));
    // Maps the index of each common word in the first list to its index in the second.
    EXPECT_EQ(alignment.matches, (std::map<std::size_t, std::size_t>{{0, 0}, {2, 2}}));
    EXPECT_TRUE(FixLearner::align({"same"}, {"same"}).hunks.empty());
}

TEST(FixLearner, RelocatesRangesAcrossAnEdit)
{
    struct Case {
        const char* name;
        std::string before;
        std::string after;
        TextRange range;
        std::optional<TextRange> expected;
    };
    // An edit before a range shifts it: "two" to "twenty" adds three units, so "four" moves from
    // 14 to 17. An edit that fills the range resizes it, as "hi" to "hello" turns {4, 2} into {4,
    // 5}. In the second row "one two" becomes "x" as a whole, so "two" alone has no counterpart
    // and the range is lost.
    const std::vector<Case> cases{
        {"edited inside the range", "I like dogs", "I love dogs", {2, 9}, TextRange{2, 9}},
        {"words deleted and replaced", "one two three", "x three", {4, 3}, std::nullopt},
        {"range after the edit", "one two three four", "one twenty three four", {14, 4}, TextRange{17, 4}},
        {"range before the edit", "one two three", "one two tree", {0, 3}, TextRange{0, 3}},
        {"unchanged text", "one two", "one two", {4, 3}, TextRange{4, 3}},
        {"emoji counted as two units", "\U0001F600 like dogs", "\U0001F600 love dogs", {3, 9}, TextRange{3, 9}},
        {"range grows with the replacement", "say hi there", "say hello there", {4, 2}, TextRange{4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A lost range keeps its place in the result as an empty optional, so the size is one for
        // every row.
        const auto mapped = FixLearner::relocate({c.range}, c.before, c.after);
        ASSERT_EQ(mapped.size(), 1u);
        EXPECT_EQ(mapped[0], c.expected);
    }
}

TEST(FixLearner, LocatesTheInsertedTextBeforeTheCaret)
{
    struct Case {
        const char* name;
        std::string inserted;
        std::string field;
        std::int64_t caret;
        std::optional<TextRange> expected;
    };
    // The match has to end at the caret: "hi" at the start of "hi there" does not count with the
    // caret at 8. Outer whitespace is left out of the range, so " hi" matched in "x hi" gives {2,
    // 2}. In the emoji row the caret is 10 because "well ok " takes eight units and the emoji two.
    const std::vector<Case> cases{
        {"exact", "hello world", "say hello world", 15, TextRange{4, 11}},
        {"trailing space dropped by the field", "hello world ", "say hello world", 15, TextRange{4, 11}},
        {"leading space narrowed", " hi", "x hi", 4, TextRange{2, 2}},
        {"only whitespace", "   ", "a   ", 4, std::nullopt},
        {"not before the caret", "hi", "hi there", 8, std::nullopt},
        {"caret past the end", "hi", "hi", 3, std::nullopt},
        {"emoji before", "ok \U0001F600", "well ok \U0001F600", 10, TextRange{5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FixLearner::locate(c.inserted, c.field, c.caret), c.expected);
    }
}

TEST(FixLearner, TokensAreCutInUtf16Units)
{
    // The emoji takes units 3 and 4 and b takes 5, so the second token is three units long and c
    // starts at 7.
    const auto tokens = FixLearner::tokens(u"a  \U0001F600b c", {0, 8});
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[1].text, u"\U0001F600b");
    EXPECT_EQ(tokens[1].range, (TextRange{3, 3}));
    EXPECT_EQ(tokens[2].range, (TextRange{7, 1}));
}

TEST(FixLearner, ProtectedWordsComeFromWordsAndWrittenTexts)
{
    PersonalDictionary dictionary;
    dictionary.words = {"Zorbel", "  New-York!  "};
    PersonalDictionary::Replacement rule;
    rule.say = "heard phrase";
    rule.write = "Acme Corp.";
    dictionary.replacements = {rule};
    // Words are lowercased and trimmed of outer spaces and punctuation, but the inner hyphen
    // stays. The written text is split into words, and the heard phrase adds nothing.
    EXPECT_EQ(FixLearner::protectedWords(dictionary), (std::set<std::string>{"zorbel", "new-york", "acme", "corp"}));
}

TEST(FixLearner, ReadsFieldsOfAtMostOneHundredThousandUnitsAndOnlyAPlainCaret)
{
    SimAccessibility accessibility;
    // Exactly at the limit, which is still read; the second text goes over it by one unit.
    auto field = SimAccessibility::textField(1, std::u16string(100000, u'a'), {5, 0});
    field->webText = field->text;
    ASSERT_TRUE(FixLearner::read(accessibility, field));
    EXPECT_TRUE(WebText::text(accessibility, field));
    EXPECT_EQ(FixLearner::caret(accessibility, field), 5);

    // 100000 characters, but 100001 UTF-16 units.
    field->text = std::u16string(99999, u'a') + u"\U0001F600";
    // webText is a copy of its own, so it has to be set again after text changes.
    field->webText = field->text;
    EXPECT_EQ(FixLearner::read(accessibility, field), std::nullopt);
    EXPECT_EQ(WebText::text(accessibility, field), std::nullopt);

    // Three selected units are no caret, whereas the selection {5, 0} above gave 5.
    field->selection = TextRange{2, 3};
    EXPECT_EQ(FixLearner::caret(accessibility, field), std::nullopt);
}

TEST(FixLearner, FindsTheInsertedTextInAFieldOrAWebEditor)
{
    struct Case {
        const char* name;
        std::optional<std::u16string> value; // none: the field's value cannot be read
        std::optional<std::u16string> webText;
        std::optional<TextRange> webSelection;
        bool found;
        bool web;
    };
    // A readable field without the text must not end the search, as the fourth row shows: the web
    // text is tried next. Without a web selection there is no caret to search back from, and the
    // text is accepted because it occurs only once.
    const std::vector<Case> cases{
        {"field", u"say hello world", std::nullopt, std::nullopt, true, false},
        {"web editor", std::nullopt, u"say hello world", TextRange{15, 0}, true, true},
        {"web editor, the only occurrence without a caret", std::nullopt, u"say hello world", std::nullopt, true, true},
        {"field elsewhere, web editor has it", u"unrelated", u"say hello world", TextRange{15, 0}, true, true},
        {"nowhere", u"unrelated", std::nullopt, std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::SimDesktop sim;
        auto field = SimAccessibility::textField(test::SimDesktop::appPid, u"", {15, 0}, "AXTextArea");
        field->text = c.value;
        field->webText = c.webText;
        field->webSelection = c.webSelection;
        // findInserted() is handed only the desktop, so the field can be found only through the
        // focus set here.
        sim.focus(field);
        const auto inserted = FixLearner::findInserted(sim.desktop(), "hello world ");
        ASSERT_EQ(inserted.has_value(), c.found);
        if (!inserted)
            continue;
        EXPECT_EQ(inserted->field.element, field);
        EXPECT_EQ(inserted->field.web, c.web);
        EXPECT_EQ(inserted->text, "say hello world");
        // The dictation ends in a space that neither text contains, so the range covers 11 units,
        // not 12.
        EXPECT_EQ(inserted->range, (TextRange{4, 11}));
    }
}
