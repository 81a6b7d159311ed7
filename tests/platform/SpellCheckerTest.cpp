/*
 * Checks word splitting, the word-set checker and the Hunspell checker, mostly with tables of
 * text, language and expected verdict. Tests on the fixture use the dictionaries in
 * /usr/share/hunspell and are skipped without en_US.dic; the one for a folder without dictionaries
 * needs none and stands outside it. One unknown word makes the whole text wrong.
 */
#include "platform/linux/HunspellSpellChecker.h"
#include "platform/sim/WordSetSpellChecker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

using namespace tamblor;

namespace {

struct SpellingCase {
    const char* text;
    const char* language;
    bool correct;
};

TEST(SpellCheckerWords, SplitsAtEverythingButLettersDigitsApostrophesAndHyphens)
{
    // The curly apostrophe comes out straight, and quotes around a word are dropped while the
    // hyphen inside it stays.
    EXPECT_EQ(SpellChecker::words("  It\u2019s a 'well-known' café, 42 times!?"),
        (std::vector<std::string>{"It's", "a", "well-known", "café", "42", "times"}));
    EXPECT_TRUE(SpellChecker::words(" -- ' ... ").empty());
}

TEST(WordSetSpellChecker, AcceptsCapitalisedFormsOfLowerCaseEntriesOnly)
{
    const WordSetSpellChecker checker({{"de_DE", {"straße"}}, {"en_US", {"hello", "London", "world"}}});
    EXPECT_EQ(checker.availableLanguages(), (std::vector<std::string>{"de_DE", "en_US"}));
    // A lower-case entry also allows a capital first letter or all capitals, but not hEllo. The
    // entry London allows LONDON but not london, since a capital in the entry is required. A
    // language without a list, fr_FR, rejects even hello.
    const SpellingCase cases[] = {
        {"hello", "en_US", true},
        {"Hello", "en_US", true},
        {"HELLO world", "en_US", true},
        {"hEllo", "en_US", false},
        {"London", "en_US", true},
        {"london", "en_US", false},
        {"LONDON", "en_US", true},
        {"hello wrld", "en_US", false},
        {"Straße", "de_DE", true},
        {"straße", "", true},
        {"hello", "fr_FR", false},
        {"", "en_US", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(checker.isSpelledCorrectly(c.text, c.language), c.correct) << c.text << " in " << c.language;
    }
}

class HunspellSpellCheckerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists("/usr/share/hunspell/en_US.dic")) {
            GTEST_SKIP() << "Debian's hunspell dictionaries are not installed";
        }
    }
};

TEST_F(HunspellSpellCheckerTest, ChecksWordsWithTheInstalledDictionaries)
{
    const HunspellSpellChecker checker("/usr/share/hunspell", "en_US");
    const auto languages = checker.availableLanguages();
    for (const char* language : {"en_US", "en_GB", "de_DE"}) {
        EXPECT_NE(std::find(languages.begin(), languages.end(), language), languages.end()) << language;
    }
    // Takes the first entry with the prefix, so it tests the order of the list: the variant given
    // to the constructor leads its language.
    const auto firstOf = [&](const std::string& code) {
        return *std::find_if(languages.begin(), languages.end(), [&](const auto& l) { return l.starts_with(code); });
    };
    EXPECT_EQ(firstOf("en"), "en_US");
    EXPECT_EQ(firstOf("de"), "de_DE");
    EXPECT_EQ(HunspellSpellChecker("/usr/share/hunspell", "en_GB").availableLanguages().front(), "en_GB")
        << "the user's own variant comes first";
    const SpellingCase cases[] = {
        {"color", "en_US", true},
        {"colour", "en_US", false},
        {"colour", "en_GB", true},
        {"Hello world", "en_US", true},
        {"hello", "en_US", true},
        {"London", "en_US", true},
        {"london", "en_US", false},
        {"netes", "en_US", false},
        {"it\u2019s", "en_US", true},
        {"Straße", "de_DE", true},
        {"Strasse", "de_DE", false},
        {"Kubernetes", "", false},
        {"", "en_US", true},
        {"Tschüss", "de_DE", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(checker.isSpelledCorrectly(c.text, c.language), c.correct) << c.text << " in " << c.language;
    }
}

TEST_F(HunspellSpellCheckerTest, DefaultLanguageFollowsTheLocale)
{
    // The encoding after the dot and the modifier after the @ are ignored; de_AT gets the German
    // variant de_DE, and fr_FR falls back to en_US.
    const std::pair<const char*, const char*> cases[] = {
        {"en_GB.UTF-8", "en_GB"},
        {"de_AT.UTF-8", "de_DE"},
        {"de_LU@euro", "de_LU"},
        {"fr_FR.UTF-8", "en_US"},
        {"C", "en_US"},
        {"", "en_US"},
    };
    // LC_ALL and LC_MESSAGES take precedence over LANG, so they are cleared to let each case's
    // LANG decide. nullopt records a variable that was not set, which differs from one set to
    // nothing.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        saved.emplace_back(variable, value ? std::optional<std::string>(value) : std::nullopt);
        unsetenv(variable);
    }
    for (const auto& [locale, language] : cases) {
        setenv("LANG", locale, 1);
        EXPECT_EQ(HunspellSpellChecker("/usr/share/hunspell").defaultLanguage(), language) << locale;
    }
    // The environment belongs to the whole test process, so later tests must find it as it was.
    for (const auto& [variable, value] : saved) {
        if (value) {
            setenv(variable, value->c_str(), 1);
        } else {
            unsetenv(variable);
        }
    }
}

TEST_F(HunspellSpellCheckerTest, MayBeUsedFromSeveralThreads)
{
    const HunspellSpellChecker checker("/usr/share/hunspell", "en_GB");
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // Without a language argument the checker's own en_GB applies, in which colour is
                // right; the misspelt colourr must fail in the same round.
                if (!checker.isSpelledCorrectly("colour") || checker.isSpelledCorrectly("colourr")) {
                    ++wrong;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

TEST(HunspellSpellChecker, FolderWithoutDictionariesKnowsNoWord)
{
    const HunspellSpellChecker checker(std::filesystem::temp_directory_path() / "tamblor-no-dictionaries-here");
    EXPECT_TRUE(checker.availableLanguages().empty());
    EXPECT_FALSE(checker.isSpelledCorrectly("hello"));
    // A text without words has nothing misspelt, even when no word is known.
    EXPECT_TRUE(checker.isSpelledCorrectly(" ... "));
}

} // namespace
