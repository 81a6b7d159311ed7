#include "recognition/LiveTextTracker.h"

#include "support/Text.h"

#include <algorithm>

namespace tamblor {

LiveTextTracker::Update LiveTextTracker::next(std::string_view reading)
{
    std::vector<std::string> current = words(reading);
    std::size_t agreed = 0;
    const std::size_t common = std::min(current.size(), m_previous.size());
    while (agreed < common && key(current[agreed]) == key(m_previous[agreed]))
        ++agreed;
    Update update;
    if (agreed > m_settled) {
        update.settled = joined(current, m_settled, agreed);
        m_settled = agreed;
    }
    update.guess = joined(current, std::min(m_settled, current.size()), current.size());
    m_previous = std::move(current);
    return update;
}

std::string LiveTextTracker::settleAll()
{
    std::string rest = joined(m_previous, std::min(m_settled, m_previous.size()), m_previous.size());
    m_previous.clear();
    m_settled = 0;
    return rest;
}

std::vector<std::string> LiveTextTracker::words(std::string_view text)
{
    std::vector<std::string> result;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto start = text.find_first_not_of(" \t\r\n", at);
        if (start == std::string_view::npos)
            break;
        const auto end = std::min(text.find_first_of(" \t\r\n", start), text.size());
        result.emplace_back(text.substr(start, end - start));
        at = end;
    }
    return result;
}

std::string LiveTextTracker::key(const std::string& word)
{
    static const Regex punctuation(R"(^[\p{P}\p{S}]+|[\p{P}\p{S}]+$)");
    return Text::lowercased(punctuation.replaceAll(word, ""));
}

std::string LiveTextTracker::joined(const std::vector<std::string>& words, std::size_t from, std::size_t to)
{
    std::string text;
    for (std::size_t i = from; i < to; ++i) {
        if (!text.empty())
            text += ' ';
        text += words[i];
    }
    return text;
}

} // namespace tamblor
