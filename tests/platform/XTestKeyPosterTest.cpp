#include "fixtures/text-fixture/LiveDesktop.h"

#include "platform/TypeAndWait.h"
#include "platform/XTestClient.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

using namespace tamblor;
using tamblor::test::FixtureProcess;
using tamblor::test::LiveDesktop;

namespace {

class XTestKeyPosterTest : public test::LiveDesktopTest {
protected:
    void SetUp() override
    {
        LiveDesktopTest::SetUp();
        if (live) {
            ASSERT_TRUE(live->keys.isAvailable());
        }
    }

    // Starts typing `text` into the fixture's multi-line field (focused already) and returns once
    // some of it has arrived; the fixture's key log starts empty.
    std::future<KeyPoster::Typing> typingStarted(KeyPoster& poster, const std::string& text)
    {
        fixture->command("keys");
        auto typing = std::async(std::launch::async, [&poster, text] { return test::typeAndWait(poster, {text}, {}); });
        EXPECT_TRUE(FixtureProcess::waitFor([&] { return LiveDesktop::text(*fixture, "multi").size() > 30; }));
        return typing;
    }

    // The typing run was still under way when the test's modifier or grab came: it hasn't ended,
    // and the multi-line field doesn't hold the whole text yet. Otherwise (a fast machine) the
    // test would check nothing.
    void expectUnderWay(std::future<KeyPoster::Typing>& typing, const std::string& text)
    {
        EXPECT_EQ(typing.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "typing was over already";
        EXPECT_LT(LiveDesktop::text(*fixture, "multi").size(), FixtureProcess::quoted(text).size())
            << "every key was out already";
    }

    // The field's text once the fixture has caught up with the keys the server already gave it:
    // unchanged over a few reads 100 ms apart (an application under load handles its keys late).
    std::string settledText(const std::string& field)
    {
        std::string settled = LiveDesktop::text(*fixture, field);
        for (int unchanged = 0, reads = 0; unchanged < 3 && reads < 100; ++reads) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::string now = LiveDesktop::text(*fixture, field);
            unchanged = now == settled ? unchanged + 1 : 0;
            settled = std::move(now);
        }
        return settled;
    }
};

constexpr int controlL = 37;
constexpr int altL = 64;

// Key events the fixture saw for other keys than the modifiers while Alt, Control or AltGr was
// down: each one a shortcut (or, with AltGr, another character).
std::vector<std::string> chords(const std::string& keys)
{
    std::vector<std::string> out;
    std::istringstream events(keys);
    for (std::string event; events >> event;) {
        const int code = std::stoi(event.substr(1));
        const bool modifierKey = code == controlL || code == altL || code == 105 || code == 108 || code == 50
            || code == 62 || code == 133 || code == 134 || code == 66;
        if (!modifierKey && event.find_first_of("ACG") != std::string::npos)
            out.push_back(event);
    }
    return out;
}

// A text of `words` words, with characters the layout lacks.
std::string longText(int words)
{
    std::string text;
    for (int i = 0; i < words; ++i)
        text += (i % 7 == 3 ? "Grüße " : "word") + std::to_string(i) + (i % 10 == 9 ? "\n" : " ");
    return text;
}

// Focus changes the X server reports on the window that has the keyboard focus now, from a
// connection of the test's own: a client that takes the keyboard, however briefly, moves the
// focus away from that window for the grab.
class FocusGrabWatch {
public:
    FocusGrabWatch()
        : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            return;
        int revert = 0;
        XGetInputFocus(m_display, &m_window, &revert);
        if (m_window != None && m_window != PointerRoot)
            XSelectInput(m_display, m_window, FocusChangeMask);
        XSync(m_display, False);
    }
    ~FocusGrabWatch()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    FocusGrabWatch(const FocusGrabWatch&) = delete;
    FocusGrabWatch& operator=(const FocusGrabWatch&) = delete;

    bool watching() const { return m_display && m_window != None && m_window != PointerRoot; }

    // How many times the focus left the window for a keyboard grab so far.
    int grabs()
    {
        XSync(m_display, False);
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == FocusOut && event.xfocus.mode == NotifyGrab)
                ++m_grabs;
        }
        return m_grabs;
    }

private:
    Display* m_display;
    Window m_window = None;
    int m_grabs = 0;
};

