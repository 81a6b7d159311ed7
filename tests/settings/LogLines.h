#pragma once

#include "settings/Log.h"
#include "settings/Paths.h"
#include "support/Files.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

namespace tamblor::testing {

// The log lines written after this object was made (Paths must already point into a TestHome),
// also when the log was rotated meanwhile (a test run many times in one process fills it).
class LogLines final {
public:
    LogLines()
    {
        m_start = current().size();
        m_file = fileNumber(Paths::logFile());
    }

    std::vector<std::string> lines() const
    {
        std::string text = current();
        // Moved aside since: the lines after the start are at the end of the earlier file.
        std::filesystem::path previous = Paths::logFile();
        previous.replace_filename("Tamblor.previous.log");
        if (m_file && fileNumber(Paths::logFile()) != m_file && fileNumber(previous) == m_file)
            text = Files::readIfPresent(previous).value_or("") + text;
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
    static ino_t fileNumber(const std::filesystem::path& file)
    {
        struct stat info {};
        return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
    }

    static std::string current()
    {
        Log::detail::waitForWrites();
        return Files::readIfPresent(Paths::logFile()).value_or("");
    }

    std::size_t m_start = 0;
    ino_t m_file = 0;
};

} // namespace tamblor::testing
