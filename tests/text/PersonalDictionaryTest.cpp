#include "text/PersonalDictionary.h"

#include "settings/Log.h"
#include "settings/Paths.h"
#include "support/Files.h"
#include "TestPaths.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace tamblor;

namespace {

// The settings folder and the log of this test process live in a folder of their own, set before
// anything computes those paths, and removed at exit.
struct TestHome {
    std::filesystem::path folder
        = std::filesystem::path(tamblor::testBinaryDir()) / "test-home" / ("text-shaping-" + std::to_string(getpid()));

    TestHome()
    {
        setenv("CORVELA_CONFIG_DIR", (folder / "config").c_str(), 1);
        setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
    }
    ~TestHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};
const TestHome testHome;

std::size_t logLinesContaining(std::string_view text)
{
    Log::detail::waitForWrites();
    const auto log = Files::readIfPresent(Paths::logFile()).value_or("");
    std::size_t count = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
        ++count;
    }
    return count;
}

using Rule = PersonalDictionary::Replacement;
using Snippet = PersonalDictionary::Snippet;

Rule rule(std::string say, std::string write)
{
    return Rule{QUuid::createUuid(), std::move(say), std::move(write)};
}

Snippet snippet(std::string name, std::string text)
{
    return Snippet{QUuid::createUuid(), std::move(name), std::move(text)};
}

PersonalDictionary withRules(std::vector<Rule> rules)
{
    PersonalDictionary dictionary;
    dictionary.replacements = std::move(rules);
    return dictionary;
}

// ---- file format ----------------------------------------------------------------------------------

TEST(PersonalDictionaryFile, ReadsOptionalKeysAndGivesFreshIds)
{
    const auto onlyWords = PersonalDictionary::decode(R"({"words": ["Kubernetes"]})");
    EXPECT_EQ(onlyWords.words, std::vector<std::string>{"Kubernetes"});
    EXPECT_TRUE(onlyWords.replacements.empty());
    EXPECT_TRUE(onlyWords.snippets.empty());

    const std::string text
        = R"({"replacements": [{"say": "teh"}, {"write": "x", "extra": 1}], "snippets": null, "other": true})";
    const auto first = PersonalDictionary::decode(text);
    ASSERT_EQ(first.replacements.size(), 2u);
    EXPECT_EQ(first.replacements[0].say, "teh");
    EXPECT_EQ(first.replacements[0].write, "");
    EXPECT_EQ(first.replacements[1].say, "");
    EXPECT_EQ(first.replacements[1].write, "x");

    const auto second = PersonalDictionary::decode(text);
    EXPECT_NE(first.replacements[0].id, second.replacements[0].id);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.sameContent(second));
}

TEST(PersonalDictionaryFile, WrongTypeAnywhereFailsTheWholeRead)
{
    for (const char* text : {
             R"({"words": "Kubernetes"})",
             R"({"words": ["a", 3]})",
             R"({"words": [null]})",
             R"({"replacements": {"say": "a"}})",
             R"({"replacements": [{"say": 1}]})",
             R"({"replacements": ["a"]})",
             R"({"snippets": [{"name": "sig", "text": ["x"]}]})",
             R"(["words"])",
             R"({"words": [)",
             "",
         }) {
        EXPECT_THROW(PersonalDictionary::decode(text), PersonalDictionary::DecodeError) << text;
    }
}

TEST(PersonalDictionaryFile, SavesAllKeysInMemberOrderWithoutIds)
{
    PersonalDictionary dictionary;
    EXPECT_EQ(dictionary.encoded(), "{\n  \"words\": [],\n  \"replacements\": [],\n  \"snippets\": []\n}\n");

    dictionary.words = {"Kubernetes", "Zoë"};
    dictionary.replacements = {rule("my site", "https://example.com/a")};
    dictionary.snippets = {snippet("sig", "Best,\nAnna")};
    const std::string encoded = dictionary.encoded();
    EXPECT_EQ(encoded.find("id"), std::string::npos);
    EXPECT_NE(encoded.find("https://example.com/a"), std::string::npos) << "slashes are not escaped";
    EXPECT_NE(encoded.find("Zoë"), std::string::npos);
    EXPECT_LT(encoded.find("\"words\""), encoded.find("\"replacements\""));
    EXPECT_LT(encoded.find("\"replacements\""), encoded.find("\"snippets\""));
    EXPECT_LT(encoded.find("\"say\""), encoded.find("\"write\""));
    EXPECT_LT(encoded.find("\"name\""), encoded.find("\"text\""));
    EXPECT_TRUE(PersonalDictionary::decode(encoded).sameContent(dictionary));
}

class PersonalDictionaryDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = std::filesystem::temp_directory_path()
            / ("tamblor-dictionary-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::filesystem::path m_folder;
};