// Key presses and changes of the keyboard map, in the order the X server reports them to a
// connection of the test's own: "K" for a key press (XInput2 raw events, whatever client holds
// the focus), "M" for a change of the map (what makes the window manager bind its keys anew).
class KeysAndMapChanges {
public:
    KeysAndMapChanges()
        : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            return;
        int opcode = 0;
        int error = 0;
        int major = XkbMajorVersion;
        int minor = XkbMinorVersion;
        if (!XkbQueryExtension(m_display, &opcode, &m_xkbEvent, &error, &major, &minor))
            return;
        XkbSelectEvents(m_display, XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);
        int event = 0;
        if (!XQueryExtension(m_display, "XInputExtension", &m_xiOpcode, &event, &error))
            return;
        int count = 0;
        XIDeviceInfo* devices = XIQueryDevice(m_display, XIAllMasterDevices, &count);
        for (int i = 0; i < count; ++i) {
            if (devices[i].use == XIMasterKeyboard)
                m_master = devices[i].deviceid;
        }
        XIFreeDeviceInfo(devices);
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
        XISelectEvents(m_display, DefaultRootWindow(m_display), &mask, 1);
        XSync(m_display, False);
        m_watching = true;
    }
    ~KeysAndMapChanges()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    KeysAndMapChanges(const KeysAndMapChanges&) = delete;
    KeysAndMapChanges& operator=(const KeysAndMapChanges&) = delete;

    bool watching() const { return m_watching; }

    // Everything reported so far, one letter each.
    std::string seen()
    {
        XSync(m_display, False);
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == m_xkbEvent && reinterpret_cast<XkbAnyEvent&>(event).xkb_type == XkbMapNotify) {
                // One change reaches every keyboard device, the master's twice: a change is a
                // notice for one of the others.
                const unsigned device = reinterpret_cast<XkbAnyEvent&>(event).device;
                if (static_cast<int>(device) != m_master && !m_counted)
                    m_counted = device;
                if (device == m_counted)
                    m_seen += 'M';
            } else if (event.xcookie.type == GenericEvent && event.xcookie.extension == m_xiOpcode
                && XGetEventData(m_display, &event.xcookie)) {
                if (event.xcookie.evtype == XI_RawKeyPress)
                    m_seen += 'K';
                XFreeEventData(m_display, &event.xcookie);
            }
        }
        return m_seen;
    }

private:
    Display* m_display;
    int m_xkbEvent = 0;
    int m_xiOpcode = 0;
    bool m_watching = false;
    int m_master = 0;
    std::optional<unsigned> m_counted;
    std::string m_seen;
};

} // namespace

TEST_F(XTestKeyPosterTest, TypesEveryCharacterWhateverTheLayout)
{
    ASSERT_TRUE(live->focus(*fixture, "line", "AXTextField"));
    const std::string text = "Grüße 😀 日本 — Ça va? ½ ¿Qué? x+y=z {ok} ÆØÅ ü";
    const KeyPoster::Typing typing
        = test::typeAndWait(live->keys, {"Grüße 😀 ", "日本 — Ça va? ½ ¿Qué? x+y=z {ok} ÆØÅ ü"}, {});
    EXPECT_EQ(typing.result, KeyPoster::Result::posted);
    EXPECT_EQ(typing.characters, Text::codePointCount(text));
    expectField("line", text);
}

TEST_F(XTestKeyPosterTest, PressesBackSpaceAndReturn)
{
    ASSERT_TRUE(live->focus(*fixture, "multi", "AXTextArea"));
    EXPECT_EQ(test::typeAndWait(live->keys, {"abc"}, {}).result, KeyPoster::Result::posted);
    live->keys.postDelete();
    live->keys.postReturn();
    EXPECT_EQ(test::typeAndWait(live->keys, {"d"}, {}).result, KeyPoster::Result::posted);
    live->keys.waitUntilPosted();
    expectField("multi", "ab\nd");
}

TEST_F(XTestKeyPosterTest, PastesWithTheLayoutsKeyAndShiftInTerminals)
{
    FILE* xclip = ::popen("xclip -selection clipboard -i >/dev/null 2>&1", "w");
    ASSERT_TRUE(xclip);
    std::fputs("from the clipboard", xclip);
    ASSERT_EQ(::pclose(xclip), 0);

    ASSERT_TRUE(live->focus(*fixture, "line", "AXTextField"));
    EXPECT_EQ(live->keys.postShortcut(KeyPoster::Shortcut::paste), KeyPoster::Result::posted);
    expectField("line", "from the clipboard");

    EXPECT_EQ(live->keys.postShortcut(KeyPoster::Shortcut::terminalPaste), KeyPoster::Result::posted);
    expectField("line", "from the clipboardfrom the clipboard");
    EXPECT_EQ(fixture->command("pastes"), "1");
}

