// A user's ordinary session with the built program, one flow after another without restarting it:
// two dictations back to back (the first one's text arrives while the hotkey is held for the next),
// the tray menu opened and closed with Escape while a dictation is transcribed, the panel's Words
// field, a terminal, a single-line web input, hands-free, a note, Escape during a recording, and a
// keyboard that another client holds across the delivery. The transcription service is a stand-in
// that answers a second or two late, as a busy remote service does. Every text is read back where
// it was meant to land, from the application itself: Mousepad's document over the accessibility
// bus, what the xterm's shell received, the web page's title (Chromium offers no accessibility to
// a test without flags; the page shows its input's value there), the panel's field from the
// program's list of its widgets, and the inbox file.
#include "app/DesktopDictation.h"
#include "app/DesktopProgram.h"
#include "notes/InboxEntry.h"
#include "platform/ChildProcess.h"
#include "platform/XTestClient.h"
#include "pill/X11Probe.h"
#include "platform/linux/X11KeyboardGrab.h"
#include "standins/StandinServer.h"
#include "support/Files.h"
#include "support/Text.h"
#include "text/FocusedElement.h"
#include "text/TextDesktop.h"

#include "fixtures/text-fixture/LiveDesktop.h"
#include "fixtures/text-fixture/RealApplication.h"
#include "fixtures/text-fixture/Xterm.h"
#include "Polling.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;
using tamblor::test::RealApplication;
using tamblor::test::Xterm;

namespace {

// X keycodes of the evdev keymap: the dictation key and the note key in their default settings.
constexpr int rightAlt = 108;
constexpr int rightControl = 105;
constexpr int escape = 9;

// A remote transcription service (Groq's protocol) on 127.0.0.1 whose answers the test gives one by
// one, in the order the recordings reach it. Each goes out two seconds after its request, as from a
// busy service, or when the test opens its gate. A recording nobody expected is answered with a
// text that says so, wherever it lands.
class Transcriber final {
public:
    Transcriber()
    {
        m_server.route("POST", "/openai/v1/audio/transcriptions",
            [this](const test::StandinRequest& request) { return answer(request); });
        m_server.start();
    }

    std::string baseUrl() const { return m_server.baseUrl(); }

    // The answer to the next recording.
    void next(const std::string& text) { push(text, nullptr); }
    // The same, sent only once the gate opens.
    std::shared_ptr<test::StandinGate> nextHeld(const std::string& text)
    {
        auto gate = std::make_shared<test::StandinGate>(60s);
        push(text, gate);
        return gate;
    }

    std::size_t recordings() const
    {
        std::lock_guard lock(m_mutex);
        return m_received;
    }
    // Every answer given so far has been asked for.
    bool allAsked() const
    {
        std::lock_guard lock(m_mutex);
        return m_script.empty();
    }

private:
    struct Answer {
        std::string text;
        std::shared_ptr<test::StandinGate> gate;
    };

    void push(const std::string& text, std::shared_ptr<test::StandinGate> gate)
    {
        std::lock_guard lock(m_mutex);
        m_script.push_back({text, std::move(gate)});
    }

    test::StandinReply answer(const test::StandinRequest& request)
    {
        if (!request.part("file"))
            return test::StandinReply::with(400, R"({"error":"no file"})");
        std::lock_guard lock(m_mutex);
        ++m_received;
        Answer next{"Unexpected recording " + std::to_string(m_received) + ".", nullptr};
        if (!m_script.empty()) {
            next = m_script.front();
            m_script.pop_front();
        }
        auto reply = test::StandinReply::with(200, nlohmann::json{{"text", next.text}, {"language", "english"}}.dump());
        if (next.gate)
            reply.heldBy(next.gate);
        else
            reply.after(2s);
        return reply;
    }

    mutable std::mutex m_mutex;
    std::deque<Answer> m_script;
    std::size_t m_received = 0;
    // Last: it stops, and no request is answered any more, before the script goes.
    test::StandinServer m_server;
};

// A page with one single-line input in a form, as a shop's address field: Return there sends the
// form. The page shows the input's value and how often the form was sent in its title.
const char* const addressPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>v=|s=0</title></head><body>
<form id="form"><label>Address <input id="address" type="text" autocomplete="off"></label></form>
<script>
let sent = 0;
const input = document.getElementById("address");
const show = () => { document.title = "v=" + input.value + "|s=" + sent; };
document.getElementById("form").addEventListener("submit", (event) => { event.preventDefault(); ++sent; show(); });
input.addEventListener("input", show);
input.focus();
show();
</script></body></html>
)";

