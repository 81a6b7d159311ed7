/*
 * Runs one live analysis: a job on the executor starts the analyser and loops over its results,
 * while append() brings audio from outside. Chunks wait in m_pending until run() has fed the
 * backlog and published m_run; from then on append() writes to the analyser directly. m_lock
 * guards that hand-over and the stopped flag, and m_feedLock keeps conversion and writing to one
 * chunk at a time. stop() can come at any stage, so both sides check the flag under m_lock.
 */
#include "recognition/LivePreviewSession.h"

#include "recognition/SpeechText.h"
#include "settings/Log.h"
#include "support/Error.h"
#include "support/Executor.h"

#include <samplerate.h>

namespace tamblor {

// Streams 16 kHz audio to another rate, carrying held-back samples from chunk to chunk.
class LivePreviewSession::Converter final {
public:
    // The ratio is output samples per input sample: 3.0 for a 48000 Hz target. If src_new fails,
    // m_state stays null and convert() returns nothing.
    explicit Converter(int targetRate)
        : m_ratio(targetRate / 16000.0)
    {
        int error = 0;
        m_state = src_new(SRC_SINC_FASTEST, 1, &error);
    }
    ~Converter()
    {
        if (m_state)
            src_delete(m_state);
    }
    // A copy would free the same converter state twice.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // The converted samples; empty when the converter failed or holds them back.
    std::vector<float> convert(const std::vector<float>& chunk)
    {
        if (!m_state)
            return {};
        // At a ratio of 3.0, 1600 samples get room for 4832; the extra 32 leave space for samples
        // held back from earlier chunks.
        std::vector<float> out(static_cast<std::size_t>(m_ratio * static_cast<double>(chunk.size())) + 32);
        // Zeroed, so end_of_input stays 0 and the converter treats each chunk as part of a
        // continuing stream.
        SRC_DATA data{};
        data.data_in = chunk.data();
        data.input_frames = static_cast<long>(chunk.size());
        data.data_out = out.data();
        data.output_frames = static_cast<long>(out.size());
        data.src_ratio = m_ratio;
        if (src_process(m_state, &data) != 0)
            return {};
        out.resize(static_cast<std::size_t>(data.output_frames_gen));
        return out;
    }

private:
    double m_ratio;
    SRC_STATE* m_state = nullptr;
};

std::shared_ptr<LivePreviewSession>
LivePreviewSession::create(Executor& executor, SpeechAnalyzer& analyzer, std::string locale, TextCallback onText)
{
    std::shared_ptr<LivePreviewSession> session(new LivePreviewSession());
    // The session stores the registration itself, so its callback holds only a weak pointer and
    // doesn't keep the session alive.
    std::weak_ptr<LivePreviewSession> weak = session;
    // The run holds the executor's thread until the session stops: shutting down stops it.
    session->m_quitting = executor.stopping().onCancel([weak] {
        if (const auto alive = weak.lock())
            alive->stop();
    });
    executor.execute([weak, &analyzer, locale = std::move(locale), onText = std::move(onText)] {
        // A session dropped before its job starts is never run. Once started, the job owns it
        // until run() returns, so letting go of the pointer doesn't end it; stop() is needed.
        if (auto alive = weak.lock())
            alive->run(analyzer, locale, onText);
    });
    return session;
}

// Defined here because destroying the converter needs its full type.
LivePreviewSession::~LivePreviewSession() = default;

void LivePreviewSession::append(std::vector<float> chunk)
{
    std::shared_ptr<SpeechAnalyzer::Run> run;
    {
        std::lock_guard lock(m_lock);
        if (m_stopped)
            return;
        if (!m_run) {
            m_pending.push_back(std::move(chunk));
            return;
        }
        // Copied under the lock and fed outside it, so stop() needn't wait for a conversion or a
        // write.
        run = m_run;
    }
    feed(*run, std::move(chunk));
}

void LivePreviewSession::feed(SpeechAnalyzer::Run& run, std::vector<float> chunk)
{
    std::lock_guard feeding(m_feedLock);
    if (!m_converter) {
        run.write(std::move(chunk));
        return;
    }
    std::vector<float> converted = m_converter->convert(chunk);
    if (!converted.empty())
        run.write(std::move(converted));
}

void LivePreviewSession::stop()
{
    std::shared_ptr<SpeechAnalyzer::Run> run;
    {
        std::lock_guard lock(m_lock);
        m_stopped = true;
        m_pending.clear();
        // Moving it out makes a second stop() find nothing to cancel, and cancel() runs without
        // the lock held.
        run = std::move(m_run);
    }
    if (run)
        run->cancel();
}

void LivePreviewSession::run(SpeechAnalyzer& analyzer, const std::string& locale, const TextCallback& onText)
{
    try {
        if (!analyzer.isModelInstalled(locale)) {
            Log::info("Live words: the speech model for " + locale + " isn't on this computer yet");
            return;
        }
        std::shared_ptr<SpeechAnalyzer::Run> run = analyzer.start(locale);
        if (!run)
            return;
        // Set before m_run is published under m_lock, so an append() that sees the run also sees
        // its converter.
        if (run->sampleRate() != 16000)
            m_converter = std::make_unique<Converter>(run->sampleRate());
        // Queued chunks are fed before the writer end becomes visible to append(), so every
        // chunk reaches the analyser in arrival order.
        while (true) {
            std::vector<std::vector<float>> chunks;
            {
                std::lock_guard lock(m_lock);
                if (m_stopped)
                    break;
                chunks.swap(m_pending);
                // The empty check and the publishing share one hold of the lock; otherwise a chunk
                // could be queued in between and never fed. Chunks arriving during a feed are
                // picked up on the next turn.
                if (chunks.empty()) {
                    m_run = run;
                    break;
                }
            }
            for (auto& chunk : chunks)
                feed(*run, std::move(chunk));
        }
        // A stop() that came before m_run was published had no run to cancel, so it is cancelled
        // here.
        bool stopped = false;
        {
            std::lock_guard lock(m_lock);
            stopped = m_stopped;
        }
        if (stopped) {
            run->cancel();
            return;
        }
        std::string settled;
        while (const auto result = run->nextResult()) {
            // Final pieces add to the settled text, while a guess only replaces the one before:
            // after a final "hello", the guess "wor" is reported as ("hello", "wor").
            if (result->isFinal) {
                settled = SpeechText::joined(settled, result->text);
                onText(settled, {});
            } else {
                onText(settled, result->text);
            }
        }
    } catch (const std::exception& error) {
        std::lock_guard lock(m_lock);
        // An error after stop() is just the session ending and isn't logged.
        if (!m_stopped) {
            const auto* described = dynamic_cast<const Error*>(&error);
            Log::error(std::string("Live words stopped: ") + (described ? described->description() : error.what()));
        }
    }
}

} // namespace tamblor
