/*
 * Records key posts as text entries instead of sending them. Each posting method first asks
 * refusal(), and what is allowed goes through record(), which stores the entry and then calls
 * onPost on the same thread. The settings and lists share one mutex, but the public callbacks are
 * called without it.
 */
#include "platform/sim/SimKeyPoster.h"

#include "support/Text.h"

namespace tamblor {

KeyPoster::Result SimKeyPoster::postShortcut(Shortcut shortcut)
{
    if (const auto refused = refusal())
        return *refused;
    switch (shortcut) {
    case Shortcut::paste:
        record("ctrl+v");
        break;
    case Shortcut::terminalPaste:
        record("ctrl+shift+v");
        break;
    case Shortcut::copy:
        record("ctrl+c");
        break;
    }
    return Result::posted;
}

void SimKeyPoster::postReturn()
{
    if (!refusal())
        record("Return");
}

void SimKeyPoster::postDelete()
{
    if (!refusal())
        record("BackSpace");
}

void SimKeyPoster::typeThen(const std::vector<std::string>& chunks,
    std::chrono::milliseconds pause,
    bool throughFocusedGrab,
    std::function<void(Typing)> done)
{
    // A refused run reports zero characters and leaves no pause or grab entry behind.
    if (const auto refused = refusal()) {
        done({*refused, 0});
        return;
    }
    std::optional<std::size_t> stop;
    Result reason = Result::focusChanged;
    {
        // The stop settings are copied once, so a change made during the run affects the next one.
        // The lock must end here because record() takes the same mutex.
        std::lock_guard lock(m_mutex);
        m_typingPauses.push_back(pause);
        m_typingThroughGrabs.push_back(throughFocusedGrab);
        stop = m_typingStop;
        reason = m_typingStopReason;
    }
    Typing typing;
    for (const std::string& chunk : chunks) {
        std::u32string points = Text::toCodePoints(chunk);
        // With a stop at 5 and chunks "abc" and "def", 3 + 3 exceeds 5, so the second is cut to
        // "de" and the run ends with 5 characters. Text that exactly reaches the limit is not cut.
        // The count never exceeds the stop, so the subtraction cannot wrap.
        if (stop && typing.characters + points.size() > *stop) {
            points.resize(*stop - typing.characters);
            typing.result = reason;
        }
        typing.characters += points.size();
        // A stop that falls on a chunk boundary cuts the next chunk to nothing, which leaves no
        // entry.
        if (!points.empty())
            record("type:" + Text::toUtf8(points));
        if (typing.result != Result::posted)
            break;
    }
    done(typing);
}

void SimKeyPoster::refuse(std::optional<Result> result)
{
    std::lock_guard lock(m_mutex);
    m_refusal = result;
}

void SimKeyPoster::stopTypingAfter(std::optional<std::size_t> characters, Result reason)
{
    std::lock_guard lock(m_mutex);
    m_typingStop = characters;
    m_typingStopReason = reason;
}

std::vector<std::chrono::milliseconds> SimKeyPoster::typingPauses() const
{
    std::lock_guard lock(m_mutex);
    return m_typingPauses;
}

std::vector<bool> SimKeyPoster::typingThroughGrabs() const
{
    std::lock_guard lock(m_mutex);
    return m_typingThroughGrabs;
}

std::optional<KeyPoster::Result> SimKeyPoster::refusal() const
{
    // Asked first, so a held modifier takes precedence over the result set by refuse().
    if (modifierHeld && modifierHeld())
        return Result::modifiersHeld;
    std::lock_guard lock(m_mutex);
    return m_refusal;
}

std::vector<std::string> SimKeyPoster::posted() const
{
    std::lock_guard lock(m_mutex);
    return m_posted;
}

std::string SimKeyPoster::typed() const
{
    std::string out;
    for (const std::string& event : posted()) {
        // The prefix is five characters long; shortcuts and single keys lack it and are left out.
        if (event.starts_with("type:"))
            out += event.substr(5);
    }
    return out;
}

void SimKeyPoster::clear()
{
    std::lock_guard lock(m_mutex);
    // Empties only the posted entries; refusals, stop settings and the other recorded lists stay.
    m_posted.clear();
}

void SimKeyPoster::setHotkeyHeld(bool held)
{
    std::lock_guard lock(m_mutex);
    m_hotkeyHeld.push_back(held);
}

std::vector<bool> SimKeyPoster::hotkeyHeldCalls() const
{
    std::lock_guard lock(m_mutex);
    return m_hotkeyHeld;
}

void SimKeyPoster::record(std::string event)
{
    {
        std::lock_guard lock(m_mutex);
        m_posted.push_back(event);
    }
    // The entry is already stored and the mutex free, so onPost may call posted() and find it.
    if (onPost)
        onPost(event);
}

} // namespace tamblor