// What the page's title says: the input's value and how often the form was sent.
struct WebInput {
    std::string value;
    int sent = 0;
};

std::string trimmed(std::string_view text)
{
    return std::string(Text::trimmed(text));
}

// The browser window showing the page (its title begins with the value), or none.
std::string pageWindow()
{
    const std::string found = commandOutput("xdotool search --onlyvisible --name '^v=' 2>/dev/null");
    return found.substr(0, found.find('\n'));
}

std::optional<WebInput> webInput()
{
    const std::string window = pageWindow();
    if (window.empty())
        return std::nullopt;
    std::string title = commandOutput("xdotool getwindowname " + window + " 2>/dev/null");
    const std::size_t sent = title.rfind("|s=");
    if (title.rfind("v=", 0) != 0 || sent == std::string::npos)
        return std::nullopt;
    return WebInput{title.substr(2, sent - 2), std::atoi(title.c_str() + sent + 3)};
}

// Gives the window the keyboard, as a click on it would.
bool activate(const std::string& window)
{
    return !window.empty()
        && commandOutput("xdotool windowactivate --sync " + window + " >/dev/null 2>&1 && echo done").find("done")
        != std::string::npos;
}

std::string windowOf(pid_t pid)
{
    const std::string found
        = commandOutput("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null");
    return found.substr(0, found.find('\n'));
}

// Whether a compositing manager runs on the display (owns the _NET_WM_CM_S0 selection).
bool compositing()
{
    return test::X11Probe().hasSelectionOwner("_NET_WM_CM_S0");
}

// Asked every 100 ms: many of these questions start a program of their own.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    return test::pollUntil(done, limit, {}, 100ms);
}

struct SessionCase {
    const char* name;
    const char* method; // output.method
    bool compositor; // xcompmgr beside openbox
};

void PrintTo(const SessionCase& row, std::ostream* out)
{
    *out << row.name;
}

class UserSessionTest : public WindowManagedProgramTest, public ::testing::WithParamInterface<SessionCase> {
protected:
    void SetUp() override
    {
        WindowManagedProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (GetParam().compositor) {
            compositor = std::make_unique<ChildProcess>(std::vector<std::string>{"xcompmgr"});
            ASSERT_TRUE(eventually(compositing, 10s)) << "xcompmgr did not start";
        }
        // Listening on the accessibility bus before the applications start, as the program does.
        live = std::make_unique<test::LiveDesktop>();
        desktop.accessibility = &live->accessibility;
        desktop.workspace = &live->workspace;
        voice = std::make_unique<DesktopDictation>(root, [this] { return logged("Mic open: "); });
        places = std::make_unique<WidgetPlaces>(root / "places.txt");

        // A user of a remote service; the speaker feeds the microphone, so no sounds.
        const nlohmann::json settings{{"ui", {{"sounds", false}}},
            {"transcription", {{"engine", "groq"}, {"fallbackToLocal", false}}}, {"cleanup", {{"enabled", false}}},
            {"output", {{"method", GetParam().method}}}};
        Files::writeAtomically(configFile(), settings.dump(2));
        Files::writeAtomically(root / "config" / ".env", "GROQ_API_KEY=gsk_session0123456789\n");
        // An address kept as a snippet: two lines.
        const nlohmann::json dictionary{{"words", nlohmann::json::array()}, {"replacements", nlohmann::json::array()},
            {"snippets", {{{"name", "My address"}, {"text", "12 Garden Lane\nSpringfield"}}}}};
        Files::writeAtomically(root / "config" / "dictionary.json", dictionary.dump(2));
    }

    void TearDown() override
    {
        places.reset();
        voice.reset();
        live.reset();
        compositor.reset();
        WindowManagedProgramTest::TearDown();
    }

    bool inFront(pid_t pid) const
    {
        const auto front = live->workspace.frontmostApplication();
        return front && front->pid == pid;
    }

