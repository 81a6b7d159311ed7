#pragma once

#include "standins/StandinServer.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace tamblor::test {

// A remote transcription service on 127.0.0.1 that really listens: it speaks the Groq and OpenAI
// protocol ("…/audio/transcriptions", multipart "file") and recognises the WAV it receives with
// Debian's pocketsphinx, restricted to a grammar of the test phrases, so the phrase spoken is the
// phrase it answers. Audio with none of the phrases answers an empty text.
class SpeechRecognizerStandin final {
public:
    explicit SpeechRecognizerStandin(std::vector<std::string> phrases);
    ~SpeechRecognizerStandin();
    SpeechRecognizerStandin(const SpeechRecognizerStandin&) = delete;
    SpeechRecognizerStandin& operator=(const SpeechRecognizerStandin&) = delete;

    // Base addresses for RemoteHosts.
    std::string groqBase() const { return m_server.baseUrl() + "/openai/v1/"; }
    std::string openaiBase() const { return m_server.baseUrl() + "/v1/"; }
    std::vector<StandinRequest> requests() const { return m_server.requests(); }
    std::size_t connectionCount() const { return m_server.connectionCount(); }
    // What it answered, in order.
    std::vector<std::string> answers() const;

    // What pocketsphinx hears in a WAV image (any rate, mono or stereo).
    std::string recognise(const std::string& wav) const;

private:
    StandinReply answer(const StandinRequest& request) const;

    std::filesystem::path m_folder;
    mutable std::mutex m_mutex;
    mutable std::vector<std::string> m_answers;
    StandinServer m_server;
};

} // namespace tamblor::test
