// Real key presses on the test session's X server (Xvfb), sent with XTest.
#include "input/GlobalShortcut.h"
#include "input/KeyTestSupport.h"
#include "input/KeyboardMonitor.h"
#include "platform/TypeAndWait.h"
#include "platform/linux/X11GlobalHotKey.h"
#include "platform/linux/X11KeyEvents.h"
#include "platform/linux/X11KeyState.h"
#include "platform/linux/X11KeyboardGrab.h"
#include "platform/linux/X11OpenMenus.h"
#include "platform/linux/X11OwnKeyPosts.h"
#include "platform/linux/XTestKeyPoster.h"
#include "support/QtScheduler.h"
#include "support/VirtualScheduler.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>

#include "platform/XTestClient.h"
#include "Polling.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include <unistd.h>

namespace tamblor {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::LogCapture;
using testing::RecordingDelegate;

// X keycodes of the evdev keymap.
constexpr int xA = 38, xB = 56, xX = 53, xV = 55, xSpace = 65, xShiftL = 50, xControlL = 37, xAltL = 64, xAltR = 108,
              xEscape = 9, xReturn = 36, xBackSpace = 22;
using testing::XTestClient;

class X11KeysDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (std::getenv("TAMBLOR_TEST_DESKTOP") && !QApplication::instance()) {
            static int argc = 1;
            static char name[] = "keys-test";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
    }

    void SetUp() override
    {
        if (!std::getenv("TAMBLOR_TEST_DESKTOP")) {
            GTEST_SKIP() << "needs the desktop session (tests/desktop/session)";
        }
    }

    // Waits in real time for the X server and the key thread, running posted work.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s)
    {
        return test::pollUntil(done, limit, [this] {
            QCoreApplication::processEvents();
            virtualScheduler.runPending();
        });
    }

    // A started monitor on the real keyboard reporting to `delegate`.
    std::unique_ptr<KeyboardMonitor> startMonitor(const char* hotkey, Scheduler& scheduler)
    {
        auto monitor = std::make_unique<KeyboardMonitor>(*Hotkey::parse(hotkey), events, scheduler);
        monitor->setDelegate(delegate);
        std::optional<bool> running;
        monitor->start([&](bool outcome) { running = outcome; });
        EXPECT_TRUE(waitFor([&] { return running.has_value(); }));
        EXPECT_EQ(running, true);
        return monitor;
    }

    // Returns once the key thread has done everything asked of it so far (its work runs in order).
    void waitForKeyThread() { waitForKeyThread(events); }
    void waitForKeyThread(KeyEvents& keys)
    {
        auto done = std::make_shared<std::atomic<bool>>(false);
        const auto marker = keys.filter(
            {{KeyCodes::escape, KeyFlags::control | KeyFlags::shift | KeyFlags::command}},
            [](const KeyEvent&, KeyEvents::Context&) { return KeyEvents::Verdict::pass; },
            [done](bool) { *done = true; });
        EXPECT_TRUE(waitFor([&] { return done->load(); }));
    }

    // Sets the shortcut and waits for the outcome.
    bool setShortcut(GlobalShortcut& shortcut, const char* hotkey)
    {
        std::optional<bool> inForce;
        shortcut.set(Hotkey::parse(hotkey), [&](bool outcome) { inForce = outcome; });
        EXPECT_TRUE(waitFor([&] { return inForce.has_value(); }));
        return inForce.value_or(false);
    }

    // A focused line edit that shows what the application received.
    std::unique_ptr<QLineEdit> focusedEdit()
    {
        auto edit = std::make_unique<QLineEdit>();
        edit->setGeometry(100, 100, 300, 40);
        edit->show();
        edit->activateWindow();
        edit->setFocus();
        client.movePointer(200, 120);
        EXPECT_TRUE(waitFor([&] { return edit->hasFocus() && QApplication::focusWidget() == edit.get(); }));
        // The edit types a marker key first so that we know keys reach it.
        client.tap(xB);
        EXPECT_TRUE(waitFor([&] { return edit->text() == "b"; })) << edit->text().toStdString();
        edit->clear();
        return edit;
    }