    // The focused document's whole text while the editor is in front, or none.
    std::optional<std::string> editorText(const RealApplication& editor) const
    {
        if (!inFront(editor.pid()))
            return std::nullopt;
        const ElementRef field = FocusedElement::currentTextField(desktop);
        return field ? live->accessibility.value(field) : std::nullopt;
    }

    // Why the editor's text can't be read: what has the keyboard instead.
    std::string whereTheKeyboardIs(const RealApplication& editor) const
    {
        if (inFront(editor.pid()))
            return "(the editor is in front, but its document has no focus)";
        const std::string active = commandOutput("xdotool getactivewindow getwindowname 2>/dev/null");
        return "(not in front; the active window: " + (active.empty() ? std::string("none") : trimmed(active)) + ")";
    }

    // Brings the editor to the front with its document focused; its text then, or none.
    std::optional<std::string> toEditor(const RealApplication& editor)
    {
        std::optional<std::string> text;
        const std::string window = windowOf(editor.pid());
        waitFor(
            [&] {
                if (!inFront(editor.pid()))
                    activate(window);
                return (text = editorText(editor)).has_value();
            },
            20s);
        return text;
    }

    // The log's last lines: a failure's cause is near its end, and the whole log of a long session
    // is too long to read in a test report.
    std::string lastLogLines(std::size_t count) const
    {
        const std::string text = log();
        std::size_t from = text.size();
        for (std::size_t seen = 0; from > 0 && seen <= count;)
            seen += text[--from] == '\n' ? 1 : 0;
        return text.substr(from == 0 ? 0 : from + 1);
    }
    // Whether the program still runs; once it has ended, how and what it wrote.
    static std::string whatBecameOf(Program& program)
    {
        const std::optional<int> status = program.status();
        if (!status)
            return "(the program still runs)\n";
        return "(the program has ended, status " + std::to_string(*status) + "; it wrote:)\n" + program.output();
    }
    // Where the log stands now; what it says after such a point.
    std::size_t logMark() const { return log().size(); }
    std::string logSince(std::size_t mark) const
    {
        const std::string text = log();
        return mark < text.size() ? text.substr(mark) : std::string();
    }
    std::size_t loggedSince(std::size_t mark, const std::string& text) const
    {
        const std::string lines = logSince(mark);
        std::size_t count = 0;
        for (std::size_t at = lines.find(text); at != std::string::npos; at = lines.find(text, at + text.size()))
            ++count;
        return count;
    }

    // The program has shown what became of every recording so far: each reached the service, and
    // the pill is gone (it stays through the transcription and the delivery, and shows a message
    // for a moment after).
    bool settled(const Program& program) const
    {
        if (!transcriber.allAsked())
            return false;
        for (const std::string& window : viewableWindowsOf(program.pid())) {
            if (commandOutput("xwininfo -id " + window + " 2>/dev/null").find("Width: 360") == std::string::npos)
                return false; // not the panel's pop-up
        }
        return true;
    }
    void waitUntilSettled(const Program& program, const std::string& flow) const
    {
        EXPECT_TRUE(waitFor([&] { return settled(program); }, 90s))
            << flow << ": the program never came to rest (a recording not sent, or the pill still up)\n"
            << lastLogLines(80);
    }

    // Key down, the speech once the program listens, key up.
    bool dictate(int keycode, const std::string& phrase) { return voice->dictate(keycode, phrase); }
    void speak(const std::string& phrase) const
    {
        EXPECT_EQ(std::system(("paplay --device=vsink '" + voice->speech(phrase).string() + "'").c_str()), 0);
    }
    bool micOpensAfter(std::size_t opened) const
    {
        return eventually([&] { return logged("Mic open: ") > opened; }, 10s);
    }

