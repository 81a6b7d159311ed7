// The next dictation's key pressed while the built program pastes the last one: the Control of its
// own Ctrl+V is down for a few milliseconds, and is no modifier of the user's. The press starts a
// dictation, not an edit of the selection, and both texts land in the Qt fixture's line field, in
// order, each once. The press is made to land inside that Control by a client that watches the
// server's raw keys and holds the server from the program's Control press to its own reading.
#include "app/FixtureDictationTest.h"
#include "app/OwnControlPress.h"
#include "platform/linux/LibsecretStore.h"
#include "settings/KeyStore.h"
#include "standins/StandinServer.h"
#include "support/Files.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <ostream>
#include <string>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;

namespace {

// X keycodes of the evdev keymap.
constexpr int rightAlt = 108;
constexpr int f8 = 74;
constexpr int leftControl = 37; // the Control of the program's Ctrl+V on a US layout

const std::string first = "hello world this is a dictation test";
const std::string second = "please call me back tomorrow";

struct DictationKey {
    const char* name;
    const char* hotkey; // the dictation key's setting
    int key; // its X keycode
};

void PrintTo(const DictationKey& row, std::ostream* out)
{
    *out << row.name;
}

class OwnControlDesktopTest : public FixtureDictationTest, public ::testing::WithParamInterface<DictationKey> {
protected:
    void SetUp() override
    {
        FixtureDictationTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(std::system("setxkbmap -layout us -option \"\""), 0);
        // The service's key in the keyring from the start: a key moved there from .env would
        // change the settings files, and their reload takes the keyboard monitor's keys anew,
        // at whatever moment the program comes to rest.
        ASSERT_TRUE(keyring.store(service, "GROQ_API_KEY", "Tamblor GROQ_API_KEY", "gsk_testkey0123456789"));
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            EXPECT_TRUE(keyring.remove(service, "GROQ_API_KEY"));
        }
        FixtureDictationTest::TearDown();
    }

    std::string field() const { return test::LiveDesktop::text(*fixture, "line"); }

    const std::string service{KeyStore::service};
    LibsecretStore keyring;
};

TEST_P(OwnControlDesktopTest, APressDuringTheProgramsPasteStartsTheNextDictation)
{
    const DictationKey& row = GetParam();
    std::atomic<std::size_t> requests = 0;
    test::StandinServer recognizer;
    recognizer.route("POST", "/openai/v1/audio/transcriptions", [&](const test::StandinRequest&) {
        const std::size_t request = ++requests;
        const std::string words = request == 1 ? first : request == 2 ? second : "one too many";
        return test::StandinReply::with(200, nlohmann::json{{"text", words}, {"language", "english"}}.dump());
    });
    recognizer.start();
    nlohmann::json settings;
    settings["ui"] = {{"sounds", false}}; // the speaker feeds the microphone
    settings["hotkey"] = row.hotkey;
    settings["output"] = {{"method", "paste"}, {"editByVoice", true}};
    settings["transcription"] = {{"engine", "groq"}, {"fallbackToLocal", false}};
    settings["cleanup"] = {{"enabled", false}};
    Files::writeAtomically(configFile(), settings.dump(2));
    Program tamblor(root, "tamblor", {"TAMBLOR_GROQ_URL=" + recognizer.baseUrl()});
    ASSERT_TRUE(eventually([&] { return logged("Keyboard monitor started") >= 1; }, 60s))
        << log() << tamblor.output() << "\n"
        << commandOutput("gdb -p " + std::to_string(tamblor.pid()) + " -batch -ex 'thread apply all bt' 2>&1");

    OwnControlPress user(leftControl, row.key);
    ASSERT_TRUE(user.watching());
    ASSERT_TRUE(voice->dictate(row.key, first)) << log();
    // The first text is pasted: the user's press comes with the program's Control down.
    const auto landing = user.landing(30s);
    ASSERT_TRUE(landing) << "the program never pressed its Control: the first text was not pasted\n" << log();
    ASSERT_TRUE(landing->keyDown) << "the dictation key did not go down";
    ASSERT_TRUE(landing->controlDown)
        << "the dictation key went down after the program's Control went up: nothing was tested";

    // The key stays down for the next dictation while it is spoken.
    const bool listening = eventually([&] { return logged("Mic open: ") >= 2; }, 10s);
    if (listening) {
        EXPECT_EQ(std::system(("paplay --device=vsink '" + voice->speech(second).string() + "'").c_str()), 0);
    }
    XTestClient keyboard;
    keyboard.key(row.key, false);
    keyboard.sync();
    ASSERT_TRUE(listening) << "the press started no recording\n" << log();
    EXPECT_EQ(logged("Hotkey down ("), 2u) << log();
    EXPECT_EQ(logged("editing the selection"), 0u) << "the program's own Control made the press an edit\n" << log();

    const std::string both = test::FixtureProcess::quoted(first + " " + second + " ");
    std::string seen;
    EXPECT_TRUE(eventually(
        [&] {
            seen = field();
            return Text::lowercased(seen) == both;
        },
        30s))
        << seen << "\n"
        << log();
    EXPECT_EQ(logged("Nothing inserted"), 0u) << log();
    EXPECT_EQ(requests.load(), 2u);
    EXPECT_EQ(logged("Settings reloaded"), 0u) << log();
}

// Right Alt is a modifier key: whether Control made its press an edit is asked of the keyboard
// once the press is handled. F8 counts as pressed only with no modifier down: the press's own
// modifiers, as the server's raw keys tell them, decide whether it is the dictation key.
INSTANTIATE_TEST_SUITE_P(Keys,
    OwnControlDesktopTest,
    ::testing::Values(DictationKey{"RightAlt", "right_option", rightAlt}, DictationKey{"F8", "f8", f8}),
    [](const ::testing::TestParamInfo<DictationKey>& info) { return std::string(info.param.name); });

} // namespace