    LogCapture log;
    XTestClient client;
    std::shared_ptr<X11OwnKeyPosts> ownPosts = std::make_shared<X11OwnKeyPosts>();
    X11KeyEvents events{ownPosts};
    VirtualScheduler virtualScheduler;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(X11KeysDesktopTest, RealKeyPressesReachTheDelegateWithTheirTimes)
{
    QtScheduler scheduler;
    ASSERT_TRUE(events.canListen());
    const auto monitor = startMonitor("right_option", scheduler);

    const auto seconds
        = [](Scheduler::TimePoint t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); };
    const double before = seconds(Scheduler::Clock::now());
    client.key(xAltR, true);
    ASSERT_TRUE(waitFor([&] { return delegate->calls.size() == 1; }));
    const double pressedAt = KeyboardMonitor::lastHotkeyEventTime();
    // X server time has millisecond steps.
    EXPECT_GE(pressedAt, before - 0.002);
    EXPECT_LE(pressedAt, seconds(Scheduler::Clock::now()));

    client.key(xAltR, false);
    client.key(xAltL, true);
    client.key(xAltL, false);
    client.tap(xEscape);
    client.tap(xA);
    client.key(xControlL, true);
    client.key(xControlL, false);
    ASSERT_TRUE(waitFor([&] { return delegate->calls.size() == 5; }));
    EXPECT_THAT(
        delegate->take(), ElementsAre("hotkeyPressed", "hotkeyReleased", "escapePressed", "other:0", "controlPressed"));
    EXPECT_GE(KeyboardMonitor::lastHotkeyEventTime(), pressedAt);
}

TEST_F(X11KeysDesktopTest, ASwallowedKeyNeverReachesTheFocusedEditWhileAPassedOneDoes)
{
    const auto monitor = startMonitor("shift+a", virtualScheduler);
    const auto edit = focusedEdit();
    ASSERT_TRUE(waitFor([&] { return delegate->calls.size() == 1; }));
    delegate->take(); // the edit's marker key

    client.chord({xShiftL, xA}); // the dictation key: kept from the edit
    client.tap(xA); // a plain "a": passes
    client.chord({xShiftL, xX}); // an ordinary capital
    ASSERT_TRUE(waitFor([&] { return edit->text() == "aX" && delegate->calls.size() == 3; }))
        << edit->text().toStdString();
    EXPECT_THAT(delegate->take(), ElementsAre("hotkeyPressed", "hotkeyReleased", "other:7"));

    // Another modifier added makes it an ordinary key press again.
    client.chord({xShiftL, xControlL, xA});
    client.tap(xX);
    ASSERT_TRUE(waitFor([&] { return edit->text() == "aXx"; })) << edit->text().toStdString();
}

TEST_F(X11KeysDesktopTest, HoldSpaceToMuteOnARealKeyboard)
{
    const auto monitor = startMonitor("right_option", virtualScheduler);
    monitor->setSpaceMute(true);
    const auto edit = focusedEdit();

    const auto text = [&] { return '"' + edit->text().toStdString() + '"'; };
    const auto lastCall = [&] { return delegate->calls.empty() ? std::string() : delegate->calls.back(); };

    // A quick tap types its space (keys at typing pace: each waits for the one before).
    client.key(xSpace, true);
    ASSERT_TRUE(waitFor([&] { return lastCall() == "muted"; }));
    client.key(xSpace, false);
    ASSERT_TRUE(waitFor([&] { return edit->text() == " "; })) << text();
    client.tap(xA);
    ASSERT_TRUE(waitFor([&] { return edit->text() == " a"; })) << text();

    // Space then "x": the space arrives first.
    client.key(xSpace, true);
    ASSERT_TRUE(waitFor([&] { return lastCall() == "muted"; }));
    client.key(xX, true);
    client.key(xSpace, false);
    client.key(xX, false);
    ASSERT_TRUE(waitFor([&] { return edit->text() == " a x"; })) << text();

    // A long hold types nothing; a key during it passes alone.
    client.key(xSpace, true);
    ASSERT_TRUE(waitFor([&] { return lastCall() == "muted"; }));
    virtualScheduler.advance(2s);
    client.tap(xX);
    ASSERT_TRUE(waitFor([&] { return edit->text() == " a xx"; })) << text();
    client.key(xSpace, false);
    ASSERT_TRUE(waitFor([&] { return lastCall() == "unmuted"; }));
    client.tap(xB);
    ASSERT_TRUE(waitFor([&] { return edit->text() == " a xxb"; })) << text();
}

