#include "platform/linux/XTestKeyPoster.h"

#include "platform/linux/X11ErrorTrap.h"
#include "platform/linux/X11KeyboardMap.h"
#include "platform/linux/XTestConnection.h"
#include "platform/linux/XTestTypingRun.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <functional>
#include <future>
#include <string>
#include <vector>

namespace tamblor {
namespace {

// How soon the lent keys are looked at again when the user held a modifier as they were to be
// cleared.
constexpr auto clearRetry = std::chrono::milliseconds(100);

// US-layout key codes, used when the layout has no key for the letter.
constexpr int fallbackV = 55;
constexpr int fallbackC = 54;

} // namespace

XTestKeyPoster::XTestKeyPoster()
    : XTestKeyPoster(Pace{})
{
}

XTestKeyPoster::XTestKeyPoster(Pace pace,
    std::shared_ptr<X11OwnKeyPosts> ownPosts,
    const X11KeyEvents* keyThread,
    const OwnPopup* ownPopup)
    : m_pace(pace)
{
    if (Display* display = XOpenDisplay(nullptr)) {
        m_connection = std::make_unique<XTestConnection>(
            display, std::move(ownPosts), keyThread, ownPopup, pace.lentKeysKept, m_hotkeyHeld);
        m_thread = std::thread([this] { run(); });
    }
}

XTestKeyPoster::~XTestKeyPoster()
{
    stop();
    // Jobs still queued run to their end quickly: waits and typing runs stop at once.
    if (m_thread.joinable())
        m_thread.join();
}

void XTestKeyPoster::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
}

bool XTestKeyPoster::isAvailable() const
{
    return m_connection && m_connection->hasXTest();
}

void XTestKeyPoster::run()
{
    std::unique_lock lock(m_mutex);
    // Clears the lent keys in one change of the map; true when some are kept (the user holds a
    // modifier: a window manager that binds its keys anew then may miss its Alt+Tab).
    const auto clearLentKeys = [this, &lock](std::chrono::milliseconds age, bool evenWhileHeld) {
        lock.unlock();
        bool kept = false;
        {
            std::lock_guard xlib(m_connection->xlib());
            XTestConnection& connection = *m_connection;
            kept = connection.spareKeys().clear(
                connection.display(), age, evenWhileHeld || connection.heldModifiers() == 0);
            X11ErrorTrap::take(connection.display());
        }
        lock.lock();
        return kept;
    };
    // When the lent keys are cleared next; never while no job has lent any.
    constexpr auto never = std::chrono::steady_clock::time_point::max();
    auto clearAt = never;
    while (true) {
        const auto woken = [this] { return m_stopping || !m_jobs.empty(); };
        if (clearAt != never) {
            if (!m_wake.wait_until(lock, clearAt, woken)) {
                const bool kept = clearLentKeys(m_pace.lentKeysKept, false);
                clearAt = kept ? std::chrono::steady_clock::now() + clearRetry : never;
                continue;
            }
        } else {
            m_wake.wait(lock, woken);
        }
        if (m_jobs.empty()) {
            clearLentKeys(std::chrono::milliseconds(0), true);
            break; // stopping with nothing left
        }
        auto job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_busy = true;
        lock.unlock();
        {
            std::lock_guard xlib(m_connection->xlib());
            job(*m_connection);
            X11ErrorTrap::take(m_connection->display());
        }
        lock.lock();
        m_busy = false;
        // Every job pushes the clearing of the lent keys back.
        clearAt = std::chrono::steady_clock::now() + m_pace.lentKeysKept;
        if (m_jobs.empty())
            m_idle.notify_all();
    }
}

bool XTestKeyPoster::enqueue(std::function<void(XTestConnection&)> job)
{
    if (!isAvailable())
        return false;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return false;
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
    return true;
}

void XTestKeyPoster::waitUntilPosted()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_jobs.empty() && !m_busy; });
}

void XTestKeyPoster::setHotkeyHeld(bool held)
{
    m_hotkeyHeld = held;
}

KeyPoster::Result XTestKeyPoster::postShortcut(Shortcut shortcut)
{
    const bool copy = shortcut == Shortcut::copy;
    std::vector<KeySym> modifiers{XK_Control_L};
    if (shortcut == Shortcut::terminalPaste)
        modifiers.push_back(XK_Shift_L);
    // The letter's key is looked up when the keys go out, on the poster's thread: the layout of
    // that moment counts, and the caller's thread makes no round trip to the X server. The
    // application pastes or copies on the letter's press, so the caller goes on from there; the
    // releases follow on the poster's thread after their pause, and keys posted later wait
    // behind them.
    auto answer = std::make_shared<std::promise<Result>>();
    std::future<Result> future = answer->get_future();
    const bool queued = enqueue([this, modifiers, copy, answer](XTestConnection& connection) {
        const int code = X11KeyboardMap::letterKey(connection.display(), copy ? XK_c : XK_v)
                             .value_or(copy ? fallbackC : fallbackV);
        bool answered = false;
        const Result result
            = connection.shortcut(modifiers, static_cast<KeyCode>(code), m_pace.modifierWait, m_stopping, [&] {
                  answer->set_value(Result::posted);
                  answered = true;
              });
        if (!answered)
            answer->set_value(result);
    });
    if (!queued)
        return Result::unavailable;
    return future.get();
}

void XTestKeyPoster::postReturn()
{
    enqueue([this](XTestConnection& connection) {
        if (const KeyCode code = connection.codeOf(XK_Return))
            static_cast<void>(connection.shortcut({}, code, m_pace.modifierWait, m_stopping));
    });
}

void XTestKeyPoster::postDelete()
{
    enqueue([this](XTestConnection& connection) {
        if (const KeyCode code = connection.codeOf(XK_BackSpace))
            static_cast<void>(connection.shortcut({}, code, m_pace.modifierWait, m_stopping));
    });
}

void XTestKeyPoster::typeThen(const std::vector<std::string>& chunks,
    std::chrono::milliseconds pause,
    bool throughFocusedGrab,
    std::function<void(Typing)> done)
{
    std::vector<std::u32string> text;
    for (const std::string& chunk : chunks)
        text.push_back(X11KeyboardMap::codePoints(chunk));
    auto run = [this, text = std::move(text), pause, throughFocusedGrab, done](XTestConnection& connection) {
        done(XTestTypingRun(connection, m_pace, m_stopping).type(text, pause, throughFocusedGrab));
    };
    if (!enqueue(std::move(run)))
        done(Typing{Result::unavailable, 0});
}

} // namespace tamblor
