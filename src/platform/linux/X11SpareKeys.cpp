#include "platform/linux/X11SpareKeys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <algorithm>

namespace tamblor {
namespace {

// Gives each key one keysym (on one level of one group), or none (NoSymbol), in one request: the
// server's map of every key from the lowest to the highest of them goes back as it is but for
// those, so the applications and the window manager read the map once.
void setKeysyms(Display* display, const std::map<KeyCode, KeySym>& keys)
{
    if (keys.empty())
        return;
    XkbDescPtr xkb = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (!xkb)
        return;
    for (const auto& [code, sym] : keys) {
        if (code < xkb->min_key_code || code > xkb->max_key_code)
            continue;
        int types[XkbNumKbdGroups] = {XkbOneLevelIndex};
        const int groups = sym == NoSymbol ? 0 : 1;
        if (XkbChangeTypesOfKey(xkb, code, groups, XkbGroup1Mask, types, nullptr) == Success && groups == 1)
            XkbKeySymsPtr(xkb, code)[0] = sym;
    }
    XkbMapChangesRec changes{};
    changes.changed = XkbKeySymsMask;
    changes.first_key_sym = keys.begin()->first;
    changes.num_key_syms = static_cast<unsigned char>(keys.rbegin()->first - keys.begin()->first + 1);
    XkbChangeMap(display, xkb, &changes);
    XkbFreeKeyboard(xkb, 0, True);
}

} // namespace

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
    bound(false); // a run that ended before its bind changed nothing on the server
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
    const auto old = m_lent.find(*code);
    if (!m_unbound.contains(*code))
        m_unbound[*code] = old == m_lent.end() ? std::nullopt : std::optional<Lent>(old->second);
    if (old != m_lent.end())
        m_bound.erase(old->second.keysym);
    m_neverUsed.erase(*code);
    m_lent[*code] = {keysym, now};
    m_bound[keysym] = *code;
    return code;
}

void X11SpareKeys::bound(bool succeeded)
{
    if (!succeeded) {
        // First every new lending goes, then the old ones come back: a character whose code was
        // lent to another may have been lent a code of its own meanwhile.
        for (const auto& [code, before] : m_unbound) {
            const auto lent = m_lent.find(code);
            if (lent == m_lent.end())
                continue;
            if (const auto bound = m_bound.find(lent->second.keysym); bound != m_bound.end() && bound->second == code)
                m_bound.erase(bound);
            m_lent.erase(lent);
        }
        for (const auto& [code, before] : m_unbound) {
            if (before) {
                m_lent[code] = *before;
                m_bound[before->keysym] = code;
            }
        }
    }
    m_unbound.clear();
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
    std::map<KeyCode, KeySym> keys;
    for (const auto& [sym, code] : codes)
        keys[code] = sym;
    setKeysyms(display, keys);
}

bool X11SpareKeys::clear(Display* display, std::chrono::milliseconds age, bool whenFree)
{
    if (m_lent.empty())
        return false;
    if (!whenFree)
        return true;
    const auto now = Clock::now();
    std::map<KeyCode, KeySym> cleared;
    for (auto it = m_lent.begin(); it != m_lent.end();) {
        if (now - it->second.lastUse < age) {
            ++it;
            continue;
        }
        cleared[it->first] = NoSymbol;
        it = m_lent.erase(it);
    }
    if (!cleared.empty()) {
        setKeysyms(display, cleared);
        XSync(display, False);
    }
    return !m_lent.empty();
}

} // namespace tamblor