    // The panel's pop-up from the tray icon, on its Words tab with the word field focused.
    bool openWordsField(const Program& program)
    {
        std::optional<WidgetPlace> icon;
        if (!eventually([&] { return (icon = trayIcon()).has_value(); }, 5s))
            return false;
        pointerClick(icon->centerX(), icon->centerY());
        if (!eventually([&] { return popoverShown(program.pid()); }, 20s))
            return false;
        return clickOn("tabWords", [&] { return places->find("wordField").has_value(); }) && clickOn("wordField", [&] {
            const auto field = places->find("wordField");
            return field && field->focused;
        });
    }
    // Clicks the named widget until the click has done what it should: a window just shown may
    // still lay itself out, and a click at a place it had a moment ago misses.
    bool clickOn(const std::string& name, const std::function<bool()>& done)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            std::optional<WidgetPlace> place;
            if (!eventually([&] { return (place = places->find(name)).has_value(); }, 10s))
                break;
            pointerClick(place->centerX(), place->centerY());
            if (eventually(done, 5s))
                return true;
        }
        ADD_FAILURE() << "a click on " << name << " did nothing:\n" << places->dump();
        return false;
    }

    std::vector<InboxEntry> inbox() const
    {
        try {
            return InboxEntry::decodeList(Files::readIfPresent(root / "config" / "inbox.json").value_or("[]"));
        } catch (const std::exception&) {
            return {};
        }
    }

    Transcriber transcriber;
    std::unique_ptr<ChildProcess> compositor;
    std::unique_ptr<test::LiveDesktop> live;
    TextDesktop desktop;
    std::unique_ptr<DesktopDictation> voice;
    std::unique_ptr<WidgetPlaces> places;
    XTestClient user;
    X11KeyboardGrab keyboard;
};

