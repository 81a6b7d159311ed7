#include "recognition/LiveWhisperServer.h"

#include "recognition/WhisperServer.h"

#include "input/AudioRecorder.h"
#include "settings/Log.h"
#include "support/Error.h"
#include "support/HttpClient.h"
#include "support/MultipartBody.h"

#include <fmt/format.h>

#include <chrono>

namespace tamblor {
namespace {

// Loading a model of real size takes up to a few seconds on a busy machine.
constexpr std::chrono::seconds startLimit{30};
// A pass covers at most the 30 s whisper hears.
constexpr std::chrono::seconds passLimit{30};
// A killed server ends at once; the wait for it is bounded all the same.
constexpr std::chrono::seconds endLimit{10};

} // namespace

LiveWhisperServer::LiveWhisperServer(const std::string& server, const std::string& model, int threads)
{
    const auto port = WhisperServer::freePort();
    if (!port)
        throw Error("no free local port for the live-words server");
    m_port = *port;
    // Greedy, no temperature fallback: a pass must be quick, not perfect.
    m_child = WatchedChild::start(server,
        {"-m", model, "-t", std::to_string(threads), "--host", "127.0.0.1", "--port", std::to_string(m_port), "-nf",
            "-bo", "1"});
}

LiveWhisperServer::~LiveWhisperServer()
{
    end();
}

void LiveWhisperServer::end()
{
    if (!m_child)
        return;
    m_killing.reset();
    m_child->stop(std::chrono::seconds(0));
    m_child->waitFor(endLimit);
    m_child.reset();
    m_ready = false;
}

bool LiveWhisperServer::waitUntilReady(const CancellationToken& cancel)
{
    if (m_ready)
        return true;
    const auto deadline = std::chrono::steady_clock::now() + startLimit;
    HttpRequest health;
    health.url = fmt::format("http://127.0.0.1:{}/health", m_port);
    health.timeout = std::chrono::milliseconds(2000);
    health.connectTimeout = std::chrono::milliseconds(500);
    while (m_child && std::chrono::steady_clock::now() < deadline) {
        if (cancel.isCancelled())
            return false;
        try {
            if (HttpClient::perform(health, cancel).status == 200) {
                // Another program on the same port would get half of the requests.
                m_ready = WhisperServer::ownsListener(m_child->pid(), m_port);
                return m_ready;
            }
        } catch (const HttpError&) {
            // Not listening yet: the model is still loading.
        }
        // Wakes early when the child dies.
        if (m_child->waitFor(std::chrono::milliseconds(20)))
            return false;
    }
    return false;
}

std::optional<std::string> LiveWhisperServer::pass(const std::vector<float>& samples,
    const std::string& language,
    int audioContext,
    const CancellationToken& cancel)
{
    // Every pass of a recording has the same token: once registered, a cancel kills the server
    // whether a pass is under way or not. Registered before the request's own wake-up, so the
    // server is killed first of all.
    if (m_child)
        m_killing = m_child->stopWhen(cancel, std::chrono::seconds(0));
    try {
        if (!waitUntilReady(cancel)) {
            if (!cancel.isCancelled())
                Log::error("Live words: the live-words whisper-server didn't start");
            end();
            return std::nullopt;
        }
        MultipartBody body;
        // Every word with its time. Without no_language_probabilities the server would detect
        // the language of the audio once more, which costs another pass of the encoder.
        body.addText("response_format", "verbose_json");
        body.addText("token_timestamps", "true");
        body.addText("split_on_word", "true");
        body.addText("no_language_probabilities", "true");
        body.addText("temperature", "0");
        body.addText("language", language);
        body.addText("audio_ctx", std::to_string(audioContext));
        body.addFile("file", "audio.wav", "audio/wav", AudioRecorder::wavData(samples));
        HttpRequest request;
        request.method = "POST";
        request.url = fmt::format("http://127.0.0.1:{}/inference", m_port);
        request.headers = {{"Content-Type", body.contentType()}};
        request.body = body.finish();
        request.timeout = passLimit;
        const HttpResponse answer = HttpClient::perform(request, cancel);
        if (answer.status != 200) {
            Log::error(fmt::format("Live words: the live-words whisper-server answered HTTP {}", answer.status));
            end();
            return std::nullopt;
        }
        return answer.body;
    } catch (const Cancelled&) {
    } catch (const HttpError& error) {
        if (!cancel.isCancelled())
            Log::error("Live words: the live-words whisper-server failed: " + error.description());
    }
    // The server goes on computing a request whose caller left: only ending it frees the cores.
    end();
    return std::nullopt;
}

} // namespace tamblor
