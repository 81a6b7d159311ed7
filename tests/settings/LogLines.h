#pragma once

#include "settings/Log.h"
#include "settings/Paths.h"
#include "support/Files.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace tamblor::testing {

// The log lines written after this object was made (Paths must already point into a TestHome).
class LogLines final {
public:
    LogLines() { m_start = current().size(); }

    std::vector<std::string> lines() const
    {
        const std::string text = current();
        std::vector<std::string> result;
        std::size_t start = std::min(m_start, text.size());
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            result.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return result;
    }

    // The new lines that contain the text.
    std::vector<std::string> containing(std::string_view needle) const
    {
        std::vector<std::string> found;
        for (auto& line : lines()) {
            if (line.find(needle) != std::string::npos)
                found.push_back(line);
        }
        return found;
    }

    std::string all() const
    {
        std::string joined;
        for (const auto& line : lines())
            joined += line + "\n";
        return joined;
    }

private:
    static std::string current()
    {
        Log::detail::waitForWrites();
        return Files::readIfPresent(Paths::logFile()).value_or("");
    }

    std::size_t m_start = 0;
};

} // namespace tamblor::testing
