// Where the built program's keys go, decided as a dictation's text is ready, with real windows in
// the desktop session under openbox: another program's window of no type over a maximized window
// (an input method's) takes nothing and holds nothing up; a GTK combo box's list open at the press
// and at delivery is a menu, and the text is kept rather than typed into it; a click elsewhere in
// Mousepad's document after the key went up puts the text there, fitted to its new neighbours. The
// transcription service is a stand-in on 127.0.0.1 that answers each recording when the test
// lets it.
#include "app/DesktopDictation.h"
#include "app/DesktopProgram.h"
#include "app/ListeningProgramTest.h"
#include "notes/InboxEntry.h"
#include "platform/XTestClient.h"
#include "standins/StandinServer.h"
#include "support/Files.h"
#include "text/FocusedElement.h"
#include "text/TextDesktop.h"

#include "fixtures/text-fixture/LiveDesktop.h"
#include "fixtures/text-fixture/RealApplication.h"
#include "Polling.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;
using tamblor::test::FixtureProcess;
using tamblor::test::RealApplication;

namespace {

constexpr int rightAlt = 108;

// A remote transcription service (Groq's protocol) answering the recordings in order, each once
// its gate opens.
class HeldTranscriber final {
public:
    HeldTranscriber()
    {
        m_server.route("POST", "/openai/v1/audio/transcriptions", [this](const test::StandinRequest&) {
            std::lock_guard lock(m_mutex);
            std::pair<std::string, std::shared_ptr<test::StandinGate>> next{"Unexpected recording.", nullptr};
            if (!m_script.empty()) {
                next = m_script.front();
                m_script.pop_front();
            }
            auto reply
                = test::StandinReply::with(200, nlohmann::json{{"text", next.first}, {"language", "english"}}.dump());
            if (next.second)
                reply.heldBy(next.second);
            return reply;
        });
        m_server.start();
    }

    std::string baseUrl() const { return m_server.baseUrl(); }
    std::shared_ptr<test::StandinGate> next(const std::string& text)
    {
        auto gate = std::make_shared<test::StandinGate>(60s);
        std::lock_guard lock(m_mutex);
        m_script.emplace_back(text, gate);
        return gate;
    }

private:
    std::mutex m_mutex;
    std::deque<std::pair<std::string, std::shared_ptr<test::StandinGate>>> m_script;
    test::StandinServer m_server;
};

class DeliveryGateDesktopTest : public ListeningProgramTest {
protected:
    void SetUp() override
    {
        ListeningProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const nlohmann::json settings{{"ui", {{"sounds", false}}},
            {"transcription", {{"engine", "groq"}, {"fallbackToLocal", false}}}, {"cleanup", {{"enabled", false}}}};
        Files::writeAtomically(configFile(), settings.dump(2));
        Files::writeAtomically(root / "config" / ".env", "GROQ_API_KEY=gsk_gate0123456789\n");
    }

    // The program, once its keyboard monitor listens.
    std::unique_ptr<Program> startProgram()
    {
        auto program = std::make_unique<Program>(
            root, "tamblor", std::vector<std::string>{"TAMBLOR_GROQ_URL=" + transcriber.baseUrl()});
        EXPECT_TRUE(eventually([&] { return logged("Keyboard monitor started") >= 1; }, 30s)) << log();
        return program;
    }

    std::vector<InboxEntry> inbox() const
    {
        try {
            return InboxEntry::decodeList(Files::readIfPresent(root / "config" / "inbox.json").value_or("[]"));
        } catch (const std::exception&) {
            return {};
        }
    }

