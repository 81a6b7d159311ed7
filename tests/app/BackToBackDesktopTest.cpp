// Two dictations back to back with the built program in the desktop session, as users dictate to a
// slow service: the key for the second goes down, and stays down while it is spoken, before the
// answer to the first comes. espeak-ng speaks into the virtual microphone; the remote engine is a
// stand-in that answers each request two seconds after it came, with the words of the recordings
// in the order they were made (the program sends them one after another). Both texts land in the
// Qt fixture's line field, in recording order, each once: pasted or typed, on a US and a German
// layout (Right Alt is AltGr there), with Caps Lock made a Control key, with Right Alt, Right Ctrl
// or a combination as the dictation key, or F8 (held, the program's own key grab keeps the
// keyboard). The note key held meanwhile makes the second a note.
#include "app/FixtureDictationTest.h"
#include "standins/StandinServer.h"
#include "support/Files.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;

namespace {

constexpr int rightAlt = 108;
constexpr int rightControl = 105;
constexpr int leftControl = 37;
constexpr int leftShift = 50;
constexpr int keyD = 40;
constexpr int f8 = 74;

const std::string first = "hello world this is a dictation test";
const std::string second = "please call me back tomorrow";

struct BackToBack {
    const char* name;
    const char* method; // output.method
    const char* layout; // setxkbmap's arguments
    const char* hotkey; // the dictation key's setting
    std::vector<int> keys; // the X keys that make it
    // The second recording is made with the note key (Right Ctrl): it goes to the inbox.
    bool secondIsNote = false;
    // How long the key stays down once the first text is ready.
    std::chrono::seconds held{3};
};

void PrintTo(const BackToBack& row, std::ostream* out)
{
    *out << row.name;
}

class BackToBackDesktopTest : public FixtureDictationTest, public ::testing::WithParamInterface<BackToBack> {
protected:
    void SetUp() override
    {
        FixtureDictationTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(std::system((std::string("setxkbmap ") + GetParam().layout).c_str()), 0);
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            EXPECT_EQ(std::system("setxkbmap -layout us -option \"\""), 0);
        }
        FixtureDictationTest::TearDown();
    }

    std::string field() const { return test::LiveDesktop::text(*fixture, "line"); }
};

