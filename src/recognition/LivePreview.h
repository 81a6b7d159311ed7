#pragma once

#include "input/AudioRecorder.h"
#include "support/Cancellation.h"
#include "support/JobThreads.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamblor {

class Executor;
class LivePreviewSession;
class Scheduler;
class SpeechAnalyzer;

// Shows the user's words while they speak: feeds the running recording to the system's live
// speech analyser and reports (settled text, current guess) again and again. Display only; the
// transcript comes from TranscriptionService. Where the system has no analyser every operation
// does nothing. Used on the main thread; onText is called there, never after stop() for the
// session that stop() ended. A session's analysis runs on a thread of its own for the whole
// recording, never on the shared worker pool, whose threads the dictation's other steps need;
// the pool's shutdown (quitting) ends it.
class LivePreview final {
public:
    LivePreview(Scheduler& scheduler, Executor& executor, SpeechAnalyzer& analyzer);
    ~LivePreview();
    LivePreview(const LivePreview&) = delete;
    LivePreview& operator=(const LivePreview&) = delete;

    std::function<void(const std::string& settled, const std::string& guess)> onText;

    // Ends any running session and starts one for the locale ("en-US", "en-GB", "de-DE"),
    // with the samples recorded so far as its first chunk.
    void start(const std::string& locale, std::vector<float> samplesSoFar);
    void stop();
    // The chunk handler for the recorder, bound to the session running now; none without one.
    std::optional<AudioRecorder::ChunkHandler> feeder() const;
    // The running session's locale.
    const std::optional<std::string>& locale() const { return m_locale; }

    // Makes sure, in the background, that the speech model of each locale is installed: logs a
    // model that is missing and can't be installed, and nothing for one in place.
    static void prepare(Executor& executor, SpeechAnalyzer& analyzer, std::vector<std::string> locales);
    // The end of the text that fits in `maxCharacters` characters, starting at a word; runs of
    // white space count as one space.
    static std::string tail(std::string_view text, std::size_t maxCharacters);

private:
    Scheduler& m_scheduler;
    SpeechAnalyzer& m_analyzer;
    JobThreads m_runs; // one thread per session
    std::shared_ptr<LivePreviewSession> m_session;
    std::optional<std::string> m_locale;
    std::uint64_t m_sessionNumber = 0; // counts stops: texts of an ended session are dropped
    std::shared_ptr<LivePreview*> m_self; // lets posted texts find out whether we still exist
    CancellationRegistration m_quitting; // the pool's shutdown ends the sessions
};

} // namespace tamblor
