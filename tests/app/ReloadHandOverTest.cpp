// What a reload hands to the components that keep a copy of the settings.
#include "app/AppTestSupport.h"

#include "input/KeyboardMonitor.h"
#include "recognition/WhisperServer.h"
#include "support/Files.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

using namespace tamblor;
using namespace tamblor::testing;

namespace {

const std::string fakeServer = tamblor::testSourceDir() + "/tests/fixtures/fake_whisper_server.py";

class ReloadHandOverTest : public ::testing::Test, protected AppFixture {
protected:
    // The config is written before start(), so the application comes up in language mode auto. In
    // mode english the multilingual server would be one that no longer applies, as the englishOnly
    // row below shows.
    void SetUp() override
    {
        settleFirstRun();
        Files::writeAtomically(configFile(), R"({"transcription": {"languageMode": "auto"}})");
        start();
    }

    // Both kept-loaded servers running, as after dictations in both languages.
    void startServers()
    {
        const auto model = (home.root / "model.bin").string();
        Files::writeAtomically(model, "model");
        // Both tasks are detached, so nothing here holds their results; the wait below is what
        // tells that the servers are up. The model paths differ by a suffix, so a patch to one
        // model can be told from a patch to the other.
        app->partsForTests().englishServer.prepare(fakeServer, model, 1, 10).detach();
        app->partsForTests().multilingualServer.prepare(fakeServer, model + ".multi", 1, 10).detach();
        ASSERT_TRUE(runWithClockUntil([&] {
            return app->partsForTests().englishServer.isReady() && app->partsForTests().multilingualServer.isReady();
        }));
    }
};

// One row: the patches applied while both servers run, and which of the two must still have a
// process afterwards. A patch is a path of keys with its new value.
struct ServerCase {
    const char* name;
    std::vector<ConfigPatcher::Patch> patches;
    bool englishKept;
    bool multilingualKept;
};

// Its name in the test list's lines.
void PrintTo(const ServerCase& row, std::ostream* out)
{
    *out << row.name;
}

class ServersAtReload : public ReloadHandOverTest, public ::testing::WithParamInterface<ServerCase> {};

TEST_P(ServersAtReload, StopTheServersWhoseModelNoLongerApplies)
{
    startServers();
    // No scheduler turn is run between the patch and the checks, so a server that must stop has to
    // have lost its process id by the time applyConfigPatches returns.
    ASSERT_TRUE(app->applyConfigPatches(GetParam().patches));
    EXPECT_EQ(app->partsForTests().englishServer.runningPID() > 0, GetParam().englishKept);
    EXPECT_EQ(app->partsForTests().multilingualServer.runningPID() > 0, GetParam().multilingualKept);
}

// The engine name is matched without regard to case: "LOCAL" keeps both servers, while "groq"
// stops both. The row names become part of the test names, so they must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table,
    ServersAtReload,
    ::testing::Values(ServerCase{"nothingThatMatters", {{{"ui", "sounds"}, false}}, true, true},
        ServerCase{"keepLoadedZero", {{{"transcription", "keepLoadedMinutes"}, 0}}, false, false},
        ServerCase{"englishModelChanged", {{{"transcription", "localModel"}, "base.en"}}, false, true},
        ServerCase{"multilingualModelChanged", {{{"transcription", "multilingualModel"}, "base"}}, true, false},
        ServerCase{"englishOnly", {{{"transcription", "languageMode"}, "english"}}, true, false},
        ServerCase{"remoteEngine", {{{"transcription", "engine"}, "groq"}}, false, false},
        ServerCase{"localInCapitals", {{{"transcription", "engine"}, "LOCAL"}}, true, true}),
    [](const ::testing::TestParamInfo<ServerCase>& info) { return std::string(info.param.name); });

TEST_F(ReloadHandOverTest, TheKeyboardMonitorAndThePasteAgainShortcutGetTheNewKeys)
{
    // One shortcut is registered from the start, so the counts below show a replacement and not a
    // first registration.
    ASSERT_EQ(globalHotKeys.registered().size(), 1u);
    const int registrations = globalHotKeys.registerCalls();

    // Unchanged shortcut: not registered again.
    ASSERT_TRUE(app->applyConfigPatches({{{"notes", "hotkey"}, "left_control"}}));
    scheduler.runPending();
    EXPECT_EQ(app->partsForTests().monitor->noteHotkey()->name(), "left_control");
    EXPECT_EQ(globalHotKeys.registerCalls(), registrations);

    // An unknown key doesn't fail the patch: "hyper" falls back to right_option with an error in
    // the settings, and the valid shortcut in the same call still takes effect.
    ASSERT_TRUE(app->applyConfigPatches({{{"output", "pasteAgainHotkey"}, "ctrl+shift+v"}, {{"hotkey"}, "hyper"}}));
    scheduler.runPending();
    EXPECT_EQ(app->partsForTests().pasteAgain.current()->name(), "ctrl+shift+v");
    // Still one: the old shortcut was given up when the new one was registered.
    EXPECT_EQ(globalHotKeys.registered().size(), 1u);
    EXPECT_EQ(app->settings().hotkeyError, "Unknown hotkey \"hyper\", using right_option");
    EXPECT_EQ(app->partsForTests().monitor->hotkey().name(), "right_option");

    ASSERT_TRUE(app->applyConfigPatches({{{"output", "pasteAgainHotkey"}, "none"}}));
    scheduler.runPending();
    EXPECT_FALSE(app->partsForTests().pasteAgain.current());
    EXPECT_TRUE(globalHotKeys.registered().empty());
}

TEST_F(ReloadHandOverTest, AFailedPatchChangesNothingAndSaysWhy)
{
    // Here "transcription" is an array, so the key "engine" can't be set inside it and the patch
    // has to fail.
    const std::string before = R"({"transcription": [1, 2]})";
    Files::writeAtomically(configFile(), before);
    EXPECT_FALSE(app->applyConfigPatches({{{"transcription", "engine"}, "groq"}}));
    scheduler.runPending();
    EXPECT_EQ(Files::read(configFile()), before);
    EXPECT_EQ(reloads(), 0u);
    ASSERT_EQ(alerts.messages().back(), "Couldn't update config.json");
    EXPECT_EQ(log.containing("[ERROR] Couldn't update config.json: ").size(), 1u);
}

} // namespace