TEST_F(X11KeysDesktopTest, ReturnCaptureKeepsReturnFromTheFocusedEdit)
{
    const auto monitor = startMonitor("right_option", virtualScheduler);
    monitor->setEnterCapture(true);
    const auto edit = focusedEdit();
    int returns = 0;
    QObject::connect(edit.get(), &QLineEdit::returnPressed, [&] { ++returns; });
    ASSERT_TRUE(waitFor([&] { return delegate->calls.size() == 1; }));
    delegate->take();

    client.tap(xReturn);
    client.tap(xA);
    ASSERT_TRUE(waitFor([&] { return edit->text() == "a" && delegate->calls.size() == 2; }));
    EXPECT_EQ(returns, 0);
    EXPECT_THAT(delegate->take(), ElementsAre("enterPressed", "other:0"));

    monitor->setEnterCapture(false);
    client.tap(xReturn);
    ASSERT_TRUE(waitFor([&] { return returns == 1 && !delegate->calls.empty(); }));
    EXPECT_THAT(delegate->take(), ElementsAre("other:36"));
}

TEST_F(X11KeysDesktopTest, KeysTheProgramPostsItselfPassUnreportedWhileTheUsersAreStillSeen)
{
    XTestKeyPoster poster(XTestKeyPoster::Pace{}, ownPosts, &events);
    ASSERT_TRUE(poster.isAvailable());
    const auto monitor = startMonitor("right_option", virtualScheduler);
    monitor->setEnterCapture(true);
    const auto edit = focusedEdit();
    int returns = 0;
    QObject::connect(edit.get(), &QLineEdit::returnPressed, [&] { ++returns; });
    ASSERT_TRUE(waitFor([&] { return delegate->calls.size() == 1; }));
    delegate->take();
    QApplication::clipboard()->setText("pasted");
    const auto text = [&] { return '"' + edit->text().toStdString() + '"'; };
    const auto lastCall = [&] { return delegate->calls.empty() ? std::string() : delegate->calls.back(); };

    // What the program posts into a held recording: a paste, typed text, a correction, Return.
    poster.postShortcut(KeyPoster::Shortcut::paste);
    EXPECT_EQ(test::typeAndWait(poster, {" typedx"}, {}).result, KeyPoster::Result::posted);
    poster.postDelete();
    poster.postReturn();
    poster.waitUntilPosted();
    ASSERT_TRUE(waitFor([&] { return edit->text() == "pasted typed" && returns == 1; }))
        << text() << " returns " << returns;

    // The same keys from the keyboard come behind them and are seen: nothing of ours was.
    client.chord({xControlL, xV});
    client.tap(xX);
    client.tap(xBackSpace);
    client.tap(xReturn);
    ASSERT_TRUE(waitFor([&] { return edit->text() == "pasted typedpasted" && lastCall() == "enterPressed"; }))
        << text();
    EXPECT_EQ(returns, 1);
    EXPECT_THAT(delegate->take(), ElementsAre("controlPressed", "other:9", "other:7", "other:51", "enterPressed"));
}

TEST_F(X11KeysDesktopTest, KeysTheProgramPostsWhileKeysWaitBehindAHeldSpaceKeepTheirPlaceUnreported)
{
    XTestKeyPoster poster(XTestKeyPoster::Pace{}, ownPosts, &events);
    const auto monitor = startMonitor("right_option", virtualScheduler);
    monitor->setSpaceMute(true);
    const auto edit = focusedEdit();
    ASSERT_TRUE(waitFor([&] { return delegate->calls.size() == 1; }));
    delegate->take();
    const auto text = [&] { return '"' + edit->text().toStdString() + '"'; };
    const auto lastCall = [&] { return delegate->calls.empty() ? std::string() : delegate->calls.back(); };

    // Space held, then "x": both wait until the space is up, and so does what we type meanwhile.
    client.key(xSpace, true);
    ASSERT_TRUE(waitFor([&] { return lastCall() == "muted"; }));
    client.key(xX, true);
    client.sync();
    EXPECT_EQ(test::typeAndWait(poster, {"ok"}, {}).result, KeyPoster::Result::posted);
    poster.waitUntilPosted();
    client.key(xSpace, false);
    client.key(xX, false);
    ASSERT_TRUE(waitFor([&] { return edit->text() == " xok"; })) << text();

    client.tap(xA);
    ASSERT_TRUE(waitFor([&] { return edit->text() == " xoka" && lastCall() == "other:0"; })) << text();
    EXPECT_THAT(delegate->take(), ElementsAre("muted", "unmuted", "other:49", "other:7", "other:0"));
}

