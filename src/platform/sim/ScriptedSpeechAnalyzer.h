#pragma once

#include "platform/SpeechAnalyzer.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>

namespace tamblor {

// A live analyser that answers from a script, for tests and previews: each chunk written
// releases the next scripted result; it records every sample it received.
class ScriptedSpeechAnalyzer final : public SpeechAnalyzer {
public:
    struct Recording {
        std::string locale;
        std::vector<std::vector<float>> chunks; // as written, in order
        bool finished = false;
    };

    bool isSupported() const override { return m_supported; }
    std::string unsupportedReason() const override { return "not supported (simulated)"; }
    bool isModelInstalled(const std::string& locale) override;
    void installModel(const std::string& locale) override;
    std::unique_ptr<Run> start(const std::string& locale) override;

    void setSupported(bool supported) { m_supported = supported; }
    void setInstalled(const std::string& locale);
    void setInstallFailure(const std::string& message);
    void setSampleRate(int rate) { m_sampleRate = rate; }
    // Results released one per written chunk, in order.
    void script(std::vector<Result> results);
    // Holds start() until release(), to queue chunks before the analyser is ready.
    void holdStart();
    void releaseStart();
    // Called on the cancelling thread whenever a run is cancelled, before it ends: lets a test
    // act at the moment live words stop.
    void whenCancelled(std::function<void()> action);

    std::vector<Recording> recordings() const;
    std::vector<std::string> installs() const;
    std::size_t startCount() const;

private:
    class ScriptedRun;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_supported = true;
    bool m_holding = false;
    int m_sampleRate = 16000;
    std::set<std::string> m_installed;
    std::optional<std::string> m_installFailure;
    std::vector<std::string> m_installs;
    std::vector<Result> m_script;
    // Shared with the runs, so a hook set later reaches runs started before.
    std::shared_ptr<std::function<void()>> m_whenCancelled = std::make_shared<std::function<void()>>();
    std::vector<std::shared_ptr<Recording>> m_recordings;
    std::size_t m_starts = 0;
};

} // namespace tamblor