TEST_P(BackToBackDesktopTest, BothTextsLandInOrderEachOnce)
{
    const BackToBack& row = GetParam();
    std::atomic<std::size_t> requests = 0;
    test::StandinServer recognizer;
    recognizer.route("POST", "/openai/v1/audio/transcriptions", [&](const test::StandinRequest&) {
        const std::size_t request = ++requests;
        const std::string words = request == 1 ? first : request == 2 ? second : "one too many";
        return test::StandinReply::with(200, nlohmann::json{{"text", words}, {"language", "english"}}.dump()).after(2s);
    });
    recognizer.start();
    nlohmann::json settings;
    settings["ui"] = {{"sounds", false}}; // the speaker feeds the microphone
    settings["hotkey"] = row.hotkey;
    // Right Ctrl is the note key unless it is the dictation key.
    settings["notes"] = {{"hotkey", std::string(row.hotkey) == "right_control" ? "right_shift" : "right_control"}};
    settings["output"] = {{"method", row.method}};
    settings["transcription"] = {{"engine", "groq"}, {"fallbackToLocal", false}};
    settings["cleanup"] = {{"enabled", false}};
    Files::writeAtomically(configFile(), settings.dump(2));
    Files::writeAtomically(root / "config" / ".env", "GROQ_API_KEY=gsk_testkey0123456789\n");
    Program tamblor(root, "tamblor", {"TAMBLOR_GROQ_URL=" + recognizer.baseUrl()});
    ASSERT_TRUE(eventually([&] { return logged("Keyboard monitor started") >= 1; }, 60s))
        << log() << tamblor.output() << "\n"
        << commandOutput("gdb -p " + std::to_string(tamblor.pid()) + " -batch -ex 'thread apply all bt' 2>&1");

    // The first dictation, then at once the key for the second, held while it is spoken and until
    // the first text is ready (the stand-in answers 2 s after the request), and a moment longer.
    ASSERT_TRUE(voice->dictateUntil(
        row.keys, first, [] { return true; }, 10s))
        << log();
    // Once the first text is ready (the stand-in answers 2 s after the request), the key stays down
    // a while longer: past the 2 s a key waits for a user's modifier before it is refused, or
    // longer still. Nothing may go in meanwhile.
    std::optional<std::chrono::steady_clock::time_point> readyAt;
    std::string whileHeld;
    const auto firstReady = [&] {
        whileHeld = field();
        if (!readyAt) {
            // The text waits for the key, or (as it did) is refused for it.
            if (logged("is held for the next recording: the text waits for its release") == 0
                && logged("Nothing inserted") == 0)
                return false;
            readyAt = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - *readyAt >= row.held;
    };
    // The first dictation's field is read as its job starts, before the key goes down again: a
    // plain key (F8, a combination) is held by the program's own key grab, and a field read while
    // a grab holds the keyboard finds nothing focused (the text would go to the inbox).
    ASSERT_TRUE(eventually([&] { return logged("Text target in") >= 1; }, 20s)) << log();
    const std::vector<int> next = row.secondIsNote ? std::vector<int>{rightControl} : row.keys;
    ASSERT_TRUE(voice->dictateUntil(next, second, firstReady, 30s)) << "the first text never came\n" << log();
    EXPECT_EQ(whileHeld, "\"\"") << "a key went out while the dictation key was held";
    EXPECT_EQ(logged("is held for the next recording: the text waits for its release"), 1u) << log();

    const std::string both = row.secondIsNote ? first + " " : first + " " + second + " ";
    std::string seen;
    EXPECT_TRUE(eventually(
        [&] {
            seen = field();
            return Text::lowercased(seen) == test::FixtureProcess::quoted(both);
        },
        30s))
        << seen << "\n"
        << log();
    EXPECT_EQ(logged("Nothing inserted"), 0u) << log();
    EXPECT_EQ(logged("Typing stopped"), 0u) << log();
    EXPECT_EQ(logged("was released after"), 1u) << log();
    if (row.secondIsNote) {
        std::string inbox;
        EXPECT_TRUE(eventually(
            [&] {
                inbox = Text::lowercased(Files::readIfPresent(root / "config" / "inbox.json").value_or(""));
                return inbox.find(second) != std::string::npos;
            },
            20s))
            << inbox;
        EXPECT_EQ(inbox.find(first), std::string::npos) << inbox;
    }
    EXPECT_EQ(requests.load(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Rows,
    BackToBackDesktopTest,
    ::testing::Values(BackToBack{"RightAltPastedOnUs", "paste", "-layout us", "right_option", {rightAlt}},
        BackToBack{"RightAltTypedOnUs", "type", "-layout us", "right_option", {rightAlt}},
        // Held longer than a dictation waits for another window's keyboard grab.
        BackToBack{"RightAltHeld12sPastedOnUs", "paste", "-layout us", "right_option", {rightAlt}, false, 12s},
        BackToBack{"AltGrPastedOnDe", "paste", "-layout de", "right_option", {rightAlt}},
        BackToBack{"AltGrTypedOnDe", "type", "-layout de", "right_option", {rightAlt}},
        BackToBack{"RightCtrlPastedOnUs", "paste", "-layout us", "right_control", {rightControl}},
        BackToBack{"RightCtrlTypedOnDe", "type", "-layout de", "right_control", {rightControl}},
        BackToBack{"CombinationTypedOnUs", "type", "-layout us", "ctrl+shift+d", {leftControl, leftShift, keyD}},
        BackToBack{"CombinationPastedOnDe", "paste", "-layout de", "ctrl+shift+d", {leftControl, leftShift, keyD}},
        BackToBack{
            "RightAltTypedWithCapsLockAsControl", "type", "-layout us -option ctrl:nocaps", "right_option", {rightAlt}},
        BackToBack{"NoteKeyHeldPastedOnUs", "paste", "-layout us", "right_option", {rightAlt}, true},
        BackToBack{"F8PastedOnUs", "paste", "-layout us", "f8", {f8}}),
    [](const ::testing::TestParamInfo<BackToBack>& info) { return std::string(info.param.name); });

} // namespace