TEST_P(UserSessionTest, EveryTextLandsOnceWhereItWasMeant)
{
    Program tamblor(root, "tamblor", {"TAMBLOR_GROQ_URL=" + transcriber.baseUrl(), places->environment()});
    ASSERT_TRUE(eventually([&] { return trayIconOwners().contains(tamblor.pid()); }, 30s)) << tamblor.output();

    // The applications the user works in, started as users start them. Each new window takes the
    // focus when it maps: the editor, in front first, comes last.
    RealApplication browser = RealApplication::chromiumOn(addressPage);
    Xterm xterm;
    ASSERT_TRUE(waitFor([] { return webInput().has_value(); }, 60s)) << "Chromium not ready\n" << browser.output();
    ASSERT_TRUE(waitFor([&] { return xterm.ready() && !windowOf(xterm.pid()).empty(); }, 30s))
        << "the xterm did not start";
    RealApplication editor = RealApplication::mousepad("");
    ASSERT_EQ(toEditor(editor), "") << "Mousepad not ready";

    // ---- Two dictations back to back ----
    // The first one's text arrives while the hotkey is already held for the next one.
    {
        SCOPED_TRACE("back to back");
        const std::size_t mark = logMark();
        const std::optional<std::string> front = toEditor(editor);
        ASSERT_TRUE(front) << "Mousepad did not come to the front";
        const std::string before = *front;
        const std::string first = "The first of two in a row.";
        const std::string second = "The second of two in a row.";
        const auto firstAnswer = transcriber.nextHeld(first);
        transcriber.next(second);
        ASSERT_TRUE(dictate(rightAlt, "This is the first of two dictations"))
            << logSince(mark) << whatBecameOf(tamblor);
        ASSERT_TRUE(firstAnswer->waitForWaiting(1, 30s)) << "the first recording never reached the service\n"
                                                         << logSince(mark);
        const std::size_t opened = logged("Mic open: ");
        user.key(rightAlt, true);
        user.sync();
        const bool listening = micOpensAfter(opened);
        firstAnswer->release();
        if (listening)
            speak("and this is the second one, said while the first one comes back");
        user.key(rightAlt, false);
        user.sync();
        ASSERT_TRUE(listening) << "the second dictation never opened the microphone\n"
                               << logSince(mark) << whatBecameOf(tamblor);
        waitUntilSettled(tamblor, "back to back");
        const std::string expected = before + first + " " + second + " ";
        std::optional<std::string> now;
        EXPECT_TRUE(waitFor([&] { return (now = editorText(editor)) == expected; }, 10s))
            << "Back to back: both texts belong in the editor, in order, once each; the first one's text came "
               "while the hotkey was held for the second.\n  expected: \""
            << expected << "\"\n  editor:   \"" << (now ? *now : whereTheKeyboardIs(editor)) << "\"\n"
            << logSince(mark);
    }

    // ---- The tray menu opened and closed with Escape while a dictation is transcribed ----
    {
        SCOPED_TRACE("tray menu");
        const std::size_t mark = logMark();
        const std::optional<std::string> front = toEditor(editor);
        ASSERT_TRUE(front) << "Mousepad did not come to the front";
        const std::string before = *front;
        const std::string text = "Kept although the menu closed with Escape.";
        const auto answer = transcriber.nextHeld(text);
        ASSERT_TRUE(dictate(rightAlt, "A dictation while the menu opens and closes"))
            << logSince(mark) << whatBecameOf(tamblor);
        ASSERT_TRUE(answer->waitForWaiting(1, 30s)) << "the recording never reached the service\n" << logSince(mark);
        std::optional<WidgetPlace> icon;
        ASSERT_TRUE(eventually([&] { return (icon = trayIcon()).has_value(); }, 5s)) << "no tray icon";
        commandOutput("xdotool mousemove " + std::to_string(icon->centerX()) + " " + std::to_string(icon->centerY())
            + " click 3");
        // The menu holds the keyboard once it is open: the Escape goes to it.
        ASSERT_TRUE(waitFor([&] { return keyboard.isHeldElsewhere(); }, 30s)) << "the tray menu did not open";
        user.tap(escape);
        user.sync();
        EXPECT_TRUE(waitFor([&] { return !keyboard.isHeldElsewhere(); }, 10s)) << "Escape did not close the tray menu";
        answer->release();
        waitUntilSettled(tamblor, "tray menu");
        const std::string expected = before + text + " ";
        std::optional<std::string> now;
        EXPECT_TRUE(waitFor([&] { return (now = editorText(editor)) == expected; }, 10s))
            << "Tray menu: the Escape that closed the menu was the menu's, and the dictation still being transcribed "
               "belongs in the editor once.\n  expected: \""
            << expected << "\"\n  editor:   \"" << (now ? *now : whereTheKeyboardIs(editor)) << "\"\n"
            << logSince(mark);
        EXPECT_EQ(loggedSince(mark, "Esc: cancelled"), 0u)
            << "Tray menu: the Escape that closed the menu cancelled the dictation\n"
            << logSince(mark);
    }

    // ---- The panel's Words field ----
    // Opened over the editor, which keeps the active window; what the editor holds then stays.
    std::optional<std::string> editorNow;
    {
        SCOPED_TRACE("panel");
        editorNow = toEditor(editor);
        ASSERT_TRUE(editorNow) << "Mousepad did not come to the front";
        const std::size_t mark = logMark();
        const std::string text = "Words from the panel.";
        ASSERT_TRUE(openWordsField(tamblor)) << "the panel's Words field did not take the keyboard";
        transcriber.next(text);
        ASSERT_TRUE(dictate(rightAlt, "Words for the panel")) << logSince(mark) << whatBecameOf(tamblor);
        waitUntilSettled(tamblor, "panel");
        std::string field;
        EXPECT_TRUE(waitFor(
            [&] {
                const auto place = places->find("wordField");
                field = place ? place->text : std::string();
                return trimmed(field) == text;
            },
            10s))
            << "Panel: the text belongs in the Words field, once.\n  field: \"" << field << "\"\n"
            << logSince(mark);
        EXPECT_TRUE(popoverShown(tamblor.pid())) << "Panel: the pop-up closed";
        user.tap(escape);
        user.sync();
        EXPECT_TRUE(eventually([&] { return !popoverShown(tamblor.pid()); }, 10s)) << "Escape did not close the panel";
    }

    // ---- A terminal ----
    {
        SCOPED_TRACE("terminal");
        const std::size_t mark = logMark();
        const std::string text = "Typed into the terminal.";
        ASSERT_TRUE(waitFor(
            [&] {
                activate(windowOf(xterm.pid()));
                return inFront(xterm.pid());
            },
            20s))
            << "the xterm did not come to the front";
        transcriber.next(text);
        ASSERT_TRUE(dictate(rightAlt, "Words for the terminal")) << logSince(mark) << whatBecameOf(tamblor);
        waitUntilSettled(tamblor, "terminal");
        EXPECT_TRUE(waitFor([&] { return trimmed(xterm.received()) == text; }, 10s))
            << "Terminal: the text belongs in the terminal, once.\n  received: \"" << xterm.received() << "\"\n"
            << logSince(mark);
    }

    // ---- A single-line web input ----
    // The snippet's two lines go in as one: a Return there would send the form.
    {
        SCOPED_TRACE("web input");
        const std::size_t mark = logMark();
        ASSERT_TRUE(waitFor(
            [&] {
                activate(pageWindow());
                return inFront(browser.pid());
            },
            20s))
            << "Chromium did not come to the front";
        transcriber.next("My address.");
        ASSERT_TRUE(dictate(rightAlt, "My address")) << logSince(mark) << whatBecameOf(tamblor);
        waitUntilSettled(tamblor, "web input");
        const std::string expected = "12 Garden Lane Springfield";
        std::optional<WebInput> input;
        EXPECT_TRUE(waitFor([&] { return (input = webInput()) && trimmed(input->value) == expected; }, 10s))
            << "Web input: the address belongs in the input on one line, once.\n  input: \""
            << (input ? input->value : "(no page)") << "\"\n"
            << logSince(mark);
        EXPECT_EQ(input ? input->sent : -1, 0) << "Web input: a line break went in as Return and sent the form\n"
                                               << logSince(mark);
    }

    // ---- Hands-free: a double tap, a tap to end ----
    {
        SCOPED_TRACE("hands-free");
        const std::optional<std::string> back = toEditor(editor);
        ASSERT_TRUE(back) << "Mousepad did not come to the front";
        EXPECT_EQ(*back, *editorNow) << "Something landed in the editor while it was in the background";
        const std::size_t mark = logMark();
        const std::string text = "Spoken hands free.";
        transcriber.next(text);
        const std::size_t opened = logged("Mic open: ");
        user.tap(rightAlt);
        user.tap(rightAlt);
        user.sync();
        ASSERT_TRUE(eventually([&] { return loggedSince(mark, "Hands-free recording") == 1; }, 10s))
            << "a double tap did not start a hands-free recording\n"
            << logSince(mark);
        ASSERT_TRUE(micOpensAfter(opened)) << logSince(mark) << whatBecameOf(tamblor);
        speak("Hands free, with no key held");
        user.tap(rightAlt);
        user.sync();
        waitUntilSettled(tamblor, "hands-free");
        const std::string expected = *back + text + " ";
        std::optional<std::string> now;
        EXPECT_TRUE(waitFor([&] { return (now = editorText(editor)) == expected; }, 10s))
            << "Hands-free: the text belongs in the editor, once.\n  expected: \"" << expected << "\"\n  editor:   \""
            << (now ? *now : whereTheKeyboardIs(editor)) << "\"\n"
            << logSince(mark);
    }

    // ---- A note (Right Ctrl) ----
    {
        SCOPED_TRACE("note");
        const std::size_t mark = logMark();
        const std::optional<std::string> front = toEditor(editor);
        ASSERT_TRUE(front) << "Mousepad did not come to the front";
        const std::string before = *front;
        const std::vector<InboxEntry> kept = inbox();
        const std::string text = "Remember to water the plants.";
        transcriber.next(text);
        ASSERT_TRUE(dictate(rightControl, "A note for later")) << logSince(mark) << whatBecameOf(tamblor);
        waitUntilSettled(tamblor, "note");
        std::vector<InboxEntry> now;
        EXPECT_TRUE(waitFor([&] { return (now = inbox()).size() > kept.size(); }, 10s))
            << "Note: the note belongs in the inbox\n"
            << logSince(mark);
        std::vector<std::string> added;
        for (const InboxEntry& entry : now) {
            if (std::find(kept.begin(), kept.end(), entry) == kept.end())
                added.push_back(std::string(entry.kind == InboxEntry::Kind::note ? "note: " : "caught: ") + entry.text);
        }
        EXPECT_EQ(added, std::vector<std::string>{"note: " + text}) << "Note: one note in the inbox\n"
                                                                    << logSince(mark);
        EXPECT_EQ(editorText(editor).value_or(whereTheKeyboardIs(editor)), before)
            << "Note: the note went into the editor too";
    }

    // ---- Escape while recording hands-free: nothing goes anywhere ----
    // With no key held Escape is plain Escape, which nothing else takes: the editor keeps the
    // keyboard. (Escape with Right Alt held: EscapeDesktopTest.)
    {
        SCOPED_TRACE("escape");
        const std::size_t mark = logMark();
        const std::optional<std::string> front = toEditor(editor);
        ASSERT_TRUE(front) << "Mousepad did not come to the front";
        const std::string before = *front;
        const std::size_t recordings = transcriber.recordings();
        const std::size_t kept = inbox().size();
        const std::size_t opened = logged("Mic open: ");
        user.tap(rightAlt);
        user.tap(rightAlt);
        user.sync();
        ASSERT_TRUE(eventually([&] { return loggedSince(mark, "Hands-free recording") == 1; }, 10s))
            << "a double tap did not start a hands-free recording\n"
            << logSince(mark);
        ASSERT_TRUE(micOpensAfter(opened)) << "the recording never opened the microphone\n"
                                           << logSince(mark) << whatBecameOf(tamblor);
        speak("Words the user takes back");
        user.tap(escape);
        user.sync();
        EXPECT_TRUE(eventually([&] { return loggedSince(mark, "Esc: cancelled while recording") == 1; }, 10s))
            << "Escape: the recording was not cancelled\n"
            << logSince(mark);
        waitUntilSettled(tamblor, "escape");
        EXPECT_EQ(transcriber.recordings(), recordings) << "Escape: the cancelled recording was sent\n"
                                                        << logSince(mark);
        // The Escape was the program's: nothing else takes it as a shortcut of its own.
        EXPECT_TRUE(inFront(editor.pid()))
            << "Escape: the editor lost the keyboard to another window " << whereTheKeyboardIs(editor);
        EXPECT_EQ(toEditor(editor).value_or(whereTheKeyboardIs(editor)), before) << "Escape: something was typed";
        EXPECT_EQ(inbox().size(), kept) << "Escape: something went to the inbox";
    }

    // ---- A keyboard held by another client across the delivery ----
    {
        SCOPED_TRACE("held keyboard");
        const std::size_t mark = logMark();
        const std::optional<std::string> front = toEditor(editor);
        ASSERT_TRUE(front) << "Mousepad did not come to the front";
        const std::string before = *front;
        const std::string text = "Typed once the keyboard was free.";
        const auto answer = transcriber.nextHeld(text);
        ASSERT_TRUE(dictate(rightAlt, "Words while a prompt holds the keyboard"))
            << logSince(mark) << whatBecameOf(tamblor);
        ASSERT_TRUE(answer->waitForWaiting(1, 30s)) << "the recording never reached the service\n" << logSince(mark);
        // The prompt comes up once the program knows where the text goes, and stays until it has
        // said that the text waits.
        ASSERT_TRUE(eventually([&] { return loggedSince(mark, "Text target in Mousepad:") == 1; }, 10s))
            << logSince(mark);
        XTestClient prompt;
        ASSERT_TRUE(prompt.grabKeyboard(true));
        answer->release();
        EXPECT_TRUE(eventually([&] { return loggedSince(mark, "the text waits for it") == 1; }, 30s))
            << "Held keyboard: the text did not wait for the keyboard\n"
            << logSince(mark);
        prompt.grabKeyboard(false);
        waitUntilSettled(tamblor, "held keyboard");
        const std::string expected = before + text + " ";
        std::optional<std::string> now;
        EXPECT_TRUE(waitFor([&] { return (now = editorText(editor)) == expected; }, 10s))
            << "Held keyboard: the text belongs in the editor once the keyboard is free, once.\n  expected: \""
            << expected << "\"\n  editor:   \"" << (now ? *now : whereTheKeyboardIs(editor)) << "\"\n"
            << logSince(mark);
        EXPECT_EQ(loggedSince(mark, "The keyboard is free again"), 1u) << logSince(mark);
    }

    // Nothing else anywhere: each recording reached the service once, and the other places hold
    // only their own text still.
    EXPECT_EQ(transcriber.recordings(), 9u) << log();
    EXPECT_EQ(trimmed(xterm.received()), "Typed into the terminal.");
    const std::optional<WebInput> input = webInput();
    EXPECT_EQ(input ? trimmed(input->value) : "(no page)", "12 Garden Lane Springfield");
    EXPECT_EQ(inbox().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Desktops,
    UserSessionTest,
    ::testing::Values(SessionCase{"PastedUnderOpenbox", "paste", false},
        SessionCase{"TypedUnderACompositor", "type", true}),
    [](const ::testing::TestParamInfo<SessionCase>& info) { return std::string(info.param.name); });

} // namespace
