#pragma once

#include "support/Cancellation.h"
#include "support/WatchedChild.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamblor {

// The whisper-server of one live-words recording: started when the recording's live words start,
// so the model loads while the first audio arrives, and killed when they end. Passes are requests
// to it with an audio context sized to their audio, so no pass pays for loading the model.
//
// It holds a second copy of a model that a kept-loaded server may hold too, on purpose: that
// server answers one request at a time and a request it has begun runs to its end even when the
// caller hangs up, so the final transcription at key-up would queue behind a live pass. This one
// is killed (SIGKILL to its group) the moment a pass is cancelled or the recording stops, which
// gives the cores back to the final transcription at once.
//
// Used from one thread at a time (the thread that runs the passes), except that cancelling the
// passes kills the server on the cancelling thread itself: at key-up the final transcription starts at
// once, and it must not share the cores with a pass that goes on until the passes' thread wakes.
class LiveWhisperServer final {
public:
    // Starts whisper-server on a free port of 127.0.0.1. Throws ProcessLaunchError or Error.
    LiveWhisperServer(const std::string& server, const std::string& model, int threads);
    ~LiveWhisperServer();
    LiveWhisperServer(const LiveWhisperServer&) = delete;
    LiveWhisperServer& operator=(const LiveWhisperServer&) = delete;

    // One pass over 16 kHz mono samples; waits for the model to load first. The server's answer,
    // verbose_json with the time of every word (WhisperLiveAnalyzer::wordsOfServerAnswer), or
    // none when the server failed or `cancel` fired; either way the server is then ended, and
    // later passes answer none.
    std::optional<std::string> pass(const std::vector<float>& samples,
        const std::string& language,
        int audioContext,
        const CancellationToken& cancel);

    // Kills the server now. Idempotent.
    void end();

private:
    bool waitUntilReady(const CancellationToken& cancel);

    std::shared_ptr<WatchedChild> m_child;
    CancellationRegistration m_killing; // kills the server when the passes' token fires
    int m_port = 0;
    bool m_ready = false;
};

} // namespace tamblor
