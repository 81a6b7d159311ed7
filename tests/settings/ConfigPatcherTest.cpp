/*
 * Checks that setting one value in a JSON settings text leaves the bytes around it alone, and that
 * patches to the settings file are written together or not at all. The text tests go through
 * patched(), which works on strings in memory, and compare whole results, so that a lost space or
 * a changed line end fails them. The tests on ConfigPatcherFileTest go through
 * ConfigPatcher::apply and read the file at Paths::configFile() back. They share one TestHome,
 * which is reset before each of them, and each puts the settings file into the state it needs
 * before it patches or loads.
 */
#include "settings/ConfigPatcher.h"
#include "settings/Config.h"
#include "settings/Paths.h"
#include "support/Files.h"

#include "settings/TestHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace tamblor;
using Json = nlohmann::ordered_json;

namespace {

// Returns the edited text and leaves the input as it was. A PatchError from set passes through,
// which the tests of malformed text rely on.
std::string patched(std::string_view text, const ConfigPatcher::KeyPath& path, const Json& value)
{
    return ConfigPatcher::set(path, value, text);
}

// A hand-edited file: odd spacing, tabs, CRLF line ends, unknown members, strings holding braces,
// brackets, quotes and escapes, multi-byte UTF-8, and a duplicate key.
const std::string handEdited = "{\r\n"
                               "\t\"hotkey\" :   \"fn\" ,  \"odd\":{\"x\":\"}]\\\"{[\"}, \r\n"
                               "  \"cleanup\":{ \"aboutMe\": \"Zoë {not json} \\u00e9 \\\\\", \"style\":\"casual\"},\n"
                               "\"ui\": {\n"
                               "        \"sounds\": true,   \"soundVolume\":0.4\n"
                               "  },\n"
                               "  \"ui\": {\"sounds\": \"second\"},\n"
                               "  \"unknown\": [1, {\"a\": \"]\"}, \"é\"]\n"
                               "}  \n";

// The expected text is the fixture with one piece replaced, so the comparison also covers each
// byte outside the target: the mixed line ends, the tabs, the unknown members and the second "ui".
TEST(ConfigPatcherTest, EditsOnlyTheTargetedValue)
{
    struct Case {
        ConfigPatcher::KeyPath path;
        Json value;
        std::string from; // the unique text that changes...
        std::string to; // ...and what it becomes
    };
    // The value of "odd" holds closing brackets and an escaped quote inside a string. Its end is
    // found only when strings are skipped whole; counting the brackets in them would cut it short.
    const Case cases[] = {
        {{"hotkey"}, "right_option", "\"hotkey\" :   \"fn\" ,", "\"hotkey\" :   \"right_option\" ,"},
        {{"cleanup", "style"}, "formal", "\"style\":\"casual\"}", "\"style\":\"formal\"}"},
        {{"cleanup", "aboutMe"}, "Ünïcode \"q\" / {}", "\"Zoë {not json} \\u00e9 \\\\\"", "\"Ünïcode \\\"q\\\" / {}\""},
        {{"ui", "sounds"}, false, "\"sounds\": true,", "\"sounds\": false,"},
        {{"ui", "soundVolume"}, 0.25, "\"soundVolume\":0.4\n", "\"soundVolume\":0.25\n"},
        {{"odd"}, Json::object(), "{\"x\":\"}]\\\"{[\"}", "{}"},
        {{"odd", "x"}, 1, "{\"x\":\"}]\\\"{[\"}", "{\"x\":1}"},
        // The same value is still written in the writer's own form.
        {{"ui", "soundVolume"}, 0.4, "\"soundVolume\":0.4\n", "\"soundVolume\":0.4\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.back());
        std::string expected = handEdited;
        const auto at = expected.find(c.from);
        ASSERT_NE(at, std::string::npos);
        // If the piece occurred twice, the replacement below would change the first one, which
        // need not be the one the path leads to. This is why some pieces include the comma or line
        // end after the value.
        ASSERT_EQ(expected.find(c.from, at + 1), std::string::npos) << "the fixture text is not unique";
        expected.replace(at, c.from.size(), c.to);
        EXPECT_EQ(patched(handEdited, c.path, c.value), expected);
    }
}

TEST(ConfigPatcherTest, InsertsMissingMembersAndParents)
{
    struct Case {
        std::string text;
        ConfigPatcher::KeyPath path;
        Json value;
        std::string expected;
    };
    // A new member takes the indent of the members already there, a tab in the last case, and its
    // comma goes straight after the last value, before any trailing space. An object that was
    // empty gets its member on a new line and its closing brace at the start of the next. A
    // missing parent is written on one line around its only member, as in { "showPill": false }.
    const Case cases[] = {
        {"{\n  \"hotkey\": \"fn\"\n}\n", {"ui", "showPill"}, false,
            "{\n  \"hotkey\": \"fn\",\n  \"ui\": { \"showPill\": false }\n}\n"},
        {"{}", {"a"}, 1, "{\n  \"a\": 1\n}"},
        {"{\n  \"ui\": {}\n}", {"ui", "pill", "look"}, "dark",
            "{\n  \"ui\": {\n    \"pill\": { \"look\": \"dark\" }\n}\n}"},
        {"{\n  \"ui\": {\n    \"sounds\": true\n  }\n}", {"ui", "sendCommands"}, Json::array({"a", "b"}),
            "{\n  \"ui\": {\n    \"sounds\": true,\n    \"sendCommands\": [\n      \"a\",\n      \"b\"\n    ]\n  }\n}"},
        {"{\"a\": 1, \"b\": 2}", {"c"}, 3, "{\"a\": 1, \"b\": 2,\n  \"c\": 3}"},
        {"{\n\t\"a\": 1 \n}", {"k\"\\"}, "v", "{\n\t\"a\": 1,\n\t\"k\\\"\\\\\": \"v\" \n}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(patched(c.text, c.path, c.value), c.expected);
    }
}

TEST(ConfigPatcherTest, WritesContainersPrettyWithSortedKeysAtTheMembersIndent)
{
    const std::string text = "{\n  \"cleanup\": {\n    \"appStyles\": {},\n    \"x\": 1\n  },\n"
                             "  \"notes\": {\n    \"customActions\": []\n  }\n}\n";
    // Json here keeps the order of insertion, so "Zed" goes in ahead of "Mail" and the sorted
    // result comes from the patcher. "appStyles" stands at four spaces, which puts its members at
    // six and its closing brace back at four.
    std::string result = patched(text, {"cleanup", "appStyles"}, Json{{"Zed", "code"}, {"Mail", "formal"}});
    result = patched(result, {"notes", "customActions"},
        Json::array({Json{{"name", "Tidy"}, {"model", ""}, {"instruction", "a/b"}}}));
    // Each patch works on the result of the one before, so this also shows that text the patcher
    // wrote can be patched again. An empty array stays on the line as [].
    result = patched(result, {"cleanup", "x"}, Json::array());
    EXPECT_EQ(result,
        "{\n"
        "  \"cleanup\": {\n"
        "    \"appStyles\": {\n"
        "      \"Mail\": \"formal\",\n"
        "      \"Zed\": \"code\"\n"
        "    },\n"
        "    \"x\": []\n"
        "  },\n"
        "  \"notes\": {\n"
        "    \"customActions\": [\n"
        "      {\n"
        "        \"instruction\": \"a/b\",\n"
        "        \"model\": \"\",\n"
        "        \"name\": \"Tidy\"\n"
        "      }\n"
        "    ]\n"
        "  }\n"
        "}\n");
}

TEST(ConfigPatcherTest, FindsKeysByTheirDecodedNames)
{
    // A raw string, so the backslashes are part of the JSON text: the keys are spelled with
    // escapes, while the paths below give the decoded names. Only the value changes; the key keeps
    // its escaped spelling.
    const std::string text = R"({"k\"\\": 1, "\u00e9": 2, "\/": 3})";
    EXPECT_EQ(patched(text, {"k\"\\"}, 5), R"({"k\"\\": 5, "\u00e9": 2, "\/": 3})");
    EXPECT_EQ(patched(text, {"é"}, 6), R"({"k\"\\": 1, "\u00e9": 6, "\/": 3})");
    EXPECT_EQ(patched(text, {"/"}, 7), R"({"k\"\\": 1, "\u00e9": 2, "\/": 7})");
}