// The key thread holds the keyboard while it keeps a captured key back (Space held to mute): to
// any other client that is a grab like a menu's, but the program's own keys still get through, so
// for the program it is no other window holding the keyboard. Another client's grab is.
TEST_F(X11KeysDesktopTest, AKeyTheProgramHoldsBackIsNoOtherWindowHoldingTheKeyboard)
{
    const auto monitor = startMonitor("right_option", virtualScheduler);
    monitor->setSpaceMute(true);
    waitForKeyThread();
    X11KeyboardGrab ours(&events);
    X11KeyboardGrab anyone;
    EXPECT_FALSE(ours.isHeldElsewhere());
    EXPECT_FALSE(anyone.isHeldElsewhere());

    const auto lastCall = [&] { return delegate->calls.empty() ? std::string() : delegate->calls.back(); };
    client.key(xSpace, true);
    ASSERT_TRUE(waitFor([&] { return lastCall() == "muted"; }));
    // A press the key thread gets to later than a key may wait (a busy machine) still mutes, but
    // goes on at once rather than keep the keyboard frozen that long: press again until one is
    // kept back.
    for (int tries = 1; tries < 5 && !waitFor([&] { return events.holdsKeyboard(); }, 1s); ++tries) {
        client.key(xSpace, false);
        ASSERT_TRUE(waitFor([&] { return lastCall() == "unmuted"; }));
        client.key(xSpace, true);
        ASSERT_TRUE(waitFor([&] { return lastCall() == "muted"; }));
    }
    ASSERT_TRUE(events.holdsKeyboard());
    virtualScheduler.advance(2s); // a hold, not a tap
    EXPECT_TRUE(anyone.isHeldElsewhere()) << "the key thread's hold looks like a grab";
    EXPECT_FALSE(ours.isHeldElsewhere());
    client.key(xSpace, false);
    ASSERT_TRUE(waitFor([&] { return lastCall() == "unmuted"; }));
    EXPECT_TRUE(waitFor([&] { return !anyone.isHeldElsewhere(); }));

    ASSERT_TRUE(client.grabKeyboard(true));
    EXPECT_TRUE(ours.isHeldElsewhere());
    client.grabKeyboard(false);
    EXPECT_FALSE(ours.isHeldElsewhere());
}

// Counts the Escape presses a widget receives.
class EscapeCounter final : public QObject {
public:
    int presses = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            ++presses;
        return false;
    }
};

