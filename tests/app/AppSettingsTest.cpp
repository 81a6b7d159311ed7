/*
 * Writes settings files into a test home, loads them and checks what comes into force: the three
 * hotkeys, the config, the dictionary and the fingerprint of the files. Loads within a test go
 * into the same AppSettings object, so a second one shows what is kept from the first and what is
 * replaced. Where log lines matter, the LogLines object is made before the load that writes them.
 */
#include "app/AppSettings.h"

#include "settings/LogLines.h"
#include "settings/TestHome.h"
#include "support/Files.h"

#include <gtest/gtest.h>

using namespace tamblor;
using namespace tamblor::testing;

namespace {

class AppSettingsTest : public ::testing::Test {
protected:
    // The home is shared by the tests, so files of an earlier one would be loaded without this.
    void SetUp() override { home.reset(); }

    void writeConfig(const std::string& text) const { Files::writeAtomically(home.config / "config.json", text); }
    void load() { settings.load(SettingsFiles::inSettingsFolder()); }

    const TestHome& home = TestHome::get();
    AppSettings settings;
};

// A key without a value is one that must be off. The dictation hotkey has no such state: an
// unknown name falls back to right_option.
struct HotkeyCase {
    const char* name;
    const char* config;
    const char* hotkey;
    std::optional<std::string> noteHotkey;
    std::optional<std::string> pasteAgain;
    std::vector<std::string> errors; // error lines logged, in order
};

// Its name in the test list's lines.
void PrintTo(const HotkeyCase& row, std::ostream* out)
{
    *out << row.name;
}

class HotkeyTable : public AppSettingsTest, public ::testing::WithParamInterface<HotkeyCase> {};

TEST_P(HotkeyTable, ParsesTheThreeKeysAndSwitchesOffWhatCantWork)
{
    const HotkeyCase& row = GetParam();
    writeConfig(row.config);
    const LogLines log;
    load();
    EXPECT_EQ(settings.hotkey.name(), row.hotkey);
    // Both sides become optional names, so a key that is off compares equal to nullopt without
    // being dereferenced.
    EXPECT_EQ(settings.noteHotkey ? std::optional(settings.noteHotkey->name()) : std::nullopt, row.noteHotkey);
    EXPECT_EQ(
        settings.pasteAgainHotkey ? std::optional(settings.pasteAgainHotkey->name()) : std::nullopt, row.pasteAgain);
    std::vector<std::string> errors;
    // Cuts everything up to and including the 8 characters of "[ERROR] ". The whole list is
    // compared, so an error too many fails as well as a missing one.
    for (const auto& line : log.containing("[ERROR] "))
        errors.push_back(line.substr(line.find("[ERROR] ") + 8));
    EXPECT_EQ(errors, row.errors);
}

// On a clash the later key gives way: with the hotkey on right_control, the note key's default,
// the note key goes off, and a paste-again shortcut equal to the note key goes off in turn.
// Switching a key off with "none" or spaces logs no error, unlike a value that can't work. The
// case names become test names, so they hold letters only.
INSTANTIATE_TEST_SUITE_P(Keys,
    HotkeyTable,
    ::testing::Values(HotkeyCase{"defaults", "{}", "right_option", "right_control", "ctrl+option+v", {}},
        HotkeyCase{"unknownHotkeyFallsBackToRightAlt", R"({"hotkey": "hyper_key"})", "right_option", "right_control",
            "ctrl+option+v", {"Unknown hotkey \"hyper_key\", using right_option"}},
        HotkeyCase{"noteKeyNoneInAnyCase", R"({"notes": {"hotkey": "NoNe"}})", "right_option", std::nullopt,
            "ctrl+option+v", {}},
        HotkeyCase{
            "noteKeyOnlySpaces", R"({"notes": {"hotkey": "   "}})", "right_option", std::nullopt, "ctrl+option+v", {}},
        HotkeyCase{"noteKeyTrimmed", R"({"notes": {"hotkey": "  left_control "}})", "right_option", "left_control",
            "ctrl+option+v", {}},
        HotkeyCase{"noteKeyEqualToTheHotkey", R"({"hotkey": "right_control"})", "right_control", std::nullopt,
            "ctrl+option+v",
            {"Note key \"right_control\" is unknown or the same as the dictation hotkey; note key off"}},
        HotkeyCase{"pasteAgainAsALoneModifier", R"({"output": {"pasteAgainHotkey": "right_option"}})", "right_option",
            "right_control", std::nullopt,
            {"Paste-again shortcut \"right_option\" must be a key with modifiers and differ from the other "
             "hotkeys; shortcut off"}},
        HotkeyCase{"pasteAgainEqualToTheNoteKey",
            R"({"notes": {"hotkey": "ctrl+shift+n"}, "output": {"pasteAgainHotkey": "ctrl+shift+n"}})", "right_option",
            "ctrl+shift+n", std::nullopt,
            {"Paste-again shortcut \"ctrl+shift+n\" must be a key with modifiers and differ from the other "
             "hotkeys; shortcut off"}},
        HotkeyCase{"pasteAgainOff", R"({"output": {"pasteAgainHotkey": "none"}})", "right_option", "right_control",
            std::nullopt, {}}),
    [](const ::testing::TestParamInfo<HotkeyCase>& info) { return std::string(info.param.name); });

TEST_F(AppSettingsTest, ABrokenConfigKeepsTheSettingsInForceAndSaysWhy)
{
    // Both values differ from the defaults, so a fall back to the defaults after the broken load
    // would show.
    writeConfig(R"({"hotkey": "right_control", "ui": {"sounds": false}})");
    load();
    ASSERT_FALSE(settings.configError);
    ASSERT_EQ(settings.hotkey.name(), "right_control");

    // The hotkey here is valid and only `sounds` has the wrong type. The file is refused as a
    // whole, so left_option must not come into force either.
    writeConfig(R"({"hotkey": "left_option", "ui": {"sounds": 1}})");
    const LogLines log;
    load();
    ASSERT_TRUE(settings.configError);
    EXPECT_EQ(*settings.configError,
        "config.json: wrong type for \"ui.sounds\"\n\nUsing previous/default settings until it's fixed.");
    EXPECT_EQ(settings.config.hotkey, "right_control");
    EXPECT_FALSE(settings.config.ui.sounds);
    EXPECT_EQ(settings.hotkey.name(), "right_control");
    EXPECT_EQ(log.containing("[ERROR] Config load failed: config.json: wrong type for \"ui.sounds\"").size(), 1u);

    // A load that succeeds clears the error and starts from the defaults: `sounds` is true again,
    // not the false of the first config.
    writeConfig("{}");
    load();
    EXPECT_FALSE(settings.configError);
    EXPECT_TRUE(settings.config.ui.sounds);
}

TEST_F(AppSettingsTest, TheFingerprintIsTakenBeforeAnythingIsReadOrWritten)
{
    // First run: the template is written during the load, so the files no longer match what
    // the load saw, and the next file event reloads once.
    load();
    // Still "-" three times although config.json exists by now, because the load noted the files
    // before it wrote the template.
    EXPECT_EQ(settings.loadedFiles, (std::vector<std::string>{"-", "-", "-"}));
    EXPECT_TRUE(std::filesystem::exists(home.config / "config.json"));
    EXPECT_NE(SettingsFiles::inSettingsFolder().fingerprint(), settings.loadedFiles);
    // This load finds the template in place and has nothing to write, so its fingerprint still
    // matches afterwards.
    load();
    EXPECT_EQ(SettingsFiles::inSettingsFolder().fingerprint(), settings.loadedFiles);
}

TEST_F(AppSettingsTest, AnUnreadableDictionaryEmptiesTheOneInForce)
{
    Files::writeAtomically(home.config / "dictionary.json", R"({"words": ["Tamblor"]})");
    load();
    // Makes sure there were words to lose. Unlike a broken config, a broken dictionary doesn't
    // leave the previous one in force.
    ASSERT_FALSE(settings.dictionary.sameContent(PersonalDictionary{}));
    Files::writeAtomically(home.config / "dictionary.json", "{not json");
    const LogLines log;
    load();
    EXPECT_TRUE(settings.dictionary.sameContent(PersonalDictionary{}));
    EXPECT_EQ(log.containing("[ERROR] dictionary.json unreadable: ").size(), 1u);
}

} // namespace
