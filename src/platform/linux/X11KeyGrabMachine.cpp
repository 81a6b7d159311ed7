#include "platform/linux/X11KeyGrabMachine.h"

#include "platform/KeyTapRegistry.h"
#include "platform/linux/X11KeyCodes.h"
#include "platform/linux/X11OwnKeyPosts.h"

namespace tamblor {

using Verdict = KeyEvents::Verdict;

X11KeyGrabMachine::X11KeyGrabMachine(Keyboard& keyboard, const KeyTapRegistry& taps, X11OwnKeyPosts& ownPosts)
    : m_keyboard(keyboard)
    , m_taps(taps)
    , m_ownPosts(ownPosts)
{
}

void X11KeyGrabMachine::onGrabbed(const Key& key, bool late, TimePoint now)
{
    noteOrder(key);
    const bool holding = m_buffer.isHolding();
    const bool repost = !holding && key.fromXTest && m_buffer.take(key.keycode, key.press);
    const bool ours = !repost && key.fromXTest && m_ownPosts.claim(key.keycode, key.press, now);
    if (ours && !holding) {
        // Posted by the program itself: it goes on to the application, unseen by the taps.
        passOn();
        return;
    }
    if (ours) {
        // Keys taken while re-posts wait go out again behind them, still unseen by the taps.
        if (!key.event.isAutoRepeat) {
            m_buffer.add({{key.keycode, key.press, true}});
        }
        continueHolding(now);
        return;
    }
    if (repost || (!holding && late)) {
        passOn();
        m_taps.deliver(key.event);
        return;
    }

    std::vector<KeyEvent> reposts;
    const Verdict verdict
        = key.event.type == KeyEvent::Type::flagsChanged ? Verdict::pass : m_taps.filter(key.event, reposts);
    if (holding) {
        // Answered at once like every other event: the keyboard is taken, never frozen.
        if (!key.event.isAutoRepeat) {
            m_buffer.add(outgoing(reposts));
            if (verdict == Verdict::pass) {
                m_buffer.add({{key.keycode, key.press, false}});
            }
        }
        continueHolding(now);
        return;
    }
    if (!reposts.empty()) {
        // Re-posted keys must reach the application before this one: take this one and post
        // it again behind them.
        auto keys = outgoing(reposts);
        if (verdict == Verdict::pass) {
            keys.push_back({key.keycode, key.press, false});
        }
        repostAhead(std::move(keys), now);
        return;
    }
    if (verdict == Verdict::pass) {
        passOn();
        m_taps.deliver(key.event);
        return;
    }
    keep(key);
}

void X11KeyGrabMachine::onHandledAlready()
{
    passOn();
}

void X11KeyGrabMachine::onUngrabbed(const Key& key, TimePoint now)
{
    noteOrder(key);
    if (key.fromXTest && m_buffer.take(key.keycode, key.press)) {
        m_taps.deliver(key.event);
        return;
    }
    if (key.fromXTest && m_ownPosts.claim(key.keycode, key.press, now)) {
        return; // posted by the program itself
    }
    std::vector<KeyEvent> reposts;
    Verdict verdict = Verdict::pass;
    if (key.event.type != KeyEvent::Type::flagsChanged) {
        // Already delivered by the server: the verdict only keeps the filters' state right.
        verdict = m_taps.filter(key.event, reposts);
    }
    post(outgoing(reposts), now);
    if (verdict == Verdict::pass) {
        m_taps.deliver(key.event);
    }
}

void X11KeyGrabMachine::onIdle(TimePoint now)
{
    m_buffer.expire(now);
    if (m_buffer.isOverdue(now)) {
        finishHolding(now);
    }
}

void X11KeyGrabMachine::onCapturesGone(TimePoint now)
{
    if (m_buffer.isHolding()) {
        finishHolding(now);
    } else if (m_ownsKeyboard) {
        giveKeyboardBack();
    }
}

void X11KeyGrabMachine::passOn()
{
    m_keyboard.answer(Answer::replay);
    m_ownsKeyboard = false;
}

void X11KeyGrabMachine::keep(const Key& key)
{
    if (key.press) {
        if (!m_ownsKeyboard) {
            m_ownsKeyboard = true;
            m_keptKey = key.keycode;
        }
        m_keyboard.answer(Answer::hold);
    } else if (key.keycode == m_keptKey || !m_ownsKeyboard) {
        // A passive grab ends with the release of its key.
        m_keyboard.answer(Answer::release);
        m_ownsKeyboard = false;
    } else {
        m_keyboard.answer(Answer::hold);
    }
}

void X11KeyGrabMachine::repostAhead(std::vector<X11OutgoingKey> keys, TimePoint now)
{
    if (!X11RepostBuffer::pressesKeyDown(keys, m_orderDown)) {
        giveKeyboardBack();
        post(keys, now);
        return;
    }
    // A passive grab ends with the release of its key; an active grab lasts until we let go, so
    // every event up to the last release comes here.
    if (!m_keyboard.grabKeyboard()) {
        giveKeyboardBack();
        post(keys, now);
        return;
    }
    m_ownsKeyboard = true;
    m_keptKey = -1;
    m_buffer.hold(std::move(keys), now);
    m_keyboard.answer(Answer::hold);
}

void X11KeyGrabMachine::continueHolding(TimePoint now)
{
    if (m_buffer.mustWait(m_orderDown)) {
        m_keyboard.answer(Answer::hold);
    } else {
        finishHolding(now);
    }
}

void X11KeyGrabMachine::finishHolding(TimePoint now)
{
    giveKeyboardBack();
    post(m_buffer.release(), now);
}

void X11KeyGrabMachine::giveKeyboardBack()
{
    m_keyboard.answer(Answer::release);
    m_keyboard.ungrabKeyboard();
    m_ownsKeyboard = false;
}

void X11KeyGrabMachine::post(const std::vector<X11OutgoingKey>& keys, TimePoint now)
{
    if (keys.empty()) {
        return;
    }
    for (const auto& key : keys) {
        if (key.ours) {
            m_ownPosts.note(key.keycode, key.press, now);
        } else {
            m_buffer.expect(key.keycode, key.press, now);
        }
    }
    m_keyboard.post(keys);
}

void X11KeyGrabMachine::noteOrder(const Key& key)
{
    if (key.keycode >= 0 && key.keycode < static_cast<int>(m_orderDown.size())) {
        m_orderDown[static_cast<std::size_t>(key.keycode)] = key.press;
    }
}

std::vector<X11OutgoingKey> X11KeyGrabMachine::outgoing(const std::vector<KeyEvent>& events)
{
    std::vector<X11OutgoingKey> keys;
    for (const auto& event : events) {
        if (const auto keycode = X11KeyCodes::xKeycode(event.keyCode)) {
            keys.push_back({*keycode, event.type == KeyEvent::Type::keyDown, false});
        }
    }
    return keys;
}

} // namespace tamblor
