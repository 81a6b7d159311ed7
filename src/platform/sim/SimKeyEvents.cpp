/*
 * Plays key events through filters and listeners and records those that get through. The state
 * sits in one Registry owned by the source, while each tap given to a caller holds a weak
 * reference and an id, so a tap may outlive the source. send() asks the filters first, then passes
 * what survives to the listeners and the delivered list. The answer to a filter's grab is given
 * inside filter(), or queued until answerNextGrab().
 */
#include "platform/sim/SimKeyEvents.h"

#include "platform/KeyTapRegistry.h"

#include <deque>

namespace tamblor {

struct SimKeyEvents::Registry {
    KeyTapRegistry taps;
    // Guards the flags, the delivered list and the waiting answers. Calls into taps and callbacks
    // are made without holding it, so a callback can use the source again without deadlock.
    mutable std::mutex mutex;
    std::vector<KeyEvent> delivered;
    bool canListen = true;
    bool canSeeFnKey = true;
    bool failListen = false;
    bool failFilter = false;
    bool holdGrabAnswers = false;
    // The id stays with the answer so that a refusal given later removes the right filter.
    struct WaitingAnswer {
        std::uint64_t id;
        GrabAnswer answer;
    };
    std::deque<WaitingAnswer> waitingAnswers;

    // Answers a grab as the system's event thread would: a refused filter is removed first.
    void reply(std::uint64_t id, const GrabAnswer& answer, bool held)
    {
        if (!held) {
            static_cast<void>(taps.remove(id));
        }
        if (answer) {
            answer(held);
        }
    }
};

class SimKeyEvents::Tap final : public KeyEventTap {
public:
    Tap(std::weak_ptr<Registry> registry, std::uint64_t id)
        : m_registry(std::move(registry))
        , m_id(id)
    {
    }
    ~Tap() override
    {
        // Once the source is gone the lock yields null and there is nothing left to remove. After
        // a refused grab, reply() has already asked for the same id to be removed.
        if (const auto registry = m_registry.lock()) {
            static_cast<void>(registry->taps.remove(m_id));
        }
    }

private:
    std::weak_ptr<Registry> m_registry;
    std::uint64_t m_id;
};

SimKeyEvents::SimKeyEvents()
    : m_registry(std::make_shared<Registry>())
{
}

SimKeyEvents::~SimKeyEvents() = default;

bool SimKeyEvents::canListen()
{
    std::lock_guard lock(m_registry->mutex);
    return m_registry->canListen;
}

bool SimKeyEvents::canSeeFnKey() const
{
    std::lock_guard lock(m_registry->mutex);
    return m_registry->canSeeFnKey;
}

std::unique_ptr<KeyEventTap> SimKeyEvents::listen(Listener listener)
{
    {
        std::lock_guard lock(m_registry->mutex);
        if (m_registry->failListen) {
            return nullptr;
        }
    }
    return std::make_unique<Tap>(m_registry, m_registry->taps.addListener(std::move(listener)));
}

std::unique_ptr<KeyEventTap> SimKeyEvents::filter(std::vector<Capture> captures, Filter filter, GrabAnswer answer)
{
    // Added before the answer is settled, because both a refusal and a queued answer need the id.
    const auto id = m_registry->taps.addFilter(std::move(captures), std::move(filter));
    bool held = true;
    {
        std::lock_guard lock(m_registry->mutex);
        if (m_registry->holdGrabAnswers) {
            m_registry->waitingAnswers.push_back({id, std::move(answer)});
            return std::make_unique<Tap>(m_registry, id);
        }
        held = !m_registry->failFilter;
    }
    // The answer runs before filter() returns, so the caller does not have its tap yet. A refused
    // filter still yields a tap rather than null; the refusal is told only through the answer.
    m_registry->reply(id, answer, held);
    return std::make_unique<Tap>(m_registry, id);
}

void SimKeyEvents::setHoldGrabAnswers(bool hold)
{
    std::lock_guard lock(m_registry->mutex);
    m_registry->holdGrabAnswers = hold;
}

bool SimKeyEvents::answerNextGrab(bool held)
{
    Registry::WaitingAnswer waiting;
    {
        std::lock_guard lock(m_registry->mutex);
        if (m_registry->waitingAnswers.empty()) {
            return false;
        }
        waiting = std::move(m_registry->waitingAnswers.front());
        m_registry->waitingAnswers.pop_front();
        // The failure flag is read now, not when the filter was added: setFailFilter(true) set in
        // between refuses a waiting grab even if the caller passes true.
        held = held && !m_registry->failFilter;
    }
    m_registry->reply(waiting.id, waiting.answer, held);
    return true;
}

std::size_t SimKeyEvents::waitingGrabAnswers() const
{
    std::lock_guard lock(m_registry->mutex);
    return m_registry->waitingAnswers.size();
}

void SimKeyEvents::setCanListen(bool allowed)
{
    std::lock_guard lock(m_registry->mutex);
    m_registry->canListen = allowed;
}

void SimKeyEvents::setCanSeeFnKey(bool visible)
{
    std::lock_guard lock(m_registry->mutex);
    m_registry->canSeeFnKey = visible;
}

void SimKeyEvents::setFailListen(bool fail)
{
    std::lock_guard lock(m_registry->mutex);
    m_registry->failListen = fail;
}

void SimKeyEvents::setFailFilter(bool fail)
{
    std::lock_guard lock(m_registry->mutex);
    m_registry->failFilter = fail;
}

bool SimKeyEvents::send(const KeyEvent& event)
{
    // Listeners hear the event before it is recorded, so a listener that reads delivered() does
    // not find it there yet.
    const auto reach = [this](const KeyEvent& e) {
        m_registry->taps.deliver(e);
        std::lock_guard lock(m_registry->mutex);
        m_registry->delivered.push_back(e);
    };
    std::vector<KeyEvent> reposts;
    // Modifier changes skip the filters through the short circuit, so they always pass and cause
    // no reposts.
    const bool passed
        = event.type == KeyEvent::Type::flagsChanged || m_registry->taps.filter(event, reposts) == Verdict::pass;
    // Re-posted events continue past the filters and arrive before the event that caused them.
    for (const auto& e : reposts) {
        reach(e);
    }
    if (passed) {
        reach(event);
    }
    // Tells only of the original event. If a filter swallows it and reposts two others, the
    // delivered list grows by two and the result is false.
    return passed;
}

bool SimKeyEvents::keyDown(std::int64_t keyCode,
    std::uint64_t flags,
    bool isAutoRepeat,
    std::optional<Scheduler::TimePoint> time)
{
    return send({KeyEvent::Type::keyDown, keyCode, flags, isAutoRepeat, time});
}

bool SimKeyEvents::keyUp(std::int64_t keyCode, std::uint64_t flags, std::optional<Scheduler::TimePoint> time)
{
    return send({KeyEvent::Type::keyUp, keyCode, flags, false, time});
}

void SimKeyEvents::flagsChanged(std::int64_t keyCode, std::uint64_t flags, std::optional<Scheduler::TimePoint> time)
{
    // The result is dropped because send() lets every modifier change pass.
    send({KeyEvent::Type::flagsChanged, keyCode, flags, false, time});
}

std::vector<KeyEvent> SimKeyEvents::delivered() const
{
    std::lock_guard lock(m_registry->mutex);
    return m_registry->delivered;
}

void SimKeyEvents::clearDelivered()
{
    std::lock_guard lock(m_registry->mutex);
    m_registry->delivered.clear();
}

std::size_t SimKeyEvents::listenerCount() const
{
    return m_registry->taps.listenerCount();
}

std::size_t SimKeyEvents::filterCount() const
{
    return m_registry->taps.filterCount();
}

std::vector<KeyEvents::Capture> SimKeyEvents::captures() const
{
    return m_registry->taps.captures();
}

void SimKeyEvents::coverModifierTap()
{
    // The counter is atomic and lives outside the Registry, so it needs no lock.
    ++m_coveredTaps;
}

std::size_t SimKeyEvents::coveredModifierTaps() const
{
    return m_coveredTaps;
}

} // namespace tamblor