TEST(ConfigPatcherTest, TheFirstOfDuplicateKeysIsEdited)
{
    const std::string result = patched(handEdited, {"ui", "sounds"}, false);
    EXPECT_NE(result.find("\"sounds\": false,"), std::string::npos);
    // The later "ui" also has a "sounds" member, which must keep its value although the same path
    // would fit it.
    EXPECT_NE(result.find("{\"sounds\": \"second\"}"), std::string::npos);
}

TEST(ConfigPatcherTest, MalformedTextAndNonObjectsFailWithPositions)
{
    struct Case {
        std::string text;
        ConfigPatcher::KeyPath path;
        std::string message;
    };
    // Positions count bytes from 0, after white space is skipped: in {"a" 1} the 1 stands at byte
    // 5, where the colon should be. When the text ends too early, the position is its length, as
    // with byte 7 for {"a": 1. In the last case the brace at byte 17 comes while an array is open,
    // but what is reported is the end of the text, byte 18.
    const Case cases[] = {
        {"", {"a"}, "config.json must be a JSON object"},
        {"  \n", {"a"}, "config.json must be a JSON object"},
        {"[1]", {"a"}, "config.json must be a JSON object"},
        {"{\"ui\": null}", {"ui", "sounds"}, "\"ui\" is not an object"},
        {"{\"ui\": 5}", {"ui", "sounds"}, "\"ui\" is not an object"},
        {"{\"ui\": [{}]}", {"ui", "sounds"}, "\"ui\" is not an object"},
        {"{\"a\" 1}", {"a"}, "config.json: expected ':' at byte 5"},
        {"{a: 1}", {"a"}, "config.json: expected a string at byte 1"},
        {"{\"a\": 1,}", {"a"}, "config.json: expected a string at byte 8"},
        {"{\"a\": 1", {"a"}, "config.json: expected '}' at byte 7"},
        {"{\"a\": \"x", {"a"}, "config.json: unterminated string"},
        {"{\"a\": }", {"a"}, "config.json: expected a value at byte 6"},
        {"{\"a\":", {"a"}, "config.json: expected a value at byte 5"},
        {"{\"b\": {\"c\": [1, 2}", {"a"}, "config.json: expected '}' at byte 18"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            (void)patched(c.text, c.path, 1);
            // FAIL returns from the test instead of throwing, so the catch below can't swallow it;
            // the first text that is patched without an error also ends the loop.
            FAIL() << "patched";
        } catch (const ConfigPatcher::PatchError& error) {
            EXPECT_EQ(error.description(), c.message);
        }
    }
}

