/*
 * Carries hot keys between two threads: the main thread numbers registrations and posts the work,
 * and the X thread makes the grabs and watches for presses. m_entries and m_held belong to the X
 * thread alone and need no lock, while the handler is set on one thread and read on the other, so
 * m_mutex guards it. Grab results and presses travel back through the scheduler. A press that
 * arrives before a handler is set is dropped.
 */
#include "platform/linux/X11GlobalHotKey.h"

#include "platform/KeyEvents.h"
#include "platform/linux/X11ErrorTrap.h"
#include "platform/linux/X11EventThread.h"
#include "platform/linux/X11KeyCodes.h"
#include "support/Scheduler.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <map>
#include <mutex>
#include <set>

namespace tamblor {
namespace {

// Status for a key code no PC keyboard has (BadValue).
constexpr int statusNoSuchKey = 2;
// A passive grab matches the modifier state exactly, so a key grabbed with ControlMask alone would
// stay silent while Caps Lock or Num Lock is on. Each hot key is therefore grabbed once per entry
// here.
constexpr unsigned lockMasks[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
// Leaves out the lock bits, so a press with state ControlMask | Mod2Mask still equals an entry
// stored as ControlMask.
constexpr unsigned relevantMasks = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

// Goes through KeyFlags so that the choice of X modifiers stays in X11KeyCodes: commandMask |
// shiftMask becomes Mod4Mask | ShiftMask. Bits outside the four masks are dropped.
unsigned xModifiers(std::uint32_t modifiers)
{
    std::uint64_t flags = 0;
    for (const auto& [mask, flag] : {std::pair{GlobalHotKey::commandMask, KeyFlags::command},
             std::pair{GlobalHotKey::shiftMask, KeyFlags::shift}, std::pair{GlobalHotKey::optionMask, KeyFlags::option},
             std::pair{GlobalHotKey::controlMask, KeyFlags::control}}) {
        if ((modifiers & mask) != 0) {
            flags |= flag;
        }
    }
    return X11KeyCodes::xModifierMask(flags);
}

} // namespace

class X11GlobalHotKey::Impl final {
public:
    explicit Impl(Scheduler& scheduler)
        : m_scheduler(scheduler)
        , m_display(m_thread.display())
    {
        if (!m_display) {
            return;
        }
        m_root = DefaultRootWindow(m_display);
        Bool supported = False;
        // Makes a held key repeat as presses without releases in between. onEvent relies on this:
        // a release between repeats would empty m_held and make each repeat look like a new press.
        XkbSetDetectableAutoRepeat(m_display, True, &supported);
        m_thread.start([this](XEvent& e) { onEvent(e); }, nullptr);
    }
    // Stopped explicitly because m_entries, m_held and the handler are destroyed before m_thread,
    // and the thread's callbacks use them.
    ~Impl() { m_thread.stop(); }

    bool isOpen() const { return m_display != nullptr; }

    void setHandler(Handler handler)
    {
        std::lock_guard lock(m_mutex);
        m_handler = std::make_shared<Handler>(std::move(handler));
    }

    // Main thread.
    Registration add(std::int64_t keyCode, std::uint32_t modifiers, HotKeyId id, Answer answer)
    {
        const auto registration = m_next++;
        // Noted before anything is posted, since reply delivers an answer only for a number it
        // finds here.
        m_waiting->insert(registration);
        const auto keycode = X11KeyCodes::xKeycode(keyCode);
        if (!m_display || !keycode) {
            reply(registration, keycode ? GlobalHotKey::statusTaken : statusNoSuchKey, std::move(answer));
            return registration;
        }
        const Entry entry{*keycode, xModifiers(modifiers), id};
        // The thread never outlives this object (the destructor joins it first).
        m_thread.post([this, entry, registration, answer = std::move(answer)]() mutable {
            reply(registration, grab(entry, registration), std::move(answer));
        });
        return registration;
    }

    // Main thread. A grab still on its way is given back right after it is made.
    void remove(Registration registration)
    {
        // Silences an answer not yet delivered; the grab itself is undone separately on the X
        // thread.
        m_waiting->erase(registration);
        m_thread.post([this, registration] { ungrab(registration); });
    }

private:
    struct Entry {
        int keycode;
        unsigned modifiers;
        HotKeyId id;
    };

