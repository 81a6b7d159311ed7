#include "platform/sim/SimPasteboard.h"

#include <algorithm>
#include <string_view>

namespace tamblor {

std::vector<std::string> SimPasteboard::types()
{
    ++m_reads;
    std::vector<std::string> all;
    for (const PasteboardItem& item : m_items) {
        for (const auto& [type, data] : item) {
            if (std::find(all.begin(), all.end(), type) == all.end())
                all.push_back(type);
        }
    }
    return all;
}

std::optional<std::string> SimPasteboard::string()
{
    ++m_reads;
    for (const PasteboardItem& item : m_items) {
        for (const char* type : {plainTextType, "text/plain", "UTF8_STRING"}) {
            if (const auto it = item.find(type); it != item.end())
                return it->second;
        }
    }
    return std::nullopt;
}

std::vector<std::string> SimPasteboard::fileUrls()
{
    ++m_reads;
    std::vector<std::string> urls;
    for (const PasteboardItem& item : m_items) {
        const auto it = item.find(uriListType);
        if (it == item.end())
            continue;
        std::string_view rest = it->second;
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            std::string_view line = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            if (line.starts_with("file://"))
                urls.emplace_back(line);
        }
    }
    return urls;
}

void SimPasteboard::clear()
{
    m_items.clear();
    ++m_changeCount;
}

void SimPasteboard::writeItems(const std::vector<PasteboardItem>& items)
{
    m_items = items;
    ++m_changeCount;
}

void SimPasteboard::copyFromOtherApp(std::vector<PasteboardItem> items)
{
    m_items = std::move(items);
    ++m_changeCount;
}

} // namespace tamblor
