/*
 * Connects the recorder, a speech session on its own thread and the main thread's onText. start()
 * ends the old session and opens a new one whose texts are posted through the scheduler; feeder()
 * hands the recorder a way to push chunks into it. Each posted text carries a session number and a
 * weak pointer, both checked on arrival, so neither stop() nor destruction has to wait for texts
 * already queued. prepare() and tail() are static and touch no session.
 */
#include "recognition/LivePreview.h"

#include "recognition/LivePreviewSession.h"

#include "platform/SpeechAnalyzer.h"
#include "settings/Log.h"
#include "support/Executor.h"
#include "support/Scheduler.h"
#include "support/Text.h"
#include "support/MainThread.h"

namespace tamblor {

LivePreview::LivePreview(Scheduler& scheduler, Executor& executor, SpeechAnalyzer& analyzer)
    : m_scheduler(scheduler)
    , m_analyzer(analyzer)
    , m_runs(&scheduler, "tamblor.live", JobThreads::Children::endedByTheJob)
    , m_self(std::make_shared<LivePreview*>(this))
{
    // Quitting shuts the pool down: the session ends with it, as it would on the pool.
    m_quitting = executor.stopping().onCancel([this] { m_runs.shutdown(); });
}

LivePreview::~LivePreview()
{
    // Unhooked first, so a later shutdown of the pool doesn't call into a destroyed object. The
    // stop() that follows asserts the main thread, so the destructor belongs there too.
    m_quitting.reset();
    stop();
    m_runs.shutdown();
    *m_self = nullptr;
}

void LivePreview::start(const std::string& locale, std::vector<float> samplesSoFar)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    // Runs before the support check, so even an unsupported analyser leaves no old session behind.
    stop();
    if (!m_analyzer.isSupported())
        return;
    m_locale = locale;
    std::weak_ptr<LivePreview*> weak = m_self;
    Scheduler* scheduler = &m_scheduler;
    // Taken after stop() has raised the number: if that made it 4, this session's texts carry 4,
    // and the next stop() makes it 5, which turns them away.
    const std::uint64_t session = m_sessionNumber;
    // A text posted before stop() but handled after it belongs to a recording that has ended: it
    // is dropped, so no word reaches the pill late.
    m_session = LivePreviewSession::create(
        m_runs, m_analyzer, locale, [weak, scheduler, session](std::string settled, std::string guess) {
            scheduler->post([weak, session, settled, guess] {
                const auto self = weak.lock();
                if (self && *self && (*self)->m_sessionNumber == session && (*self)->onText)
                    (*self)->onText(settled, guess);
            });
        });
    // Goes in before the caller can get a feeder for this session, so the earlier samples come
    // ahead of the recorder's next chunks.
    if (!samplesSoFar.empty())
        m_session->append(std::move(samplesSoFar));
}

void LivePreview::stop()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    ++m_sessionNumber;
    if (m_session)
        m_session->stop();
    m_session.reset();
    m_locale.reset();
}

std::optional<AudioRecorder::ChunkHandler> LivePreview::feeder() const
{
    if (!m_session)
        return std::nullopt;
    // The handler shares ownership, so a recorder still holding it after stop() calls a live
    // object, whose append() then drops the chunk.
    std::shared_ptr<LivePreviewSession> session = m_session;
    return AudioRecorder::ChunkHandler(
        [session](std::span<const float> chunk) { session->append(std::vector<float>(chunk.begin(), chunk.end())); });
}

void LivePreview::prepare(Executor& executor, SpeechAnalyzer& analyzer, std::vector<std::string> locales)
{
    if (!analyzer.isSupported())
        return;
    // The analyser is captured by reference and must outlive this job; the locales are moved in.
    executor.execute([&analyzer, locales = std::move(locales), quitting = executor.stopping()] {
        for (const auto& locale : locales) {
            if (quitting.isCancelled())
                return;
            // This system's analyser downloads nothing by itself: a missing model is the user's to
            // download, and the line says where.
            try {
                if (analyzer.isModelInstalled(locale))
                    continue;
                analyzer.installModel(locale);
                Log::info("Live words: speech model for " + locale + " ready");
            } catch (const Error& error) {
                Log::error("Live words: couldn't get the speech model for " + locale + ": " + error.description());
            }
        }
    });
}

std::string LivePreview::tail(std::string_view text, std::size_t maxCharacters)
{
    static const Regex spaces(R"(\s+)");
    std::string folded = spaces.replaceAll(text, " ");
    const auto start = folded.find_first_not_of(" \t");
    if (start == std::string::npos)
        return {};
    folded = folded.substr(start, folded.find_last_not_of(" \t") - start + 1);
    const auto characters = Text::graphemes(folded);
    if (characters.size() <= maxCharacters)
        return folded;
    // With a limit of 8, "one two three" (13 characters) leaves "wo three", and cutting through
    // the first space gives "three". A piece without a space is returned as it is.
    std::string last;
    for (std::size_t i = characters.size() - maxCharacters; i < characters.size(); ++i)
        last += characters[i];
    const auto space = last.find(' ');
    return space == std::string::npos ? last : last.substr(space + 1);
}

} // namespace tamblor
