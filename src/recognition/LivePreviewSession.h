#pragma once

#include "platform/SpeechAnalyzer.h"
#include "support/Cancellation.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tamblor {

class Executor;

// One live-analyser run for one recording in one language. Chunks of 16 kHz mono audio arrive
// from the recorder's capture thread; until the analyser is ready they queue in order, then they
// are converted to the analyser's rate and written to it. Texts go to the callback (any thread)
// as (settled, guess). stop() ends the run without waiting; later chunks are dropped. The run
// holds a thread of the executor for the whole recording (give it one that has a thread per job,
// JobThreads); the executor's shutdown stops the session too.
class LivePreviewSession final : public std::enable_shared_from_this<LivePreviewSession> {
public:
    using TextCallback = std::function<void(std::string settled, std::string guess)>;

    static std::shared_ptr<LivePreviewSession>
    create(Executor& executor, SpeechAnalyzer& analyzer, std::string locale, TextCallback onText);
    ~LivePreviewSession();

    void append(std::vector<float> chunk);
    void stop();

private:
    class Converter;
    LivePreviewSession() = default;
    void run(SpeechAnalyzer& analyzer, const std::string& locale, const TextCallback& onText);
    void feed(SpeechAnalyzer::Run& run, std::vector<float> chunk);

    std::mutex m_lock; // guards the fields below
    std::shared_ptr<SpeechAnalyzer::Run> m_run; // the writer end, once the analyser is ready
    std::vector<std::vector<float>> m_pending;
    bool m_stopped = false;
    std::mutex m_feedLock; // the converter never runs on two threads at once
    std::unique_ptr<Converter> m_converter;
    CancellationRegistration m_quitting;
};

} // namespace tamblor
