/*
 * Starts a detached warm-up of the local engine and, after a settings change, decides for each of
 * the two servers whether it may keep running.
 */
#include "app/LocalSpeechServers.h"

#include "recognition/LanguageMode.h"
#include "recognition/LocalWhisper.h"
#include "recognition/WhisperServer.h"
#include "support/Task.h"
#include "support/Text.h"

#include <memory>

namespace tamblor {

LocalSpeechServers::LocalSpeechServers(Services services)
    : m_services(std::move(services))
{
}

void LocalSpeechServers::warmUp(const Config::Transcription& transcription)
{
    // The task owns its engine: nothing waits for it and nothing else holds it. Quitting
    // cancels it like any dictation.
    auto engine = std::make_unique<LocalWhisper>(transcription, m_services.speech);
    // The engine is a parameter, not a capture, so the coroutine's frame owns it until warmUp()
    // ends.
    auto warm = [](std::unique_ptr<LocalWhisper> whisper, CancellationToken token) -> Task<void> {
        co_await whisper->warmUp(std::move(token));
    };
    warm(std::move(engine), m_services.token).detach();
}

void LocalSpeechServers::warmUpIfChosen(const Config::Transcription& transcription)
{
    if (Text::lowercased(transcription.engine) == "local")
        warmUp(transcription);
}

void LocalSpeechServers::stopThoseNoLongerNeeded(const Config::Transcription& before, const Config::Transcription& now)
{
    const bool keptLoaded = now.keepLoadedMinutes > 0 && Text::lowercased(now.engine) == "local";
    if (!(keptLoaded && now.localModel == before.localModel))
        m_services.englishServer.stop();
    // With the local engine, 10 minutes and only localModel changed, the English server stops and
    // this one stays, unless the language mode is English, which keeps no multilingual server.
    if (!(languageModeFrom(now.languageMode) != LanguageMode::english && keptLoaded
            && now.multilingualModel == before.multilingualModel))
        m_services.multilingualServer.stop();
}

} // namespace tamblor
