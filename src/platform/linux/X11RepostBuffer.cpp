/*
 * Keeps two separate records: re-posts expected back, handled by expect(), take() and expire(),
 * and keys held back, handled by hold(), add() and release(). take() does not look at deadlines,
 * so a late re-post still matches until expire() has run.
 */
#include "platform/linux/X11RepostBuffer.h"

#include <algorithm>
#include <utility>

namespace tamblor {

void X11RepostBuffer::expect(int keycode, bool press, TimePoint now)
{
    m_expected.push_back({keycode, press, now + expectLifetime});
}

bool X11RepostBuffer::take(int keycode, bool press)
{
    const auto it = std::find_if(m_expected.begin(), m_expected.end(),
        [&](const Expected& e) { return e.keycode == keycode && e.press == press; });
    if (it == m_expected.end()) {
        return false;
    }
    m_expected.erase(it);
    return true;
}

void X11RepostBuffer::expire(TimePoint now)
{
    std::erase_if(m_expected, [now](const Expected& e) { return e.deadline < now; });
}

void X11RepostBuffer::hold(std::vector<X11OutgoingKey> keys, TimePoint now)
{
    // Replaces the queue and restarts the clock for holdLimit; add() is the one that keeps what is
    // already held.
    m_holding = true;
    m_holdingSince = now;
    m_held = std::move(keys);
}

void X11RepostBuffer::add(const std::vector<X11OutgoingKey>& keys)
{
    m_held.insert(m_held.end(), keys.begin(), keys.end());
}

std::vector<X11OutgoingKey> X11RepostBuffer::release()
{
    m_holding = false;
    return std::exchange(m_held, {});
}

bool X11RepostBuffer::pressesKeyDown(const std::vector<X11OutgoingKey>& keys, const KeysDown& down)
{
    return std::any_of(keys.begin(), keys.end(), [&](const X11OutgoingKey& key) {
        // Releases never block. The range is tested first because the bitset's index operator does
        // not check it.
        return key.press && key.keycode >= 0 && key.keycode < static_cast<int>(down.size())
            && down[static_cast<std::size_t>(key.keycode)];
    });
}

} // namespace tamblor