TEST_F(PersonalDictionaryDisk, UnreadableOrUndecodableFileGivesEmptyDictionaryAndIsLeftAlone)
{
    EXPECT_EQ(PersonalDictionary::load(m_folder / "missing.json"), PersonalDictionary());

    const auto path = m_folder / "dictionary.json";
    const std::string broken = R"({"words": "Kubernetes"})";
    Files::writeAtomically(path, broken);
    EXPECT_EQ(PersonalDictionary::load(path), PersonalDictionary());
    EXPECT_EQ(Files::read(path), broken);
}

TEST(PersonalDictionarySettingsFolder, SaveCreatesTheFolderAndLoadReadsIt)
{
    ASSERT_EQ(PersonalDictionary::file(), testHome.folder / "config" / "dictionary.json");
    std::filesystem::remove_all(testHome.folder / "config");

    PersonalDictionary dictionary;
    dictionary.words = {"Kubernetes"};
    dictionary.save();
    EXPECT_TRUE(PersonalDictionary::load().sameContent(dictionary));

    const std::size_t before = logLinesContaining("dictionary.json unreadable: ");
    Files::writeAtomically(PersonalDictionary::file(), "{\"words\": [\"a\"], \"snippets\": 3}");
    EXPECT_EQ(PersonalDictionary::load(), PersonalDictionary());
    EXPECT_EQ(logLinesContaining("dictionary.json unreadable: "), before + 1);
    EXPECT_EQ(Files::read(PersonalDictionary::file()), "{\"words\": [\"a\"], \"snippets\": 3}");
}

TEST_F(PersonalDictionaryDisk, SaveThenLoadKeepsContent)
{
    PersonalDictionary dictionary;
    dictionary.words = {"gRPC", ""};
    dictionary.replacements = {rule("e mail", "email"), rule("drop me", "")};
    dictionary.snippets = {snippet("home address", "1 Main St\nSpringfield")};
    const auto path = m_folder / "dictionary.json";
    dictionary.save(path);
    EXPECT_TRUE(PersonalDictionary::load(path).sameContent(dictionary));
    EXPECT_EQ(Files::read(path), dictionary.encoded());
}

// ---- applying rules -------------------------------------------------------------------------------

TEST(PersonalDictionaryApply, WholeTextRuleGivesExactlyTheWrite)
{
    const auto dictionary = withRules({rule("my email", "anna@example.com")});
    EXPECT_EQ(dictionary.apply("My email."), "anna@example.com");
    EXPECT_EQ(dictionary.apply("  my-email!? \n"), "anna@example.com");
    EXPECT_EQ(dictionary.apply("send it to my email please"), "send it to anna@example.com please");
}

TEST(PersonalDictionaryApply, PhrasesMatchOnlyAsWholeWords)
{
    struct Case {
        const char* say;
        const char* write;
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"cat", "dog", "a cat, a concatenate, cat5 and 5cat", "a dog, a concatenate, cat5 and 5cat"},
        {"cat", "dog", "Cat and CAT", "dog and dog"},
        {"e mail", "email", "an E-mail, an e  mail, an e - mail", "an email, an email, an email"},
        {"e mail", "email", "female mail", "female mail"},
        {"drop me", "", "please drop me now", "please  now"},
        {"price", "$1 \\1 cost", "the price is", "the $1 \\1 cost is"},
        {"c++", "C++", "I like c++ a lot", "I like C++ a lot"},
        {"a.b", "AB", "axb and a.b", "axb and AB"},
        {"straße", "Street", "die STRASSE hier", "die Street hier"},
        {"café", "Cafe", "ein Café, eine cafés", "ein Cafe, eine cafés"},
    };
    for (const auto& c : cases) {
        // A second, never matching rule keeps the whole-text rule from taking over.
        const auto dictionary = withRules({rule("zzz", "never"), rule(c.say, c.write)});
        EXPECT_EQ(dictionary.apply(c.input), c.expected) << c.say << " in " << c.input;
    }
}

TEST(PersonalDictionaryApply, RulesApplyInOrderAndBlankRulesAreInactive)
{
    const auto dictionary = withRules({rule("   ", "blank"), rule("one", "two"), rule("two", "three")});
    EXPECT_EQ(dictionary.activeReplacements().size(), 2u);
    EXPECT_EQ(dictionary.apply("one or two"), "three or three");
    EXPECT_EQ(dictionary.apply("   "), "   ");
    EXPECT_EQ(withRules({rule(" \t", "x")}).apply(""), "");
}

TEST(PersonalDictionaryApply, TextWithoutWordsNeverTakesAWholeTextRule)
{
    // "-" normalises to nothing, as does an empty dictation: the dictation must stay empty.
    const auto dictionary = withRules({rule("-", "dash")});
    EXPECT_EQ(dictionary.apply(""), "");
    EXPECT_EQ(dictionary.apply("..."), "...");
    EXPECT_EQ(dictionary.apply("a - b"), "a dash b");
}

// ---- teaching -------------------------------------------------------------------------------------

