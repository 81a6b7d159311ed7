/*
 * Keeps one system-wide hotkey registered at a time and tells the callers of set() how their
 * request ended. set() drops the earlier registration, files the new one as pending and returns;
 * the system's answer comes to onAnswer(), which makes the pending entry the current one or
 * discards it. Outcomes go through the scheduler, so a caller is not answered from inside its own
 * call. The press handler and the answers reach this object through a weak pointer to a shared
 * cell holding its address, which the destructor clears.
 */
#include "input/GlobalShortcut.h"

#include "platform/KeyEvents.h"
#include "settings/Log.h"
#include "support/Scheduler.h"
#include "support/MainThread.h"

#include <fmt/format.h>

#include <iterator>

namespace tamblor {

GlobalShortcut::GlobalShortcut(GlobalHotKey& system, Scheduler& scheduler)
    : m_system(system)
    , m_scheduler(scheduler)
    , m_self(std::make_shared<GlobalShortcut*>(this))
{
}

GlobalShortcut::~GlobalShortcut()
{
    release();
    *m_self = nullptr;
}

std::uint32_t GlobalShortcut::carbonModifiers(std::uint64_t flags)
{
    std::uint32_t mask = 0;
    if ((flags & KeyFlags::command) != 0) {
        mask |= GlobalHotKey::commandMask;
    }
    if ((flags & KeyFlags::shift) != 0) {
        mask |= GlobalHotKey::shiftMask;
    }
    if ((flags & KeyFlags::option) != 0) {
        mask |= GlobalHotKey::optionMask;
    }
    if ((flags & KeyFlags::control) != 0) {
        mask |= GlobalHotKey::controlMask;
    }
    return mask;
}

bool GlobalShortcut::installHandlerIfNeeded()
{
    // A failed installation leaves the flag false, so the next set() tries again.
    if (m_handlerInstalled) {
        return true;
    }
    m_handlerInstalled
        = m_system.installHandler([self = std::weak_ptr<GlobalShortcut*>(m_self)](GlobalHotKey::HotKeyId hotKeyId) {
              const auto holder = self.lock();
              if (!holder || *holder == nullptr || hotKeyId.signature != signature || hotKeyId.id != id) {
                  return false;
              }
              if (const auto& callback = (*holder)->onPress) {
                  callback();
              }
              return true;
          });
    return m_handlerInstalled;
}

void GlobalShortcut::set(const std::optional<Hotkey>& hotkey, Done done)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    std::vector<Done> waiters;
    if (done) {
        waiters.push_back(std::move(done));
    }
    if (m_pending && hotkey == m_pending->hotkey) {
        // Asked again while waiting: the same answer serves both.
        std::move(waiters.begin(), waiters.end(), std::back_inserter(m_pending->waiters));
        return;
    }
    // While a registration is pending, m_current is empty too. Without the m_pending check, a call
    // with no hotkey would report success here and leave that registration alive.
    if (!m_pending && hotkey == m_current && (m_registration || !hotkey)) {
        report(std::move(waiters), true);
        return;
    }
    release();
    if (!hotkey) {
        report(std::move(waiters), true);
        return;
    }
    // The earlier shortcut has been released by now, so a failure here or below leaves none
    // registered.
    if (hotkey->isModifier()) {
        Log::error("Shortcut " + hotkey->name() + " needs a key with modifiers (e.g. ctrl+option+v); shortcut off");
        report(std::move(waiters), false);
        return;
    }
    if (!installHandlerIfNeeded()) {
        Log::error("Shortcut " + hotkey->name() + ": no connection to the X server; shortcut off");
        report(std::move(waiters), false);
        return;
    }
    // The number ties an answer to its request: one for a request given up since no longer matches
    // and is ignored.
    const auto attempt = ++m_attempts;
    const auto registration = m_system.registerHotKey(hotkey->keyCode(), carbonModifiers(hotkey->modifiers()),
        {signature, id}, [self = std::weak_ptr<GlobalShortcut*>(m_self), attempt](int status) {
            const auto holder = self.lock();
            if (holder && *holder) {
                (*holder)->onAnswer(attempt, status);
            }
        });
    // Stored after registerHotKey() returns, which relies on the answer coming later: one given
    // inside that call would find no pending entry and be dropped.
    m_pending = Pending{*hotkey, registration, attempt, std::move(waiters)};
}

void GlobalShortcut::onAnswer(std::uint64_t attempt, int status)
{
    if (!m_pending || m_pending->attempt != attempt) {
        return; // given up before the answer came
    }
    Pending answered = std::move(*m_pending);
    m_pending.reset();
    if (status != 0) {
        Log::error(fmt::format("The X server refused the shortcut {} (status {}); another app may be using it",
            answered.hotkey.name(), status));
        report(std::move(answered.waiters), false);
        return;
    }
    m_registration = answered.registration;
    m_current = answered.hotkey;
    Log::info("Shortcut registered: " + answered.hotkey.name());
    report(std::move(answered.waiters), true);
}

void GlobalShortcut::release()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (m_registration) {
        m_system.unregisterHotKey(*m_registration);
    }
    m_registration.reset();
    m_current.reset();
    // The request still waiting is withdrawn as well, and those who asked for it hear false.
    if (m_pending) {
        m_system.unregisterHotKey(m_pending->registration);
        auto waiters = std::move(m_pending->waiters);
        m_pending.reset();
        report(std::move(waiters), false);
    }
}

void GlobalShortcut::report(std::vector<Done> waiters, bool inForce)
{
    for (auto& waiter : waiters) {
        m_scheduler.post([waiter = std::move(waiter), inForce] { waiter(inForce); });
    }
}

} // namespace tamblor