// While Escape is watched, every press still reaches whoever has it, and the delegate hears whether
// another client took it: one that held the whole keyboard (a menu), or one that holds Escape with
// the modifiers pressed (a desktop shortcut). Shift doesn't hide the program's own; with Control,
// Alt or Super held Escape is a shortcut's, and the program never takes it from the desktop.
TEST_F(X11KeysDesktopTest, AnEscapeAnotherClientTookIsToldApartFromTheProgramsOwn)
{
    XTestClient shortcutDaemon;
    ASSERT_TRUE(shortcutDaemon.xiGrabKey(xEscape, XTestClient::controlMask | XTestClient::altMask, true));
    const auto monitor = startMonitor("right_option", virtualScheduler);
    monitor->setEscapeWatch(true);
    waitForKeyThread();
    const auto edit = focusedEdit();
    EscapeCounter counter;
    edit->installEventFilter(&counter);
    ASSERT_TRUE(waitFor([&] { return delegate->calls.size() == 1; }));
    delegate->take();

    client.tap(xEscape);
    client.chord({xShiftL, xEscape});
    client.chord({xControlL, xEscape});
    ASSERT_TRUE(waitFor([&] { return delegate->calls.size() == 4 && counter.presses == 3; }))
        << counter.presses << " Escapes reached the edit; heard " << ::testing::PrintToString(delegate->calls);
    EXPECT_THAT(delegate->take(), ElementsAre("escapePressed", "escapePressed", "controlPressed", "escapeElsewhere"));

    ASSERT_TRUE(client.grabKeyboard(true));
    client.tap(xEscape);
    client.sync();
    ASSERT_TRUE(waitFor([&] { return delegate->calls.size() == 1; }));
    client.grabKeyboard(false);
    client.chord({xControlL, xAltL, xEscape});
    ASSERT_TRUE(waitFor([&] { return delegate->calls.size() == 3; }));
    EXPECT_THAT(delegate->take(), ElementsAre("escapeElsewhere", "controlPressed", "escapeElsewhere"));
    EXPECT_EQ(counter.presses, 3) << "the other client's keys never reached the edit";

    // Unwatched, whose Escape it was can't be told: every one counts as the program's.
    monitor->setEscapeWatch(false);
    waitForKeyThread();
    ASSERT_TRUE(client.grabKeyboard(true));
    client.tap(xEscape);
    client.sync();
    client.grabKeyboard(false);
    ASSERT_TRUE(waitFor([&] { return delegate->calls.size() == 1; }));
    EXPECT_THAT(delegate->take(), ElementsAre("escapePressed"));
    shortcutDaemon.xiGrabKey(xEscape, XTestClient::controlMask | XTestClient::altMask, false);
}

// A window manager holds Alt+Escape with a core grab taken when it started (Openbox lowers the
// window with it, GNOME switches windows), and takes its keys anew after every keyboard map change.
// The server hands a key to the newest grab that matches, so Escape watched while a dictation is
// under way must never be grabbed with Alt held: Alt+Escape stays the window manager's, whichever
// grab came last, and is heard as taken elsewhere.
TEST_F(X11KeysDesktopTest, AWindowManagersAltEscapeStaysItsOwnWhileEscapeIsWatched)
{
    XTestClient windowManager;
    ASSERT_TRUE(windowManager.grabKey(xEscape, XTestClient::altMask, true));
    const auto monitor = startMonitor("right_option", virtualScheduler);
    const auto edit = focusedEdit();
    EscapeCounter counter;
    edit->installEventFilter(&counter);
    for (const bool takenAgain : {false, true}) {
        SCOPED_TRACE(takenAgain ? "the window manager took its keys again meanwhile" : "its keys as it started");
        monitor->setEscapeWatch(true);
        waitForKeyThread();
        if (takenAgain) {
            windowManager.grabKey(xEscape, XTestClient::altMask, false);
            ASSERT_TRUE(windowManager.grabKey(xEscape, XTestClient::altMask, true));
        }
        delegate->take();
        const int before = windowManager.pressesReceived();
        client.chord({xAltL, xEscape});
        client.sync();
        ASSERT_TRUE(waitFor([&] {
            return std::count(delegate->calls.begin(), delegate->calls.end(), "escapeElsewhere") == 1;
        })) << ::testing::PrintToString(delegate->calls);
        EXPECT_EQ(std::count(delegate->calls.begin(), delegate->calls.end(), "escapePressed"), 0);
        EXPECT_EQ(windowManager.pressesReceived(), before + 1) << "the window manager didn't get its Alt+Escape";
        monitor->setEscapeWatch(false);
        waitForKeyThread();
    }
    EXPECT_EQ(counter.presses, 0) << "Alt+Escape reached the focused window";
    windowManager.grabKey(xEscape, XTestClient::altMask, false);
}

// Closes a menu when Escape reaches the window beneath it, as Chromium does with its context menu,
// which holds no keyboard: the application hands the key to its open menu.
class MenuCloser final : public QObject {
public:
    MenuCloser(XTestClient& client, unsigned long menu)
        : m_client(client)
        , m_menu(menu)
    {
    }
    int presses = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            ++presses;
            m_client.closePopup(std::exchange(m_menu, 0));
        }
        return false;
    }

