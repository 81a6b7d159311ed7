#include "platform/linux/X11SpareKeys.h"

#include <X11/Xlib.h>

#include <algorithm>

namespace tamblor {

X11SpareKeys::X11SpareKeys(std::chrono::milliseconds kept)
    : m_kept(kept)
{
}

bool X11SpareKeys::stillLent(unsigned char code, bool emptyNow)
{
    if (!m_lent.contains(code))
        return false;
    if (!emptyNow)
        return true;
    m_lent.erase(code); // cleared by someone else: free again
    return false;
}

void X11SpareKeys::startRun(std::vector<unsigned char> spare)
{
    m_spare = std::move(spare);
    m_neverUsed = std::set<unsigned char>(m_spare.begin(), m_spare.end());
    m_bound.clear();
    for (const auto& [code, use] : m_lent)
        m_bound[use.keysym] = code;
}

std::optional<unsigned char> X11SpareKeys::boundTo(unsigned long keysym, Clock::time_point now)
{
    const auto held = m_bound.find(keysym);
    if (held == m_bound.end())
        return std::nullopt;
    m_lent[held->second].lastUse = now;
    return held->second;
}

bool X11SpareKeys::none() const
{
    return m_spare.empty() && m_lent.empty();
}

std::optional<unsigned char> X11SpareKeys::lend(unsigned long keysym, Clock::time_point now)
{
    std::optional<unsigned char> code;
    for (const unsigned char free : m_spare) {
        if (m_neverUsed.contains(free) && !m_lent.contains(free)) {
            code = free;
            break;
        }
    }
    if (!code) {
        for (const auto& [lent, use] : m_lent) {
            if (now - use.lastUse >= m_kept && (!code || use.lastUse < m_lent[*code].lastUse))
                code = lent;
        }
    }
    if (!code)
        return std::nullopt;
    if (const auto old = m_lent.find(*code); old != m_lent.end())
        m_bound.erase(old->second.keysym);
    m_neverUsed.erase(*code);
    m_lent[*code] = {keysym, now};
    m_bound[keysym] = *code;
    return code;
}

void X11SpareKeys::used(unsigned char code, Clock::time_point now)
{
    if (const auto use = m_lent.find(code); use != m_lent.end())
        use->second.lastUse = now;
}

std::chrono::milliseconds X11SpareKeys::untilOneIsFree() const
{
    auto oldest = Clock::time_point::max();
    for (const auto& [code, use] : m_lent)
        oldest = std::min(oldest, use.lastUse);
    const auto wait = oldest + m_kept - Clock::now();
    return std::chrono::ceil<std::chrono::milliseconds>(std::max(wait, Clock::duration::zero()));
}

void X11SpareKeys::bind(Display* display, const std::map<unsigned long, unsigned char>& codes)
{
    for (const auto& [sym, code] : codes) {
        KeySym both[2] = {sym, sym};
        XChangeKeyboardMapping(display, code, 2, both, 1);
    }
}

void X11SpareKeys::clear(Display* display, std::chrono::milliseconds age)
{
    const auto now = Clock::now();
    bool changed = false;
    for (auto it = m_lent.begin(); it != m_lent.end();) {
        if (now - it->second.lastUse < age) {
            ++it;
            continue;
        }
        KeySym none[2] = {NoSymbol, NoSymbol};
        XChangeKeyboardMapping(display, it->first, 2, none, 1);
        it = m_lent.erase(it);
        changed = true;
    }
    if (changed)
        XSync(display, False);
}

} // namespace tamblor