    HeldTranscriber transcriber;
};

// An input method's window (200 x 30, override-redirect, no window type) of another X client over
// a maximized window held every dictation back for the whole wait as if it were a menu: it takes no
// keys, and the text goes in at once.
TEST_F(DeliveryGateDesktopTest, AnotherProgramsWindowOverAMaximizedWindowHoldsNothingBack)
{
    FixtureProcess fixture({}, FixtureProcess::Toolkit::gtk);
    ASSERT_TRUE(live->focus(fixture, "line", "AXTextField"));
    commandOutput("xdotool search --onlyvisible --pid " + std::to_string(fixture.pid())
        + " | head -n 1 | xargs -r -I{} xdotool windowmove {} 0 0 windowsize {} 100% 100%");
    XTestClient inputMethod;
    const unsigned long window = inputMethod.showPopup(540, 700, 200, 30, nullptr, 31337);
    ASSERT_NE(window, 0u);
    const auto program = startProgram();
    const std::string heard = "Typed past the input method's window.";
    const auto answer = transcriber.next(heard);
    answer->release();
    ASSERT_TRUE(voice->dictate(rightAlt, "Typed past the window")) << log();
    std::string text;
    EXPECT_TRUE(eventually(
        [&] { return (text = test::LiveDesktop::text(fixture, "line")) == FixtureProcess::quoted(heard + " "); }, 30s))
        << text << "\n"
        << log();
    // The log is written a moment after the text went in: what it says before the text was fitted
    // is there once that is.
    EXPECT_TRUE(eventually([&] { return logged("Fitted to cursor") == 1; }, 10s)) << log();
    EXPECT_EQ(logged("the text waits for it"), 0u) << log();
    EXPECT_EQ(logged("A menu or pop-up is open over the focused window"), 0u) << log();
    inputMethod.closePopup(window);
}

// A GTK combo box with an entry, its list open at the press and still open when the text is ready:
// the list holds the keyboard and would take the keys (choosing an item), so the text waits for it
// and, with the list still open, is kept in the inbox as said; the entry and the list are as they
// were.
TEST_F(DeliveryGateDesktopTest, AComboBoxListOpenAtThePressKeepsTheTextOutOfIt)
{
    FixtureProcess fixture({}, FixtureProcess::Toolkit::gtk);
    ASSERT_TRUE(live->focus(fixture, "combo", "AXTextField"));
    const auto program = startProgram();
    ASSERT_EQ(fixture.command("popup combo"), "ok");
    ASSERT_TRUE(eventually([&] { return fixture.command("popped combo") == "yes"; }, 10s));
    const std::string heard = "kept out of the list";
    const auto answer = transcriber.next(heard);
    answer->release();
    ASSERT_TRUE(voice->dictate(rightAlt, "Kept out of the list")) << log();
    EXPECT_TRUE(eventually([&] { return logged("saved to the Inbox instead of typing") == 1; }, 40s)) << log();
    EXPECT_EQ(logged("The focused window holds the keyboard itself"), 0u) << log();
    const std::vector<InboxEntry> entries = inbox();
    ASSERT_EQ(entries.size(), 1u) << log();
    EXPECT_EQ(entries.front().text, heard);
    EXPECT_EQ(test::LiveDesktop::text(fixture, "combo"), FixtureProcess::quoted(""));
    EXPECT_EQ(fixture.command("popped combo"), "yes") << "a key reached the list";
}

// The caret was at the end of "Hello world. " when the key went up; half a second later the user
// clicked between "Hello" and " world." while the speech was still on its way. The text goes where
// the caret is then, fitted to it: no capital and no full stop in mid-sentence, a space before.
TEST_F(DeliveryGateDesktopTest, AClickInTheDocumentAfterTheKeyWentUpFitsTheTextWhereItLands)
{
    RealApplication mousepad = RealApplication::mousepad("Hello world. ");
    ElementRef document;
    ASSERT_TRUE(test::pollUntil(
        [&] {
            const auto front = live->workspace.frontmostApplication();
            if (!front || front->pid != mousepad.pid())
                return false;
            document = FocusedElement::currentTextField(desktop);
            return document && live->accessibility.value(document) == "Hello world. "
                && live->accessibility.setSelectedTextRange(document, {13, 0});
        },
        30s))
        << "Mousepad's document never had the focus:\n"
        << mousepad.output();
    const auto program = startProgram();
    const auto answer = transcriber.next("Second one.");
    ASSERT_TRUE(voice->dictate(rightAlt, "Second one")) << log();
    ASSERT_TRUE(answer->waitForWaiting(1, 30s)) << log();
    // Half a second after the key went up, and after the dictation read its field (the text around
    // the caret is read with it), a click between "Hello" and " world.".
    test::pollUntil([] { return false; }, 500ms);
    ASSERT_TRUE(eventually([&] { return logged("Text target in Mousepad: textField") == 1; }, 10s)) << log();
    const std::optional<ScreenRect> space = live->accessibility.boundsForRange(document, {5, 1});
    ASSERT_TRUE(space) << "no place for the space after \"Hello\"";
    pointerClick(static_cast<int>(std::lround(space->x)), static_cast<int>(std::lround(space->y + space->height / 2)));
    ASSERT_TRUE(test::pollUntil(
        [&] {
            return live->accessibility.selectedTextRange(document) == TextRange{5, 0};
        },
        10s))
        << "the click didn't put the caret after \"Hello\"";
    answer->release();
    std::optional<std::string> text;
    EXPECT_TRUE(test::pollUntil(
        [&] { return (text = live->accessibility.value(document)) == "Hello second one world. "; }, 30s))
        << (text ? *text : "(unreadable)") << "\n"
        << log();
}

} // namespace