    // Any thread: the answer goes to the main thread, unless the registration is given up first.
    void reply(Registration registration, int status, Answer answer)
    {
        // Captures the shared set rather than this, so the task does not depend on Impl still
        // existing. The erase succeeds once per registration, which limits it to one answer.
        m_scheduler.post([waiting = m_waiting, registration, status, answer = std::move(answer)] {
            if (waiting->erase(registration) > 0 && answer) {
                answer(status);
            }
        });
    }

    // X thread only.
    int grab(const Entry& entry, Registration registration)
    {
        // Discards errors of earlier requests, so that the check after the loop concerns these
        // grabs only.
        X11ErrorTrap::take(m_display);
        for (const unsigned locks : lockMasks) {
            XGrabKey(m_display, entry.keycode, entry.modifiers | locks, m_root, False, GrabModeAsync, GrabModeAsync);
        }
        // Without the round trip a combination another client holds would go unnoticed.
        const int error = X11ErrorTrap::take(m_display);
        if (error != 0) {
            // One refused lock state gives up all of them; otherwise the hot key would work only
            // with certain locks on.
            for (const unsigned locks : lockMasks) {
                XUngrabKey(m_display, entry.keycode, entry.modifiers | locks, m_root);
            }
            X11ErrorTrap::take(m_display);
            return error;
        }
        m_entries.emplace(registration, entry);
        return 0;
    }

    void ungrab(Registration registration)
    {
        const auto it = m_entries.find(registration);
        // Nothing is stored for a refused grab, so there is nothing to give back.
        if (it == m_entries.end()) {
            return;
        }
        for (const unsigned locks : lockMasks) {
            XUngrabKey(m_display, it->second.keycode, it->second.modifiers | locks, m_root);
        }
        m_entries.erase(it);
        X11ErrorTrap::take(m_display);
    }

    void onEvent(XEvent& event)
    {
        if (event.type == KeyRelease) {
            m_held.erase(static_cast<int>(event.xkey.keycode));
            return;
        }
        if (event.type != KeyPress) {
            return;
        }
        const int keycode = static_cast<int>(event.xkey.keycode);
        // Keyed by keycode alone: changing modifiers while the key stays down does not fire
        // another hot key.
        if (!m_held.insert(keycode).second) {
            return; // auto-repeat
        }
        const unsigned state = event.xkey.state & relevantMasks;
        for (const auto& [registration, entry] : m_entries) {
            if (entry.keycode != keycode || entry.modifiers != state) {
                continue;
            }
            std::shared_ptr<Handler> handler;
            {
                std::lock_guard lock(m_mutex);
                // Copied under the lock and used after it, so the posted call keeps its handler
                // alive even if setHandler replaces it meanwhile.
                handler = m_handler;
            }
            if (handler) {
                m_scheduler.post([handler, id = entry.id] { static_cast<void>((*handler)(id)); });
            }
        }
    }

    // Must stay ahead of m_display, which is initialised from it.
    X11EventThread m_thread;
    Scheduler& m_scheduler;
    Display* m_display;
    Window m_root = 0;
    std::map<Registration, Entry> m_entries;
    std::set<int> m_held;
    std::mutex m_mutex;
    std::shared_ptr<Handler> m_handler;
    // Main thread only: registrations whose answer is still to be delivered.
    Registration m_next = 1;
    std::shared_ptr<std::set<Registration>> m_waiting = std::make_shared<std::set<Registration>>();
};

X11GlobalHotKey::X11GlobalHotKey(Scheduler& scheduler)
    : m_impl(std::make_shared<Impl>(scheduler))
{
}

X11GlobalHotKey::~X11GlobalHotKey() = default;

bool X11GlobalHotKey::installHandler(Handler handler)
{
    if (!m_impl->isOpen()) {
        return false;
    }
    m_impl->setHandler(std::move(handler));
    return true;
}

GlobalHotKey::Registration
X11GlobalHotKey::registerHotKey(std::int64_t keyCode, std::uint32_t modifiers, HotKeyId id, Answer answer)
{
    return m_impl->add(keyCode, modifiers, id, std::move(answer));
}

void X11GlobalHotKey::unregisterHotKey(Registration registration)
{
    m_impl->remove(registration);
}

} // namespace tamblor