private:
    XTestClient& m_client;
    unsigned long m_menu;
};

// An Escape that comes through the program's own grab while a menu holding no keyboard is open over
// the focused window closes that menu: it is the menu's, not the program's. The menu is asked about
// before the key is let on, so the menu that the key then closes still counts.
TEST_F(X11KeysDesktopTest, AnEscapeThatClosesAMenuHoldingNoKeyboardIsTheMenus)
{
    X11OpenMenus menus(::getpid());
    X11KeyEvents watched(ownPosts, &menus);
    KeyboardMonitor monitor(*Hotkey::parse("right_option"), watched, virtualScheduler);
    monitor.setDelegate(delegate);
    std::optional<bool> running;
    monitor.start([&](bool outcome) { running = outcome; });
    ASSERT_TRUE(waitFor([&] { return running.has_value(); }));
    monitor.setEscapeWatch(true);
    waitForKeyThread(watched);
    const auto edit = focusedEdit();
    delegate->take();

    XTestClient browser;
    const unsigned long menu = browser.showPopup(150, 110, 120, 200, "_NET_WM_WINDOW_TYPE_MENU", 777);
    ASSERT_NE(menu, 0u);
    ASSERT_TRUE(waitFor([&] { return menus.overFocusedWindow(); })) << "the menu doesn't show over the edit";
    MenuCloser closer(browser, menu);
    edit->installEventFilter(&closer);
    client.tap(xEscape);
    client.sync();
    ASSERT_TRUE(waitFor([&] { return closer.presses == 1 && delegate->calls.size() == 1; }))
        << closer.presses << " Escapes reached the edit; heard " << ::testing::PrintToString(delegate->calls);
    EXPECT_THAT(delegate->take(), ElementsAre("escapeElsewhere"));
    EXPECT_FALSE(menus.overFocusedWindow());

    // The menu closed: the next Escape is the program's.
    client.tap(xEscape);
    client.sync();
    ASSERT_TRUE(waitFor([&] { return closer.presses == 2 && delegate->calls.size() == 1; }));
    EXPECT_THAT(delegate->take(), ElementsAre("escapePressed"));
    edit->removeEventFilter(&closer);
    monitor.stop();
}

TEST_F(X11KeysDesktopTest, KeyStateReadsHeldKeys)
{
    X11KeyState state;
    client.key(xAltR, true);
    EXPECT_TRUE(waitFor([&] { return Hotkey::parse("right_option")->isPhysicallyDown(state); }));
    EXPECT_EQ(state.flags() & (KeyFlags::option | KeyFlags::rightOptionDevice),
        KeyFlags::option | KeyFlags::rightOptionDevice);
    client.key(xAltR, false);
    EXPECT_TRUE(waitFor([&] { return !Hotkey::parse("right_option")->isPhysicallyDown(state); }));
    EXPECT_FALSE(Hotkey::parse("fn")->isPhysicallyDown(state));
}

TEST_F(X11KeysDesktopTest, PasteAgainShortcutFiresOnceAndReportsARefusal)
{
    QtScheduler scheduler;
    X11GlobalHotKey system(scheduler);
    GlobalShortcut shortcut(system, scheduler);
    int presses = 0;
    shortcut.onPress = [&] { ++presses; };
    ASSERT_TRUE(setShortcut(shortcut, "ctrl+option+v"));

    client.chord({xControlL, xAltL, xV});
    ASSERT_TRUE(waitFor([&] { return presses == 1; }));
    client.chord({xControlL, xAltL, xX}); // another key with the same modifiers
    client.chord({xControlL, xV});
    client.chord({xControlL, xAltL, xV});
    ASSERT_TRUE(waitFor([&] { return presses == 2; }));
    waitFor([] { return false; }, 100ms);
    EXPECT_EQ(presses, 2);

    // Another client holds Ctrl+Alt+B: refused with BadAccess; free again, it registers.
    ASSERT_TRUE(client.grabKey(xB, XTestClient::controlMask | XTestClient::altMask, true));
    EXPECT_FALSE(setShortcut(shortcut, "ctrl+option+b"));
    EXPECT_EQ(shortcut.current(), std::nullopt);
    EXPECT_THAT(log.text(), HasSubstr("refused the shortcut ctrl+option+b (status 10); another app may be using it"));
    client.grabKey(xB, XTestClient::controlMask | XTestClient::altMask, false);
    EXPECT_TRUE(setShortcut(shortcut, "ctrl+option+b"));
    client.chord({xControlL, xAltL, xB});
    ASSERT_TRUE(waitFor([&] { return presses == 3; }));
}

