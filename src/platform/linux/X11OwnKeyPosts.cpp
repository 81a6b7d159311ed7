/*
 * Remembers key events about to be posted in a short queue, and for each keycode whether the last
 * one noted was a press. note() fills both, claim() takes the oldest matching note out of the
 * queue, and held() combines the two. Each of them locks and drops expired notes first.
 */
#include "platform/linux/X11OwnKeyPosts.h"

#include <algorithm>

namespace tamblor {

void X11OwnKeyPosts::note(int keycode, bool press, Scheduler::TimePoint now)
{
    std::lock_guard lock(m_mutex);
    dropExpired(now);
    if (m_notes.size() >= capacity) {
        m_notes.pop_front();
    }
    m_notes.push_back({keycode, press, now + lifetime});
    if (keycode >= 0 && keycode < static_cast<int>(m_pressedLast.size())) {
        // Neither claim() nor expiry resets this, so a key held longer than a note lives still
        // counts as held until its release is noted.
        m_pressedLast[static_cast<std::size_t>(keycode)] = press;
    }
}

bool X11OwnKeyPosts::holds(int keycode, Scheduler::TimePoint now)
{
    if (keycode < 0 || keycode >= static_cast<int>(m_pressedLast.size())) {
        return false;
    }
    // held() takes the lock itself; locking here as well would deadlock, as the mutex is not
    // recursive.
    return held(now)[static_cast<std::size_t>(keycode)];
}

std::bitset<256> X11OwnKeyPosts::held(Scheduler::TimePoint now)
{
    std::lock_guard lock(m_mutex);
    dropExpired(now);
    std::bitset<256> keys;
    for (std::size_t keycode = 0; keycode < m_pressedLast.size(); ++keycode) {
        keys[keycode] = m_pressedLast[keycode];
    }
    for (const Note& n : m_notes) {
        if (!n.press && n.keycode >= 0 && n.keycode < static_cast<int>(keys.size())) {
            keys[static_cast<std::size_t>(n.keycode)] = true; // its release is on its way
        }
    }
    return keys;
}

bool X11OwnKeyPosts::claim(int keycode, bool press, Scheduler::TimePoint now)
{
    std::lock_guard lock(m_mutex);
    dropExpired(now);
    // Takes one note per event, so two identical presses need two claims.
    const auto it = std::find_if(
        m_notes.begin(), m_notes.end(), [&](const Note& n) { return n.keycode == keycode && n.press == press; });
    if (it == m_notes.end()) {
        return false;
    }
    m_notes.erase(it);
    return true;
}

void X11OwnKeyPosts::dropExpired(Scheduler::TimePoint now)
{
    // Every note lives equally long, so the oldest come first.
    while (!m_notes.empty() && m_notes.front().deadline < now) {
        m_notes.pop_front();
    }
}

} // namespace tamblor
