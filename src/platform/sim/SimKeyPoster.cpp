#include "platform/sim/SimKeyPoster.h"

namespace tamblor {

std::optional<int> SimKeyPoster::keyCode(std::string_view character, bool)
{
    std::lock_guard lock(m_mutex);
    for (const auto& [key, code] : m_layout) {
        if (key == character)
            return code;
    }
    return std::nullopt;
}

void SimKeyPoster::postShortcut(Shortcut shortcut)
{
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
}

void SimKeyPoster::postReturn()
{
    record("Return");
}

void SimKeyPoster::postDelete()
{
    record("BackSpace");
}

void SimKeyPoster::typeText(std::string_view text)
{
    record("type:" + std::string(text));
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
        if (event.starts_with("type:"))
            out += event.substr(5);
    }
    return out;
}

void SimKeyPoster::clear()
{
    std::lock_guard lock(m_mutex);
    m_posted.clear();
}

void SimKeyPoster::setKeyCode(std::string character, std::optional<int> code)
{
    std::lock_guard lock(m_mutex);
    for (auto& [key, value] : m_layout) {
        if (key == character) {
            value = code;
            return;
        }
    }
    m_layout.emplace_back(std::move(character), code);
}

void SimKeyPoster::record(std::string event)
{
    {
        std::lock_guard lock(m_mutex);
        m_posted.push_back(event);
    }
    if (onPost)
        onPost(event);
}

} // namespace tamblor
