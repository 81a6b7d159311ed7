#pragma once

#include "platform/KeyPoster.h"
#include "platform/KeyboardGrab.h"
#include "platform/linux/X11OwnKeyPosts.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tamblor {

class OwnPopup;
class X11KeyEvents;
class XTestConnection;

// Posts keys with the XTest extension on its own X connection and its own thread, so waits
// between keys never touch the main thread. Shortcuts use the current layout's key for the
// letter; text is typed by keysym: characters that the active group has on its first two
// levels use their own key (with Shift for the second), all others go through spare key codes.
// A spare code keeps its character until its last key is old enough for a busy application to
// have read it (Pace::lentKeysKept): new characters rotate over every free code, and typing waits
// rather than bind a code over too soon. The lowest free code is never lent (X11QuietKey).
// Modifiers the user still holds are read from the keyboard's own state (whichever key carries
// them: AltGr, Caps Lock made Control) and waited for (up to Pace::modifierWait, or for as long
// as the program's own hotkey is held for a recording); when they are still held nothing is
// posted. Every shortcut and every typed key is checked with the server held, so no other client
// can press a modifier between the check and the key; the physical keyboard still can in that
// instant (the server reads the devices during a grab too). A typing run reads the keyboard
// map and switches Caps Lock off (and back on) once, and checks before every key that the
// keyboard focus is still on the window the run started in and that the user holds no modifier
// (which would turn the key into a shortcut): typing waits for its release. Every key event is
// noted in `ownPosts` just before it goes out, so that the program's own key event taps let it
// pass unreported.
class XTestKeyPoster final : public KeyPoster {
public:
    struct Pace {
        // Between two typed keys.
        std::chrono::milliseconds keyInterval{2};
        // After remapping spare keys, before the first of them is pressed, and again before
        // they are cleared: applications re-read the keyboard map in this time. Measured
        // against a fresh Qt field (bench/desktop): 10 ms loses characters, 20 ms does not.
        std::chrono::milliseconds remapSettle{30};
        // How long a spare key keeps its character after its last use before it is bound to
        // another or cleared: an application busy elsewhere handles the typed keys late and
        // reads the keyboard map only then, so a key bound over sooner decodes as the new
        // character.
        std::chrono::milliseconds lentKeysKept{2000};
        // How long the user may take to let go of a modifier before keys are refused.
        std::chrono::milliseconds modifierWait{2000};
        // How long typing waits for a modifier the user presses while it runs before it stops.
        // Either wait counts only from the moment the program's own hotkey is no longer held
        // for a recording (setHotkeyHeld): that key's release ends the recording.
        std::chrono::milliseconds heldWhileTyping{30000};
        // How long typing waits for another program to let go of the keyboard before it stops:
        // as long as a dictation waits for it before typing starts.
        std::chrono::milliseconds keyboardHeld{KeyboardGrab::waitLimit};
        // After the user's modifiers are up again, before the next key: letting go of Alt ends
        // a window switch, and the window manager moves the focus just after.
        std::chrono::milliseconds afterRelease{150};
    };

    // Opens its own connection to $DISPLAY; without one (or without XTest) nothing is posted.
    // The program's key thread (when given) may take the keyboard while it holds a key back; its
    // grab lets the posted keys pass and doesn't make typing wait. Nor does the grab of the
    // program's own pop-up (when given), where the keys go then.
    XTestKeyPoster();
    explicit XTestKeyPoster(Pace pace,
        std::shared_ptr<X11OwnKeyPosts> ownPosts = std::make_shared<X11OwnKeyPosts>(),
        const X11KeyEvents* keyThread = nullptr,
        const OwnPopup* ownPopup = nullptr);
    ~XTestKeyPoster() override;

    bool isAvailable() const;

    Result postShortcut(Shortcut shortcut) override;
    void postReturn() override;
    void postDelete() override;
    void typeThen(const std::vector<std::string>& chunks,
        std::chrono::milliseconds pause,
        bool throughFocusedGrab,
        std::function<void(Typing)> done) override;
    void waitUntilPosted() override;
    void setHotkeyHeld(bool held) override;
    void stop() override;

private:
    bool enqueue(std::function<void(XTestConnection&)> job);
    void run();

    Pace m_pace;
    std::unique_ptr<XTestConnection> m_connection;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void(XTestConnection&)>> m_jobs;
    bool m_busy = false;
    std::atomic<bool> m_stopping{false}; // also ends a typing run early
    std::atomic<bool> m_hotkeyHeld{false};
    std::thread m_thread;
};

} // namespace tamblor