TEST(ConfigPatcherTest, AByteOrderMarkStaysAndTheObjectAfterItIsPatched)
{
    const std::string bom = "\xEF\xBB\xBF";
    EXPECT_EQ(patched(bom + "{\n  \"hotkey\": \"fn\"\n}\n", {"hotkey"}, "right_option"),
        bom + "{\n  \"hotkey\": \"right_option\"\n}\n");
    // The mark is not taken for content: the object after it counts as empty and gets its first
    // member as it would without a mark.
    EXPECT_EQ(patched(bom + "{}", {"ui", "sounds"}, false), bom + "{\n  \"ui\": { \"sounds\": false }\n}");
    // Positions stay those of the file, mark included.
    try {
        (void)patched(bom + "{\"a\" 1}", {"a"}, 1);
        FAIL() << "patched";
    } catch (const ConfigPatcher::PatchError& error) {
        // Without the mark the same text fails at byte 5; the three bytes of the mark make it 8.
        EXPECT_EQ(error.description(), "config.json: expected ':' at byte 8");
    }
    // Only at the very start, and only whole, is it a mark.
    EXPECT_THROW((void)patched(" " + bom + "{}", {"a"}, 1), ConfigPatcher::PatchError);
    // Two of the three bytes are not a mark, so the text doesn't begin with an object.
    EXPECT_THROW((void)patched("\xEF\xBB{}", {"a"}, 1), ConfigPatcher::PatchError);
}

TEST(ConfigPatcherTest, ErrorsOutsideThePathDoNotMatter)
{
    // Text after the target is not checked, so a broken value there neither fails the patch nor
    // gets changed.
    EXPECT_EQ(patched("{\"a\": 1, \"b\": nul }", {"a"}, 2), "{\"a\": 2, \"b\": nul }");
    EXPECT_EQ(patched("{\"a\": 1} trailing", {"a"}, 2), "{\"a\": 2} trailing");
    // A value before the target is only skipped, not parsed. The brackets in [1, 2,, {]} close in
    // the wrong order, but as many close as open, and "a" is found after them.
    EXPECT_EQ(patched("{\"skipped\": [1, 2,, {]}, \"a\": 1}", {"a"}, 2), "{\"skipped\": [1, 2,, {]}, \"a\": 2}");
    // An empty path names no value: the text comes back as it is, without even the check for an
    // object.
    EXPECT_EQ(patched("not even json", {}, 2), "not even json");
}

class ConfigPatcherFileTest : public ::testing::Test {
protected:
    // The TestHome is shared by the whole process, so without the reset a test could meet files
    // from the one before.
    void SetUp() override { tamblor::testing::TestHome::get().reset(); }
};