TEST(PersonalDictionaryTeaching, ReplacesRulesForTheSamePhraseIgnoringCase)
{
    auto dictionary = withRules({rule("TEH", "x"), rule("other", "y"), rule("Teh", "z")});
    dictionary = dictionary.teaching(" teh ", "the\n", false);
    ASSERT_EQ(dictionary.replacements.size(), 2u);
    EXPECT_EQ(dictionary.replacements[0].say, "other");
    EXPECT_EQ(dictionary.replacements[1].say, "teh");
    EXPECT_EQ(dictionary.replacements[1].write, "the");
    EXPECT_TRUE(dictionary.words.empty());
}

TEST(PersonalDictionaryTeaching, WordsAndEdgeCases)
{
    PersonalDictionary dictionary;
    dictionary.words = {"kubernetes"};
    dictionary.snippets = {snippet("sig", "Anna")};

    const auto identical = dictionary.teaching("Kubectl", "Kubectl", true);
    EXPECT_TRUE(identical.replacements.empty());
    EXPECT_EQ(identical.words, (std::vector<std::string>{"kubernetes", "Kubectl"}));

    const auto present = dictionary.teaching("cuber netes", "Kubernetes", true);
    EXPECT_EQ(present.words, std::vector<std::string>{"kubernetes"});
    EXPECT_EQ(present.replacements.size(), 1u);
    EXPECT_EQ(present.snippets, dictionary.snippets);

    EXPECT_EQ(dictionary.teaching(" ", "x", true), dictionary);
    EXPECT_EQ(dictionary.teaching("x", "\n", true), dictionary);
}

// ---- vocabulary and snippets ----------------------------------------------------------------------

TEST(PersonalDictionaryVocabulary, JoinsWordsAbbreviationsAndExtrasOnce)
{
    PersonalDictionary dictionary;
    dictionary.words = {"Kubernetes", " \t", "Kubernetes"};
    dictionary.snippets = {snippet("ABN number", "12 345"), snippet("Faq 12 ÉTÉ X", "t")};
    EXPECT_EQ(dictionary.snippetAbbreviations(), (std::vector<std::string>{"ABN", "ÉTÉ"}));
    EXPECT_EQ(dictionary.vocabulary("kubernetes, gRPC, ,grpc,abn"), "Kubernetes, Kubernetes, ABN, ÉTÉ, gRPC");
    EXPECT_EQ(PersonalDictionary().vocabulary(" , "), "");
}

TEST(PersonalDictionarySnippets, Keys)
{
    EXPECT_EQ(PersonalDictionary::snippetKey("Ähm, Meine  Adresse!"), "meine adresse");
    EXPECT_EQ(PersonalDictionary::snippetKey("um um"), "");
    EXPECT_EQ(PersonalDictionary::snippetKey("Uh, the um list"), "the um list");
}

TEST(PersonalDictionarySnippets, FindsByNameLeadOrNearMatch)
{
    PersonalDictionary dictionary;
    dictionary.snippets = {snippet("home address", "1 Main St"), snippet("signature", "Best, Anna"),
        snippet("sig", "A."), snippet("blank", " \n ")};
    const auto nameOf = [&](const char* spoken) {
        const auto found = dictionary.snippet(spoken);
        return found ? found->name : std::string("<none>");
    };
    EXPECT_EQ(nameOf("Signature."), "signature");
    EXPECT_EQ(nameOf("insert my signature"), "signature");
    EXPECT_EQ(nameOf("paste my home adress"), "home address");
    EXPECT_EQ(nameOf("Sig!"), "sig");
    EXPECT_EQ(nameOf("sag"), "<none>") << "short names only match exactly";
    EXPECT_EQ(nameOf("blank"), "<none>") << "a blank snippet is never found";
    EXPECT_EQ(nameOf("um"), "<none>");
    EXPECT_EQ(nameOf("signatures please"), "<none>");
}

TEST(PersonalDictionarySnippets, NearMatchTieGivesNoneUnlessALaterOneIsCloser)
{
    PersonalDictionary tied;
    tied.snippets = {snippet("address", "a"), snippet("addresz", "b")};
    EXPECT_FALSE(tied.snippet("addresx")) << "one edit from both names";
    EXPECT_TRUE(tied.snippet("adress")) << "one edit from the first, two from the second";

    PersonalDictionary closer;
    closer.snippets = {snippet("addresx", "a"), snippet("addresy", "b"), snippet("addr ess", "c")};
    const auto found = closer.snippet("insert address");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->text, "c") << "the later name is closer (no edit once spaces are dropped)";
    EXPECT_FALSE(closer.snippet("addresz")) << "three names one edit away";
}

TEST(PersonalDictionaryPhrase, TrimsBlanksAndPunctuation)
{
    EXPECT_EQ(PersonalDictionary::trimmedPhrase("«Hello, world!»"), "Hello, world");
    EXPECT_EQ(PersonalDictionary::trimmedPhrase("--"), "");
    EXPECT_EQ(PersonalDictionary::trimmedPhrase("  (Cafe\u0301) \n"), "Cafe\u0301");
    EXPECT_EQ(PersonalDictionary::trimmedPhrase("\"42\""), "42");
}

} // namespace
