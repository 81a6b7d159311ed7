#include "settings/Env.h"
#include "platform/sim/MemorySecretStore.h"
#include "settings/EnvFile.h"
#include "settings/KeyStore.h"
#include "settings/LogLines.h"
#include "settings/TestHome.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tamblor {
namespace {

using testing::LogLines;
using testing::TestHome;
using Pairs = std::map<std::string, std::string>;

struct ParseCase {
    const char* name;
    std::string text;
    Pairs expected;
};

// Its name in the test list's lines.
void PrintTo(const ParseCase& row, std::ostream* out)
{
    *out << row.name;
}

class EnvParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(EnvParse, FollowsTheKeyFileGrammar)
{
    EXPECT_EQ(Env::parse(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Lines,
    EnvParse,
    ::testing::Values(
        ParseCase{"export_and_double_quotes", "export OPENAI_API_KEY=\"sk-1 2\"\n", {{"OPENAI_API_KEY", "sk-1 2"}}},
        ParseCase{"single_quotes_keep_inner_text", "A=' x #y '", {{"A", " x #y "}}},
        ParseCase{"space_hash_starts_a_comment", "A=value # note", {{"A", "value"}}},
        ParseCase{"hash_without_space_is_value", "A=val#ue", {{"A", "val#ue"}}},
        ParseCase{"tab_hash_is_no_comment", "A=val\t#x", {{"A", "val\t#x"}}},
        ParseCase{"quoted_then_comment_keeps_quotes", "A=\"v\" # c", {{"A", "\"v\""}}},
        ParseCase{"lone_quote_is_value", "A=\"", {{"A", "\""}}},
        ParseCase{"comment_and_no_equals_skipped", "  # A=1\nJUNK\nB = 2 ", {{"B", "2"}}},
        ParseCase{"blanks_around_name_and_value", "\t NAME \u00a0=\u2003 v \t", {{"NAME", "v"}}},
        ParseCase{"later_line_wins", "A=1\nA=2", {{"A", "2"}}},
        ParseCase{"empty_value_kept", "A=", {{"A", ""}}},
        ParseCase{"value_keeps_later_equals", "A=b=c", {{"A", "b=c"}}},
        ParseCase{"export_needs_its_space", "exportA=1", {{"exportA", "1"}}},
        ParseCase{
            "crlf_cr_vt_ff", "A=1\r\nB=2\rC=3\vD=4\fE=5", {{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}, {"E", "5"}}},
        ParseCase{"nel_ls_ps_separate_lines", "A=1\u0085B=2\u2028C=3\u2029D=4",
            {{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Env, KeyTakesTheFirstNonBlankNameTrimmed)
{
    Env env;
    env.values = {{"A", " \t "}, {"B", "  b-value\t"}, {"C", "c\n"}};
    EXPECT_EQ(env.key("A", "B"), "b-value");
    EXPECT_EQ(env.key("C", "B"), "b-value"); // line feeds are not blanks: the value is refused
    EXPECT_EQ(env.key("MISSING", "A"), std::nullopt);
}

// A key goes out as a request header: a line break in it would start a header of its own, so a
// value with any control character (or a line or paragraph separator) is no key.
TEST(Env, KeyRefusesValuesWithControlCharacters)
{
    const struct {
        const char* why;
        std::string value;
        bool refused;
    } cases[] = {
        {"CR LF and a header", "gsk-good\r\nX-Injected: yes", true},
        {"line feed", "gsk-good\nX-Injected: yes", true},
        {"trailing line feed", "gsk-good\n", true},
        {"lone CR", "gsk\rgood", true},
        {"NUL", std::string("gsk\0good", 8), true},
        {"escape", "gsk\x1bgood", true},
        {"inner tab", "gsk\tgood", true},
        {"DEL", "gsk\x7fgood", true},
        {"next line (C1)", "gsk\u0085good", true},
        {"line separator", "gsk\u2028good", true},
        {"paragraph separator", "gsk\u2029good", true},
        {"blanks around are trimmed", " \tgsk-good\u00a0", false},
        {"letters beyond ASCII", "sk-ünï€", false},
    };
    for (const auto& c : cases) {
        Env env;
        env.values = {{"GROQ_API_KEY", c.value}};
        EXPECT_EQ(env.key("GROQ_API_KEY").has_value(), !c.refused) << c.why;
        EXPECT_EQ(env.isRefused("GROQ_API_KEY"), c.refused) << c.why;
    }
}

class EnvStores : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestHome::get().reset();
        envFile = TestHome::get().config / ".env";
    }

    std::filesystem::path envFile;
    MemorySecretStore secrets;
};

TEST_F(EnvStores, KeyFileBeatsKeyringBeatsEnvironment)
{
    ::setenv("OPENAI_API_KEY", "from-environment", 1);
    ::setenv("GROQ_API_KEY", "groq-environment", 1);
    ::setenv("ANTHROPIC_API_KEY", "anthropic-environment", 1);
    KeyStore keys(secrets, envFile);
    ASSERT_TRUE(secrets.store(std::string(KeyStore::service), "OPENAI_API_KEY", "", "from-keyring"));
    ASSERT_TRUE(secrets.store(std::string(KeyStore::service), "GROQ_API_KEY", "", "groq-keyring"));
    Files::writeAtomically(envFile, "OPENAI_API_KEY=from-file\nGROQ_API_KEY=\n", Files::Access::Private);

    const Env env = Env::load(keys);

    EXPECT_EQ(env.key("OPENAI_API_KEY"), "from-file");
    EXPECT_EQ(env.key("GROQ_API_KEY"), "groq-keyring"); // an empty file value does not count
    EXPECT_EQ(env.key("ANTHROPIC_API_KEY"), "anthropic-environment");
    ::unsetenv("OPENAI_API_KEY");
    ::unsetenv("GROQ_API_KEY");
    ::unsetenv("ANTHROPIC_API_KEY");
}

// Wherever a refused key comes from, loading says which key it is, never what it holds.
TEST_F(EnvStores, LoadingNamesEveryRefusedKeyWithoutItsValue)
{
    ::setenv("OPENAI_API_KEY", "sk-env\r\nX-Injected: env", 1);
    ::setenv("ANTHROPIC_API_KEY", "sk-ant-good", 1);
    KeyStore keys(secrets, envFile);
    ASSERT_TRUE(secrets.store(std::string(KeyStore::service), "GROQ_API_KEY", "", "gsk\nX-Injected: keyring"));
    Files::writeAtomically(envFile, "OPENROUTER_API_KEY=sk-or\x01file\n", Files::Access::Private);
    LogLines log;
    const Env env = Env::load(keys);
    ::unsetenv("OPENAI_API_KEY");
    ::unsetenv("ANTHROPIC_API_KEY");

    for (const char* name : {"OPENAI_API_KEY", "GROQ_API_KEY", "OPENROUTER_API_KEY"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(env.key(name), std::nullopt);
        EXPECT_EQ(log.containing(std::string("[ERROR] ") + name
                         + " holds a line break or another control character, so it isn't used: save the key again")
                      .size(),
            1u);
    }
    EXPECT_EQ(env.key("ANTHROPIC_API_KEY"), "sk-ant-good");
    EXPECT_EQ(log.all().find("X-Injected"), std::string::npos);
    EXPECT_EQ(log.all().find("sk-or"), std::string::npos);
}

// A key the environment gives with a control character in it is that key, refused for what it
// holds, also while the keyring can't be asked: the keyring's state isn't why it is missing.
TEST_F(EnvStores, ARefusedKeyIsRefusedAndNotUnreadableWhileTheKeyringIsAway)
{
    ::setenv("GROQ_API_KEY", "gsk-env\nX-Injected: env", 1);
    KeyStore keys(secrets, envFile);
    secrets.failFind(SecretStore::Failure{-1, "no keyring service answers"});
    LogLines log;
    const Env env = Env::load(keys);
    ::unsetenv("GROQ_API_KEY");

    EXPECT_TRUE(env.isRefused("GROQ_API_KEY"));
    EXPECT_FALSE(env.isUnreadable("GROQ_API_KEY"));
    EXPECT_TRUE(env.isUnreadable("OPENAI_API_KEY"));
    EXPECT_EQ(env.keyringProblem, "no keyring service answers");
    EXPECT_EQ(log.containing("[ERROR] GROQ_API_KEY holds a line break or another control character").size(), 1u);
    // One line for what the keyring kept back, naming neither the refused key nor a value.
    EXPECT_EQ(log.containing("[ERROR] Couldn't read OPENROUTER_API_KEY, OPENAI_API_KEY, ANTHROPIC_API_KEY from the "
                             "keyring (no keyring service answers)")
                  .size(),
        1u)
        << log.all();
    EXPECT_EQ(log.containing("Couldn't read ").size(), 1u);
    EXPECT_EQ(log.all().find("X-Injected"), std::string::npos);
}

TEST_F(EnvStores, KeyFileThatIsNotUtf8CountsAsEmpty)
{
    KeyStore keys(secrets, envFile);
    Files::writeAtomically(envFile, "OPENAI_API_KEY=abc\xff\n", Files::Access::Private);
    ::unsetenv("OPENAI_API_KEY");
    EXPECT_EQ(Env::load(keys).key("OPENAI_API_KEY"), std::nullopt);
}

TEST_F(EnvStores, RemovingAKeyKeepsOtherLinesAndEndsWithALineFeed)
{
    Files::writeAtomically(envFile, "# mine\nexport A =1\nB=2\n  A=3\nAB=4", Files::Access::Normal);
    EnvFile::set(envFile, "A", std::nullopt);
    EXPECT_EQ(Files::read(envFile), "# mine\nB=2\nAB=4\n");
}

TEST_F(EnvStores, SettingAValueReplacesTheFirstLineAndDropsTheOthers)
{
    Files::writeAtomically(envFile, "A=1\n# c\nA=2\n", Files::Access::Private);
    EnvFile::set(envFile, "A", "9");
    EXPECT_EQ(Files::read(envFile), "A=9\n# c\n");
    EnvFile::set(envFile, "NEW", "x");
    EXPECT_EQ(Files::read(envFile), "A=9\n# c\nNEW=x\n");
}

TEST_F(EnvStores, RemovalTakesExactlyTheLinesTheReaderFindsTheKeyIn)
{
    const struct {
        const char* why;
        std::string before;
        std::string after;
    } cases[] = {
        {"tab before =", "OPENAI_API_KEY\t=sk-a\nB=2\n", "B=2\n"},
        {"spaces before =", "OPENAI_API_KEY   =sk-a\nB=2\n", "B=2\n"},
        {"no-break space before =", "OPENAI_API_KEY\u00a0=sk-a\nB=2\n", "B=2\n"},
        {"export and blanks", " \texport  OPENAI_API_KEY = sk-a\nB=2\n", "B=2\n"},
        {"lone CR joins two lines", "A=1\rOPENAI_API_KEY=sk-a\nB=2\n", "A=1\rB=2\n"},
        {"line separator", "OPENAI_API_KEY=sk-a\u2028B=2", "B=2\n"},
        {"CRLF file keeps its breaks", "A=1\r\nOPENAI_API_KEY=sk-a\r\nB=2\r\n", "A=1\r\nB=2\r\n"},
        {"last line without break", "A=1\rOPENAI_API_KEY=sk-a", "A=1\r\n"},
        {"other names and comments stay",
            "#OPENAI_API_KEY=x\nOPENAI_API_KEY_2=y\nexport\tOPENAI_API_KEY=z\nOPENAI_API_KEY\n",
            "#OPENAI_API_KEY=x\nOPENAI_API_KEY_2=y\nexport\tOPENAI_API_KEY=z\nOPENAI_API_KEY\n"},
        {"only the key", "OPENAI_API_KEY=sk-a", "\n"},
    };
    for (const auto& c : cases) {
        Files::writeAtomically(envFile, c.before, Files::Access::Private);
        EnvFile::set(envFile, "OPENAI_API_KEY", std::nullopt);
        const std::string after = Files::read(envFile);
        EXPECT_EQ(after, c.after) << c.why;
        auto expected = Env::parse(c.before);
        expected.erase("OPENAI_API_KEY");
        EXPECT_EQ(Env::parse(after), expected) << c.why;
    }
}

TEST_F(EnvStores, SettingFollowsTheReadersLinesToo)
{
    Files::writeAtomically(envFile, "A=1\rOPENAI_API_KEY\t=old\nOPENAI_API_KEY =older\n", Files::Access::Private);
    EnvFile::set(envFile, "OPENAI_API_KEY", "new");
    EXPECT_EQ(Files::read(envFile), "A=1\rOPENAI_API_KEY=new\n");
    EXPECT_EQ(Env::parse(Files::read(envFile)), (Pairs{{"A", "1"}, {"OPENAI_API_KEY", "new"}}));
}

TEST_F(EnvStores, LoadingAndRemovingAKeyTakeAwayKeysLeftInTemporaryFilesByACrash)
{
    // Writes of ".env" go through "..env.tmp-XXXXXXXXXX".
    const auto leftover = [&] { return TestHome::get().config / "..env.tmp-q7we2rt0ab"; };
    KeyStore keys(secrets, envFile);
    Files::writeAtomically(leftover(), "OPENAI_API_KEY=sk-left-behind\n", Files::Access::Private);
    (void)Env::load(keys);
    EXPECT_FALSE(std::filesystem::exists(leftover()));

    Files::writeAtomically(envFile, "OPENAI_API_KEY=sk-a\n", Files::Access::Private);
    Files::writeAtomically(leftover(), "OPENAI_API_KEY=sk-left-behind\n", Files::Access::Private);
    keys.save("OPENAI_API_KEY", std::nullopt);
    EXPECT_EQ(Files::read(envFile), "\n");
    EXPECT_FALSE(std::filesystem::exists(leftover()));
    // Also when the key file itself no longer holds the key.
    Files::writeAtomically(leftover(), "OPENAI_API_KEY=sk-left-behind\n", Files::Access::Private);
    keys.save("OPENAI_API_KEY", std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(leftover()));
}

TEST_F(EnvStores, NewKeyFileStartsWithTheHeaderAndIsPrivate)
{
    EnvFile::set(envFile, "A", "1");
    const std::string text = Files::read(envFile);
    EXPECT_TRUE(text.starts_with("# API keys for Tamblor (all optional). Keys added here are moved to the system "
                                 "keyring\n# the next time Tamblor reads this file, and this file keeps only the "
                                 "comments.\nA=1\n"))
        << text;
    struct stat info {};
    ASSERT_EQ(::stat(envFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

} // namespace
} // namespace tamblor
