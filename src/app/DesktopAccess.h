#pragma once

#include "app/StatusItem.h"
#include "support/Cancellation.h"
#include "support/Scheduler.h"
#include "support/Task.h"

#include <functional>
#include <memory>
#include <optional>

namespace tamblor {

class AudioInput;
class Executor;
class KeyboardGrab;
class KeyboardMonitor;

// What the program may use of the desktop, and the status icon that shows it: the keyboard
// monitor's start and its retry every 2.0 s, the microphone's answer and desktop accessibility,
// each asked off the main thread. Main thread only.
class DesktopAccess final {
public:
    struct Services {
        Scheduler& scheduler;
        Executor& pool;
        AudioInput& microphone;
        StatusItem& statusItem;
        // Whether desktop accessibility is on, switching it on; blocks, so it runs on the pool.
        // Unset, nothing is asked.
        std::function<bool()> switchOnAccessibility;
        // Whether another program holds the whole keyboard; none: never asked.
        KeyboardGrab* keyboardGrab;
        // The keyboard monitor, kept by the application object once it made it.
        const std::unique_ptr<KeyboardMonitor>& monitor;
        // The stored on/off switch.
        std::function<bool()> isEnabled;
        // Whatever moves the icon may change the tray menu too.
        std::function<void()> scheduleMenuUpdate;
        // Fires when the program quits.
        CancellationToken token;
    };

    explicit DesktopAccess(Services services);
    // Called when what the panel's status line and permissions read may have changed.
    std::function<void()> onStatusChange;
    // Called each time the keyboard monitor has started (at once, or on a retry).
    std::function<void()> onMonitorRunning;
    ~DesktopAccess();
    DesktopAccess(const DesktopAccess&) = delete;
    DesktopAccess& operator=(const DesktopAccess&) = delete;

    // Shows the icon from now on.
    void showIcon();
    // Sets the icon's symbol from the monitor, the microphone and the switch (once shown).
    void updateIcon();
    // Opens the microphone briefly and switches on desktop accessibility, off the main thread;
    // the icon follows the microphone's answer.
    Task<void> requestPermissions();
    // Asks whether the microphone may be used (and, with openDefault, opens it briefly).
    Task<void> checkMicrophone(bool openDefault);
    // Starts the keyboard monitor, or retries every 2.0 s until it runs.
    void startMonitorOrRetry();
    // No more retries (the program stops).
    void stop();

    bool iconShown() const { return m_iconShown; }
    std::optional<StatusSymbol> iconSymbol() const { return m_iconSymbol; }
    bool isRetryingMonitor() const { return m_retryTimer != 0; }
    const bool& microphoneAllowed() const { return m_microphoneAllowed; }
    const bool& accessibilityOn() const { return m_accessibilityOn; }
    // For tests: whether a question to the system (the microphone, desktop accessibility) waits for
    // its answer, which may change the status.
    bool isAskingForTests() const { return m_asking > 0; }
    // Whether another window holds the whole keyboard now (a password prompt, a screen lock, a
    // terminal's secure keyboard): the program's keys would go there. While a pop-up of the
    // program's own is open it holds the keyboard itself, and the answer from before it opened stands.
    bool keyboardHeldElsewhere();

private:
    void onMonitorStarted(bool running);
    void armMonitorRetry();

    Services m_services;
    Scheduler::TimerId m_retryTimer = 0;
    bool m_microphoneAllowed = false;
    bool m_accessibilityOn = false;
    bool m_keyboardHeldElsewhere = false;
    bool m_iconShown = false;
    int m_asking = 0;
    std::optional<StatusSymbol> m_iconSymbol;
};

} // namespace tamblor
