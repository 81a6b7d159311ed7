#pragma once

#include "settings/Config.h"
#include "support/Cancellation.h"

namespace tamblor {

struct SpeechRuntime;
class WhisperServer;

// Keeps the local engine's speech servers as the settings want them: warms the engine up ahead of
// a dictation, and stops a server whose model the settings no longer keep loaded. Main thread
// only; a warm-up is a job of its own that ends when the program quits.
class LocalSpeechServers final {
public:
    struct Services {
        SpeechRuntime& speech;
        WhisperServer& englishServer;
        WhisperServer& multilingualServer;
        // Fires when the program quits.
        CancellationToken token;
    };

    explicit LocalSpeechServers(Services services);

    // Loads the transcription's speech model now, so that the first dictation needn't wait.
    void warmUp(const Config::Transcription& transcription);
    // The same, when the local engine is the one chosen.
    void warmUpIfChosen(const Config::Transcription& transcription);
    // After a settings reload: stops each server whose model is no longer kept loaded or changed.
    void stopThoseNoLongerNeeded(const Config::Transcription& before, const Config::Transcription& now);

private:
    Services m_services;
};

} // namespace tamblor