TEST_F(XTestKeyPosterTest, FollowsALayoutSwitchedWhileRunning)
{
    // The poster is already running (it has typed) when the user switches to Dvorak, where "v"
    // and "c" sit on the US "." and "i" keys, and the US "v" key is "k" (Ctrl+K deletes to the end
    // of a Qt line); the US layout comes back whatever happens.
    ASSERT_TRUE(live->focus(*fixture, "line", "AXTextField"));
    EXPECT_EQ(test::typeAndWait(live->keys, {"v"}, {}).result, KeyPoster::Result::posted);
    expectField("line", "v");
    ASSERT_EQ(fixture->command("set line \"\""), "ok");
    struct UsLayoutAtEnd {
        ~UsLayoutAtEnd() { EXPECT_EQ(std::system("setxkbmap -layout us"), 0); }
    } restore;
    ASSERT_EQ(std::system("setxkbmap -layout us -variant dvorak"), 0);

    FILE* xclip = ::popen("xclip -selection clipboard -i >/dev/null 2>&1", "w");
    ASSERT_TRUE(xclip);
    std::fputs("pasted", xclip);
    ASSERT_EQ(::pclose(xclip), 0);
    ASSERT_TRUE(live->focus(*fixture, "line", "AXTextField"));
    EXPECT_EQ(test::typeAndWait(live->keys, {"vc "}, {}).result, KeyPoster::Result::posted);
    EXPECT_EQ(live->keys.postShortcut(KeyPoster::Shortcut::paste), KeyPoster::Result::posted);
    expectField("line", "vc pasted");
}

// With Control still held, a paste would go out as another chord and every typed letter as a
// shortcut: nothing is posted once the wait for the release is over.
TEST_F(XTestKeyPosterTest, PostsNothingWhileTheUserStillHoldsAModifier)
{
    XTestKeyPoster::Pace pace;
    pace.modifierWait = std::chrono::milliseconds(100);
    XTestKeyPoster poster(pace);
    ASSERT_EQ(fixture->command("set line " + FixtureProcess::quoted("keep")), "ok");
    ASSERT_TRUE(live->focus(*fixture, "line", "AXTextField"));
    ASSERT_EQ(fixture->command("select line 4 0"), "ok");
    tamblor::testing::XTestClient user;
    user.key(controlL, true);
    user.sync();
    EXPECT_EQ(poster.postShortcut(KeyPoster::Shortcut::paste), KeyPoster::Result::modifiersHeld);
    const KeyPoster::Typing refused = test::typeAndWait(poster, {"ab"}, {});
    EXPECT_EQ(refused.result, KeyPoster::Result::modifiersHeld);
    EXPECT_EQ(refused.characters, 0u);
    poster.postDelete();
    poster.waitUntilPosted();
    user.key(controlL, false);
    user.sync();
    // Once the key is up, keys go out again; the refused ones never do.
    EXPECT_EQ(test::typeAndWait(poster, {"!"}, {}).result, KeyPoster::Result::posted);
    expectField("line", "keep!");
}

// An application busy elsewhere handles the typed keys late, and reads the keyboard map only
// then: the spare keys keep their characters until it has.
TEST_F(XTestKeyPosterTest, ABusyApplicationStillGetsTheCharactersOfSpareKeys)
{
    ASSERT_TRUE(live->focus(*fixture, "line", "AXTextField"));
    const std::string text = "日本 — Ça va? ½ ÆØÅ";
    ASSERT_EQ(fixture->command("stall 700"), "ok");
    const KeyPoster::Typing typing = test::typeAndWait(live->keys, {text}, {});
    EXPECT_EQ(typing.result, KeyPoster::Result::posted);
    expectField("line", text);
}