TEST_F(X11KeysDesktopTest, FilterOnAKeyAnotherClientHoldsCannotBeCreated)
{
    ASSERT_TRUE(client.xiGrabKey(xSpace, 0, true));
    const auto monitor = startMonitor("right_option", virtualScheduler);
    monitor->setSpaceMute(true);
    EXPECT_TRUE(waitFor(
        [&] { return log.text().find("Hold Space to mute: couldn't create the event tap") != std::string::npos; }));
    client.xiGrabKey(xSpace, 0, false);
    monitor->setSpaceMute(true);
    monitor->setEnterCapture(true);
    waitForKeyThread();
    virtualScheduler.runPending();
    EXPECT_THAT(log.text(), ::testing::Not(HasSubstr("Enter to send: couldn't create the event tap")));
    EXPECT_FALSE(client.xiGrabKey(xSpace, 0, true)) << "held by the Space capture now";
}

TEST_F(X11KeysDesktopTest, CapturesNeverWaitForABusyServerAndLeaveNoGrabBehind)
{
    const auto monitor = startMonitor("right_option", virtualScheduler);
    // The server serves only another client for a while: turning captures on and off must not
    // wait for it, and what is given up before the key thread got to it must not stay grabbed.
    client.grabServer();
    monitor->setEnterCapture(true);
    monitor->setSpaceMute(true);
    monitor->setSpaceMute(false);
    client.ungrabServer();
    waitForKeyThread();
    virtualScheduler.runPending();
    EXPECT_THAT(log.text(), ::testing::Not(HasSubstr("couldn't create the event tap")));
    EXPECT_TRUE(client.xiGrabKey(xSpace, 0, true)) << "the Space capture given up left a grab behind";
    client.xiGrabKey(xSpace, 0, false);

    const auto edit = focusedEdit();
    int returns = 0;
    QObject::connect(edit.get(), &QLineEdit::returnPressed, [&] { ++returns; });
    client.tap(xReturn);
    client.tap(xA);
    ASSERT_TRUE(waitFor([&] { return edit->text() == "a"; }));
    EXPECT_EQ(returns, 0) << "Return is captured";

    monitor->setEnterCapture(false);
    waitForKeyThread();
    EXPECT_TRUE(client.xiGrabKey(xReturn, 0, true)) << "the Return capture left a grab behind";
    client.xiGrabKey(xReturn, 0, false);
}

TEST_F(X11KeysDesktopTest, PasteAgainShortcutNeverWaitsForABusyServerAndLeavesNoGrabBehind)
{
    QtScheduler scheduler;
    X11GlobalHotKey system(scheduler);
    GlobalShortcut shortcut(system, scheduler);
    std::vector<std::string> outcomes;
    client.grabServer();
    shortcut.set(Hotkey::parse("ctrl+option+x"), [&](bool inForce) { outcomes.push_back(inForce ? "x yes" : "x no"); });
    shortcut.set(Hotkey::parse("ctrl+option+b"), [&](bool inForce) { outcomes.push_back(inForce ? "b yes" : "b no"); });
    client.ungrabServer();
    ASSERT_TRUE(waitFor([&] { return outcomes.size() == 2; }));
    EXPECT_THAT(outcomes, ElementsAre("x no", "b yes"));
    EXPECT_EQ(shortcut.current(), Hotkey::parse("ctrl+option+b"));
    const unsigned controlAlt = XTestClient::controlMask | XTestClient::altMask;
    EXPECT_TRUE(client.grabKey(xX, controlAlt, true)) << "the shortcut given up left a grab behind";
    client.grabKey(xX, controlAlt, false);
    EXPECT_FALSE(client.grabKey(xB, controlAlt, true)) << "the shortcut in force holds its key";
}

} // namespace
} // namespace tamblor
