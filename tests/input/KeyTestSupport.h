/*
 * Gives key tests two helpers: one reads back what was logged since a chosen moment, the other
 * turns delegate calls into a list of words that can be compared.
 */
#pragma once

#include "input/KeyboardMonitorDelegate.h"
#include "settings/Log.h"
#include "settings/Paths.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tamblor::testing {

// Points the log into a private folder before anything logs, and reads it back.
class LogCapture final {
public:
    LogCapture()
    {
        // Static, so the folder is made once per process. Later captures share the same log file,
        // which is why each one notes where it began.
        static const bool redirected = [] {
            char pattern[] = "/tmp/tamblor-keys-log.XXXXXX";
            const char* dir = ::mkdtemp(pattern);
            ::setenv("XDG_STATE_HOME", dir ? dir : "/tmp", 1);
            return true;
        }();
        static_cast<void>(redirected);
        // Pending writes must land first, or earlier lines would end up after the start mark and
        // count as this capture's own.
        Log::detail::waitForWrites();
        m_start = read().size();
    }

    // The lines written since this capture began.
    std::string text() const
    {
        Log::detail::waitForWrites();
        const auto all = read();
        // If the file is now shorter than the mark, all of it is returned, because substr() throws
        // for a start beyond the end.
        return all.size() >= m_start ? all.substr(m_start) : all;
    }

private:
    static std::string read()
    {
        // A log file that does not exist yet reads as empty text, which gives a start of 0.
        std::ifstream in(Paths::logFile());
        std::stringstream buffer;
        buffer << in.rdbuf();
        return buffer.str();
    }
    std::size_t m_start = 0;
};

// Records every notification as a short word, with the hotkey time where it matters.
class RecordingDelegate final : public KeyboardMonitorDelegate {
public:
    void hotkeyPressed() override { calls.push_back("hotkeyPressed"); }
    void hotkeyReleased() override { calls.push_back("hotkeyReleased"); }
    void noteKeyPressed() override { calls.push_back("noteKeyPressed"); }
    void noteKeyReleased() override { calls.push_back("noteKeyReleased"); }
    void escapePressed() override { calls.push_back("escapePressed"); }
    void escapeTakenElsewhere() override { calls.push_back("escapeElsewhere"); }
    void otherKeyPressed(std::int64_t keyCode) override { calls.push_back("other:" + std::to_string(keyCode)); }
    void controlPressed() override { calls.push_back("controlPressed"); }
    void spaceMuteChanged(bool muted) override { calls.push_back(muted ? "muted" : "unmuted"); }
    void enterPressed() override { calls.push_back("enterPressed"); }

    std::vector<std::string> take()
    {
        auto taken = std::move(calls);
        // A moved-from vector has no guaranteed contents, so it is cleared to let the next take()
        // begin empty.
        calls.clear();
        return taken;
    }

    std::vector<std::string> calls;
};

} // namespace tamblor::testing