// Text goes out in chunks of 16 units, as the program types it. A spare key is bound to another
// character only once its last key is old enough for a busy application to have read it with
// the map it had: 400 mixed characters, more kinds than there are spare keys, land exactly in
// an application that stalls again and again while they arrive, run after run.
TEST_F(XTestKeyPosterTest, LongMixedTextLandsExactlyInAnApplicationThatReadsItsKeysLate)
{
    // Two halves with twelve characters each that the layout lacks: more than there are spare
    // keys (18 on Xvfb), so keys are bound again halfway.
    const std::u32string first = U"éèçñøß€😀—½ÆÅ";
    const std::u32string second = U"ΩλЖжŁą日本語🎉ĞŞ";
    std::u32string mixed;
    for (std::size_t i = 0; mixed.size() < 400; ++i) {
        const std::u32string& kinds = mixed.size() < 200 ? first : second;
        mixed += i % 5 == 4 ? U' ' : i % 2 == 0 ? kinds[(i / 2) % kinds.size()] : static_cast<char32_t>(U'a' + i % 26);
    }
    mixed.resize(400);
    const std::string text = Text::toUtf8(mixed);
    std::vector<std::string> chunks;
    const std::u16string units = Text::toUtf16(text);
    for (std::size_t start = 0; start < units.size();) {
        std::size_t end = std::min(start + 16, units.size());
        if (end < units.size() && units[end - 1] >= 0xD800 && units[end - 1] <= 0xDBFF)
            --end;
        chunks.push_back(Text::toUtf8(units.substr(start, end - start)));
        start = end;
    }

    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ASSERT_EQ(fixture->command("set multi \"\""), "ok");
        ASSERT_TRUE(live->focus(*fixture, "multi", "AXTextArea"));
        std::atomic<bool> typing{true};
        auto stalls = std::async(std::launch::async, [&] {
            while (typing) {
                if (fixture->command("stall 400") != "ok")
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
            }
        });
        const KeyPoster::Typing typed = test::typeAndWait(live->keys, chunks, {});
        typing = false;
        stalls.get();
        EXPECT_EQ(typed.result, KeyPoster::Result::posted);
        EXPECT_EQ(typed.characters, mixed.size());
        expectField("multi", text);
    }
}

// A typing run stays with the window it started in: when the focus moves to another window,
// typing stops there and nothing lands in the other window.
TEST_F(XTestKeyPosterTest, StopsTypingWhenTheFocusMovesToAnotherWindow)
{
    XTestKeyPoster::Pace pace;
    pace.keyInterval = std::chrono::milliseconds(10);
    XTestKeyPoster poster(pace);
    FixtureProcess other;
    ASSERT_TRUE(live->focus(other, "line", "AXTextField"));
    ASSERT_TRUE(live->focus(*fixture, "line", "AXTextField"));
    const std::string text(400, 'a');
    auto typing = std::async(std::launch::async, [&] { return test::typeAndWait(poster, {text}, {}); });
    ASSERT_TRUE(FixtureProcess::waitFor([&] { return LiveDesktop::text(*fixture, "line").size() > 5; }));
    ASSERT_EQ(other.command("focus line"), "ok");
    const KeyPoster::Typing typed = typing.get();
    EXPECT_EQ(typed.result, KeyPoster::Result::focusChanged);
    ASSERT_LT(typed.characters, text.size());
    expectField("line", text.substr(0, typed.characters));
    EXPECT_EQ(LiveDesktop::text(other, "line"), "\"\"");
}

