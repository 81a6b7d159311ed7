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
        m_pressedLast[static_cast<std::size_t>(keycode)] = press;
    }
}

bool X11OwnKeyPosts::holds(int keycode, Scheduler::TimePoint now)
{
    if (keycode < 0 || keycode >= static_cast<int>(m_pressedLast.size())) {
        return false;
    }
    std::lock_guard lock(m_mutex);
    dropExpired(now);
    if (m_pressedLast[static_cast<std::size_t>(keycode)]) {
        return true;
    }
    return std::any_of(m_notes.begin(), m_notes.end(), [&](const Note& n) { return n.keycode == keycode && !n.press; });
}

bool X11OwnKeyPosts::claim(int keycode, bool press, Scheduler::TimePoint now)
{
    std::lock_guard lock(m_mutex);
    dropExpired(now);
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