TEST_F(ConfigPatcherFileTest, AppliesEveryPatchOrNone)
{
    std::filesystem::remove(Paths::configFile());
    // The file is created from the template first; a later patch can use an object an earlier one inserted.
    ConfigPatcher::apply({{{"ui", "showPill"}, false}, {{"extra"}, Json::object()}, {{"extra", "inner"}, 3}});
    const Config config = Config::load();
    EXPECT_FALSE(config.ui.showPill);
    // The state after the one successful call; each failing call below must leave the file equal
    // to it, byte for byte.
    const std::string afterFirst = Files::read(Paths::configFile());
    // "extra" went in as {} and was then filled by the third patch, hence the closing brace at the
    // start of the line, as for any object that was empty.
    EXPECT_NE(afterFirst.find("\"extra\": {\n    \"inner\": 3\n}"), std::string::npos) << afterFirst;

    // The last patch fails: nothing reaches the file.
    EXPECT_THROW(ConfigPatcher::apply({{{"hotkey"}, "fn"}, {{"hotkey", "deeper"}, 1}}), ConfigPatcher::PatchError);
    // The first patch of that call is valid by itself. The second fails because "hotkey" holds a
    // string, which can't have a member "deeper".
    EXPECT_EQ(Files::read(Paths::configFile()), afterFirst);

    // A value the JSON writer refuses (not UTF-8) is its own error, and nothing is written either.
    EXPECT_THROW(
        ConfigPatcher::apply({{{"hotkey"}, "fn"}, {{"aboutMe"}, std::string("\xff")}}), nlohmann::json::exception);
    EXPECT_EQ(Files::read(Paths::configFile()), afterFirst);

    // A number JSON cannot hold is refused rather than written as null (which would load as the default).
    const Json notFinite[] = {std::nan(""), HUGE_VAL, Json::array({1.0, -HUGE_VAL}), Json{{"a", std::nan("")}}};
    for (const Json& value : notFinite) {
        // The trace shows null for such numbers, since that is how the JSON library dumps them.
        SCOPED_TRACE(value.dump());
        EXPECT_THROW(ConfigPatcher::apply({{{"ui", "soundVolume"}, value}}), ConfigPatcher::PatchError);
        EXPECT_THROW(ConfigPatcher::apply({{{"ui", "newKey"}, value}}), ConfigPatcher::PatchError);
        EXPECT_EQ(Files::read(Paths::configFile()), afterFirst);
    }
}

TEST_F(ConfigPatcherFileTest, ALinkedSettingsFileStaysLinked)
{
    const auto real = tamblor::testing::TestHome::get().root / "dotfiles-config.json";
    Files::writeAtomically(real, "{\n  \"hotkey\": \"fn\"\n}\n");
    // A symlink can't be created where a file already exists, so any settings file has to go
    // first.
    std::filesystem::remove(Paths::configFile());
    std::filesystem::create_symlink(real, Paths::configFile());

    ConfigPatcher::apply({{{"hotkey"}, "right_option"}});
    // Renaming a new file over the link would leave a regular file here and the old text in the
    // real one. Checking both ends catches that, as well as a write that missed the target.
    EXPECT_TRUE(std::filesystem::is_symlink(Paths::configFile()));
    EXPECT_EQ(Files::read(real), "{\n  \"hotkey\": \"right_option\"\n}\n");
}

TEST_F(ConfigPatcherFileTest, KeepsTheModeTheUserGaveTheFile)
{
    // With three different modes, a patch that gave the file one fixed mode would fail for at
    // least two of them.
    for (const auto mode : {0600, 0640, 0644}) {
        Files::writeAtomically(Paths::configFile(), "{}\n");
        // Set after the write, so that the mode doesn't depend on what writing a new file gives
        // it.
        std::filesystem::permissions(Paths::configFile(), static_cast<std::filesystem::perms>(mode));
        ConfigPatcher::apply({{{"hotkey"}, "right_option"}});
        EXPECT_EQ(std::filesystem::status(Paths::configFile()).permissions(), static_cast<std::filesystem::perms>(mode))
            << std::oct << mode;
    }
}

TEST_F(ConfigPatcherFileTest, LoadingRemovesWhatACrashedPatchLeftBehind)
{
    Files::writeAtomically(Paths::configFile(), "{}\n");
    // Both names begin with ".config.json.", so the clean-up has to go by the "tmp-" part;
    // matching the shared beginning would also delete another program's file.
    const auto leftover = Paths::configDir() / ".config.json.tmp-0123456789";
    const auto otherProgram = Paths::configDir() / ".config.json.swp";
    Files::writeAtomically(leftover, "{\"hotk");
    Files::writeAtomically(otherProgram, "editor state");
    (void)Config::load();
    // Loading alone does the clean-up; no patch is applied in this test.
    EXPECT_FALSE(std::filesystem::exists(leftover));
    EXPECT_TRUE(std::filesystem::exists(otherProgram));
}

} // namespace