// The user presses Control while a dictation is being typed: each key typed meanwhile would be a
// shortcut (Ctrl+Q, Ctrl+S). Typing waits until Control is up again; the whole text arrives as
// text and the window never sees a typed key with Control.
TEST_F(XTestKeyPosterTest, WaitsWhileTheUserHoldsControlMidTyping)
{
    ASSERT_TRUE(live->focus(*fixture, "multi", "AXTextArea"));
    const std::string text = longText(60);
    auto typing = typingStarted(live->keys, text);
    tamblor::testing::XTestClient user;
    user.key(controlL, true);
    user.sync();
    expectUnderWay(typing, text);
    // What the server had given the fixture when Control went down, once the fixture has read it.
    const std::string held = settledText("multi");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Nothing typed meanwhile but the key that was on its way when Control went down (the field
    // reads as JSON: a character takes up to 6 bytes).
    EXPECT_LE(LiveDesktop::text(*fixture, "multi").size(), held.size() + 6);
    user.key(controlL, false);
    user.sync();
    const KeyPoster::Typing typed = typing.get();
    EXPECT_EQ(typed.result, KeyPoster::Result::posted);
    EXPECT_EQ(typed.characters, Text::codePointCount(text));
    expectField("multi", text);
    EXPECT_EQ(chords(fixture->command("keys").value_or("")), std::vector<std::string>{});
}

// Control held longer than typing waits for it: typing stops there with what it typed, and no
// key goes out with Control.
TEST_F(XTestKeyPosterTest, StopsTypingWhenTheUserHoldsAModifierTooLong)
{
    XTestKeyPoster::Pace pace;
    pace.heldWhileTyping = std::chrono::milliseconds(300);
    XTestKeyPoster poster(pace);
    ASSERT_TRUE(live->focus(*fixture, "multi", "AXTextArea"));
    const std::string text = longText(60);
    auto typing = typingStarted(poster, text);
    tamblor::testing::XTestClient user;
    user.key(controlL, true);
    user.sync();
    expectUnderWay(typing, text);
    const KeyPoster::Typing typed = typing.get();
    user.key(controlL, false);
    user.sync();
    EXPECT_EQ(typed.result, KeyPoster::Result::modifiersHeld);
    ASSERT_LT(typed.characters, Text::codePointCount(text));
    expectField("multi", Text::toUtf8(Text::toCodePoints(text).substr(0, typed.characters)));
    EXPECT_EQ(chords(fixture->command("keys").value_or("")), std::vector<std::string>{});
}

// Alt held while the focus moves to another window (a window switch): nothing is typed while
// Alt is down, typing stops once it is up, and the other window gets nothing.
TEST_F(XTestKeyPosterTest, StopsAfterAWindowSwitchMadeWithAlt)
{
    FixtureProcess other;
    ASSERT_TRUE(live->focus(other, "line", "AXTextField"));
    ASSERT_TRUE(live->focus(*fixture, "multi", "AXTextArea"));
    const std::string text = longText(60);
    auto typing = typingStarted(live->keys, text);
    tamblor::testing::XTestClient user;
    user.key(altL, true);
    user.sync();
    expectUnderWay(typing, text);
    ASSERT_EQ(other.command("focus line"), "ok");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    user.key(altL, false);
    user.sync();
    const KeyPoster::Typing typed = typing.get();
    EXPECT_EQ(typed.result, KeyPoster::Result::focusChanged);
    ASSERT_LT(typed.characters, Text::codePointCount(text));
    expectField("multi", Text::toUtf8(Text::toCodePoints(text).substr(0, typed.characters)));
    EXPECT_EQ(LiveDesktop::text(other, "line"), "\"\"");
    EXPECT_EQ(chords(fixture->command("keys").value_or("")), std::vector<std::string>{});
}

// A window switcher holds the whole keyboard until it has handled the release of Alt, and every
// key sent meanwhile goes to it: typing resumes only once the keyboard is free again, so no
// character is lost.
TEST_F(XTestKeyPosterTest, WaitsForAKeyboardHeldByAnotherClientAfterAModifier)
{
    ASSERT_TRUE(live->focus(*fixture, "multi", "AXTextArea"));
    const std::string text = longText(60);
    auto typing = typingStarted(live->keys, text);
    tamblor::testing::XTestClient user;
    tamblor::testing::XTestClient switcher;
    user.key(altL, true);
    user.sync();
    expectUnderWay(typing, text);
    // Held as long as a window switch takes: typing notices it before the switcher grabs.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(switcher.grabKeyboard(true));
    expectUnderWay(typing, text);
    user.key(altL, false);
    user.sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    switcher.grabKeyboard(false);
    const KeyPoster::Typing typed = typing.get();
    EXPECT_EQ(typed.result, KeyPoster::Result::posted);
    expectField("multi", text);
}

// Whether another client holds the keyboard is asked each time the user lets go of a modifier
// mid-typing, and asking never takes the keyboard: a grab of the poster's own, however short,
// made a window switcher's grab fail when the two met, and the switch never happened.
TEST_F(XTestKeyPosterTest, AskingWhetherTheKeyboardIsHeldNeverTakesIt)
{
    ASSERT_TRUE(live->focus(*fixture, "multi", "AXTextArea"));
    FocusGrabWatch focus;
    ASSERT_TRUE(focus.watching());
    const std::string text = longText(60);
    auto typing = typingStarted(live->keys, text);
    tamblor::testing::XTestClient user;
    for (int hold = 0; hold < 3; ++hold) {
        user.key(controlL, true);
        user.sync();
        if (hold == 0)
            expectUnderWay(typing, text);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        user.key(controlL, false);
        user.sync();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    const KeyPoster::Typing typed = typing.get();
    EXPECT_EQ(typed.result, KeyPoster::Result::posted);
    expectField("multi", text);
    EXPECT_EQ(focus.grabs(), 0);
}

// Another client takes the keyboard mid-typing without any modifier of the user's (a menu opened
// with the mouse, a window switcher still cycling after Alt went up): the keys would go to it
// and be lost. Typing waits until it lets go, and the whole text arrives.
TEST_F(XTestKeyPosterTest, WaitsWhileAnotherClientTakesTheKeyboardMidTyping)
{
    ASSERT_TRUE(live->focus(*fixture, "multi", "AXTextArea"));
    const std::string text = longText(60);
    auto typing = typingStarted(live->keys, text);
    tamblor::testing::XTestClient menu;
    ASSERT_TRUE(menu.grabKeyboard(true));
    expectUnderWay(typing, text);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    menu.grabKeyboard(false);
    const KeyPoster::Typing typed = typing.get();
    EXPECT_EQ(typed.result, KeyPoster::Result::posted);
    EXPECT_EQ(typed.characters, Text::codePointCount(text));
    expectField("multi", text);
}

// Another client holds the keyboard longer than typing waits for it (a password prompt that came
// up meanwhile): typing stops there with what it typed, and says that the keyboard was held (no
// window changed).
TEST_F(XTestKeyPosterTest, StopsTypingWhenAnotherClientHoldsTheKeyboardTooLong)
{
    XTestKeyPoster::Pace pace;
    pace.keyboardHeld = std::chrono::milliseconds(300);
    XTestKeyPoster poster(pace);
    ASSERT_TRUE(live->focus(*fixture, "multi", "AXTextArea"));
    const std::string text = longText(60);
    auto typing = typingStarted(poster, text);
    tamblor::testing::XTestClient prompt;
    ASSERT_TRUE(prompt.grabKeyboard(true));
    expectUnderWay(typing, text);
    const KeyPoster::Typing typed = typing.get();
    prompt.grabKeyboard(false);
    EXPECT_EQ(typed.result, KeyPoster::Result::keyboardHeld);
    ASSERT_LT(typed.characters, Text::codePointCount(text));
    expectField("multi", Text::toUtf8(Text::toCodePoints(text).substr(0, typed.characters)));
}

namespace {

// A keyboard layout as setxkbmap makes it, and a key that carries a modifier there.
struct HeldModifier {
    const char* name;
    const char* layout; // setxkbmap's arguments
    int keycode;
};

// Right Alt is Alt on a US layout and AltGr (ISO_Level3_Shift, Mod5) on a German one; with Caps
// Lock made a Control key, key 66 is Control. Asked for the lowest key of each modifier keysym,
// the server names other keys for the last two.
const HeldModifier heldModifiers[] = {
    {"RightAltOnUs", "-layout us", 108},
    {"AltGrOnDe", "-layout de", 108},
    {"CapsLockAsControl", "-layout us -option ctrl:nocaps", 66},
};

class HeldModifierTest : public XTestKeyPosterTest, public ::testing::WithParamInterface<HeldModifier> {
protected:
    void SetUp() override
    {
        XTestKeyPosterTest::SetUp();
        if (live) {
            ASSERT_EQ(std::system((std::string("setxkbmap ") + GetParam().layout).c_str()), 0);
        }
    }
    void TearDown() override
    {
        if (live) {
            EXPECT_EQ(std::system("setxkbmap -layout us -option \"\""), 0);
        }
        XTestKeyPosterTest::TearDown();
    }
};

void PrintTo(const HeldModifier& modifier, std::ostream* out)
{
    *out << modifier.name;
}

std::string heldModifierName(const ::testing::TestParamInfo<HeldModifier>& info)
{
    return info.param.name;
}

} // namespace

// The user still holds the modifier when keys are to go out: no paste, no typed key, no Return
// leaves with it (Ctrl+AltGr+V, "€" for "e", Ctrl+Return); once it is up, keys go out again.
TEST_P(HeldModifierTest, NoKeyGoesOutWhileTheUserHoldsIt)
{
    XTestKeyPoster::Pace pace;
    pace.modifierWait = std::chrono::milliseconds(100);
    XTestKeyPoster poster(pace);
    ASSERT_EQ(fixture->command("set line " + FixtureProcess::quoted("keep")), "ok");
    ASSERT_TRUE(live->focus(*fixture, "line", "AXTextField"));
    ASSERT_EQ(fixture->command("select line 4 0"), "ok");
    fixture->command("keys");
    tamblor::testing::XTestClient user;
    user.key(GetParam().keycode, true);
    user.sync();
    EXPECT_EQ(poster.postShortcut(KeyPoster::Shortcut::paste), KeyPoster::Result::modifiersHeld);
    const KeyPoster::Typing refused = test::typeAndWait(poster, {"qe"}, {});
    EXPECT_EQ(refused.result, KeyPoster::Result::modifiersHeld);
    EXPECT_EQ(refused.characters, 0u);
    poster.postReturn();
    poster.waitUntilPosted();
    user.key(GetParam().keycode, false);
    user.sync();
    EXPECT_EQ(test::typeAndWait(poster, {"!"}, {}).result, KeyPoster::Result::posted);
    expectField("line", "keep!");
    EXPECT_EQ(chords(fixture->command("keys").value_or("")), std::vector<std::string>{});
}

// The user presses the modifier while a dictation is being typed (the dictation key held for the
// next one, say): typing waits until it is up again, and the whole text arrives as typed.
TEST_P(HeldModifierTest, TypingWaitsWhileTheUserHoldsItMidRun)
{
    ASSERT_TRUE(live->focus(*fixture, "multi", "AXTextArea"));
    const std::string text = longText(60);
    auto typing = typingStarted(live->keys, text);
    tamblor::testing::XTestClient user;
    user.key(GetParam().keycode, true);
    user.sync();
    expectUnderWay(typing, text);
    const std::string held = settledText("multi");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_LE(LiveDesktop::text(*fixture, "multi").size(), held.size() + 6);
    user.key(GetParam().keycode, false);
    user.sync();
    const KeyPoster::Typing typed = typing.get();
    EXPECT_EQ(typed.result, KeyPoster::Result::posted);
    EXPECT_EQ(typed.characters, Text::codePointCount(text));
    expectField("multi", text);
    EXPECT_EQ(chords(fixture->command("keys").value_or("")), std::vector<std::string>{});
}

// A paste asked for while the user holds the modifier goes out once it is up, with Control alone.
TEST_P(HeldModifierTest, APasteWaitsForTheModifierAndGoesOutWithControlAlone)
{
    FILE* xclip = ::popen("xclip -selection clipboard -i >/dev/null 2>&1", "w");
    ASSERT_TRUE(xclip);
    std::fputs("pasted", xclip);
    ASSERT_EQ(::pclose(xclip), 0);
    ASSERT_TRUE(live->focus(*fixture, "line", "AXTextField"));
    fixture->command("keys");
    tamblor::testing::XTestClient user;
    user.key(GetParam().keycode, true);
    user.sync();
    auto paste = std::async(std::launch::async, [&] { return live->keys.postShortcut(KeyPoster::Shortcut::paste); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(paste.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "pasted while held";
    user.key(GetParam().keycode, false);
    user.sync();
    EXPECT_EQ(paste.get(), KeyPoster::Result::posted);
    expectField("line", "pasted");
    const std::string keys = fixture->command("keys").value_or("");
    EXPECT_NE(keys.find("+55C"), std::string::npos) << keys;
    EXPECT_EQ(keys.find("+55CG"), std::string::npos) << keys;
    EXPECT_EQ(keys.find("+55AC"), std::string::npos) << keys;
}

// The key is the program's own hotkey, held for the next recording longer than keys wait for a
// user's modifier: a typing run under way and a paste asked for meanwhile wait for its release
// however long it lasts, and then go out whole, without it.
TEST_P(HeldModifierTest, TheProgramsOwnHotkeyHeldPastTheWaitHoldsKeysBackUntilItsRelease)
{
    XTestKeyPoster::Pace pace;
    pace.modifierWait = std::chrono::milliseconds(100);
    pace.heldWhileTyping = std::chrono::milliseconds(300);
    XTestKeyPoster poster(pace);
    ASSERT_TRUE(live->focus(*fixture, "multi", "AXTextArea"));
    const std::string text = longText(60);
    auto typing = typingStarted(poster, text);
    tamblor::testing::XTestClient user;
    user.key(GetParam().keycode, true);
    user.sync();
    poster.setHotkeyHeld(true);
    expectUnderWay(typing, text);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(typing.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "typing stopped";
    poster.setHotkeyHeld(false);
    user.key(GetParam().keycode, false);
    user.sync();
    const KeyPoster::Typing typed = typing.get();
    EXPECT_EQ(typed.result, KeyPoster::Result::posted);
    EXPECT_EQ(typed.characters, Text::codePointCount(text));
    expectField("multi", text);

    FILE* xclip = ::popen("xclip -selection clipboard -i >/dev/null 2>&1", "w");
    ASSERT_TRUE(xclip);
    std::fputs(" pasted", xclip);
    ASSERT_EQ(::pclose(xclip), 0);
    user.key(GetParam().keycode, true);
    user.sync();
    poster.setHotkeyHeld(true);
    auto paste = std::async(std::launch::async, [&] { return poster.postShortcut(KeyPoster::Shortcut::paste); });
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(paste.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the paste was refused";
    poster.setHotkeyHeld(false);
    user.key(GetParam().keycode, false);
    user.sync();
    EXPECT_EQ(paste.get(), KeyPoster::Result::posted);
    expectField("multi", text + " pasted");
    // No typed key went out with a modifier, and the paste with Control alone (its release may
    // still be on its way to the fixture).
    const std::vector<std::string> chorded = chords(fixture->command("keys").value_or(""));
    EXPECT_FALSE(chorded.empty() || chorded.front() != "+55C") << ::testing::PrintToString(chorded);
    for (const std::string& chord : chorded)
        EXPECT_TRUE(chord == "+55C" || chord == "-55C") << chord;
}

INSTANTIATE_TEST_SUITE_P(Layouts, HeldModifierTest, ::testing::ValuesIn(heldModifiers), heldModifierName);

// Each change of the keyboard map makes the window manager bind its keys anew, and an Alt+Tab
// pressed just then may be lost (a Tab typed into the document instead). The characters of a
// text that the layout lacks are bound in one change before its first key, wherever they first
// come in it, and cleared in one change once their keys are old enough; not while the user holds
// a modifier (an Alt+Tab under way), but as soon as it is up.
TEST_F(XTestKeyPosterTest, BindsATextsMissingCharactersInOneChangeBeforeItsFirstKeyAndClearsThemInOne)
{
    XTestKeyPoster::Pace pace;
    pace.lentKeysKept = std::chrono::milliseconds(300);
    XTestKeyPoster poster(pace);
    ASSERT_TRUE(live->focus(*fixture, "multi", "AXTextArea"));
    KeysAndMapChanges events;
    ASSERT_TRUE(events.watching());
    const std::string before = events.seen();
    // Chunks of at most 16 units, as the program types them: each brings characters of its own.
    const std::vector<std::string> chunks{"so we write ", "ë and è, ", "then û or é ", "— ï 😀 done"};
    std::string text;
    for (const std::string& chunk : chunks)
        text += chunk;
    const KeyPoster::Typing typed = test::typeAndWait(poster, chunks, {});
    EXPECT_EQ(typed.result, KeyPoster::Result::posted);
    expectField("multi", text);
    const std::string typing = events.seen().substr(before.size());
    ASSERT_FALSE(typing.empty());
    EXPECT_EQ(typing.front(), 'M') << typing;
    EXPECT_EQ(std::count(typing.begin(), typing.end(), 'M'), 1) << typing;

    // The user holds Control past the time the keys are kept: they stay bound until it is up.
    tamblor::testing::XTestClient user;
    user.key(controlL, true);
    user.sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const std::string held = events.seen().substr(before.size());
    user.key(controlL, false);
    user.sync();
    EXPECT_EQ(std::count(held.begin(), held.end(), 'M'), 1) << held;
    EXPECT_TRUE(FixtureProcess::waitFor([&] {
        const std::string all = events.seen().substr(before.size());
        return std::count(all.begin(), all.end(), 'M') == 2;
    })) << events.seen().substr(before.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string all = events.seen().substr(before.size());
    EXPECT_EQ(std::count(all.begin(), all.end(), 'M'), 2) << all;
}
