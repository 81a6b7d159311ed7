/*
 * Simulates live speech analysis from a prepared list of results. start() hands each run its own
 * copy of the script and a recording shared with the analyser; write() then moves one result from
 * the script to the ready queue, where nextResult() picks it up. Runs borrow the analyser's mutex
 * and condition variable by reference, so the analyser must outlive them.
 */
#include "platform/sim/ScriptedSpeechAnalyzer.h"

#include "support/Error.h"

namespace tamblor {

class ScriptedSpeechAnalyzer::ScriptedRun final : public SpeechAnalyzer::Run {
public:
    ScriptedRun(std::mutex& mutex,
        std::condition_variable& changed,
        std::shared_ptr<Recording> recording,
        std::vector<Result> script,
        int rate,
        std::shared_ptr<std::function<void()>> whenCancelled)
        : m_mutex(mutex)
        , m_changed(changed)
        , m_recording(std::move(recording))
        , m_script(script.begin(), script.end())
        , m_rate(rate)
        , m_whenCancelled(std::move(whenCancelled))
    {
    }

    int sampleRate() const override { return m_rate; }

    void write(std::vector<float> samples) override
    {
        std::lock_guard lock(m_mutex);
        // Chunks written after the end are neither recorded nor answered.
        if (m_recording->finished)
            return;
        m_recording->chunks.push_back(std::move(samples));
        // Once the script runs out, chunks are still recorded but release nothing.
        if (!m_script.empty()) {
            m_ready.push_back(m_script.front());
            m_script.pop_front();
        }
        m_changed.notify_all();
    }

    void finish() override
    {
        std::lock_guard lock(m_mutex);
        m_recording->finished = true;
        m_changed.notify_all();
    }

    // The hook is copied under the lock and run without it, because the mutex isn't recursive and
    // the hook may call analyser methods that lock. finish() takes the lock itself, so it too is
    // called outside it.
    void cancel() override
    {
        std::function<void()> action;
        {
            std::lock_guard lock(m_mutex);
            action = *m_whenCancelled;
        }
        if (action)
            action();
        finish();
    }

    std::optional<Result> nextResult() override
    {
        std::unique_lock lock(m_mutex);
        // Ready results are still delivered after the end; nullopt comes only when the queue is
        // drained. With three scripted results, two chunks and then finish(), a reader gets two
        // results and then nullopt.
        m_changed.wait(lock, [this] { return !m_ready.empty() || m_recording->finished; });
        if (m_ready.empty())
            return std::nullopt;
        Result result = m_ready.front();
        m_ready.pop_front();
        return result;
    }

private:
    // The analyser's lock: recordings() reads what the runs write.
    std::mutex& m_mutex;
    std::condition_variable& m_changed;
    std::shared_ptr<Recording> m_recording;
    std::deque<Result> m_script;
    std::deque<Result> m_ready;
    int m_rate;
    std::shared_ptr<std::function<void()>> m_whenCancelled;
};

bool ScriptedSpeechAnalyzer::isModelInstalled(const std::string& locale)
{
    std::lock_guard lock(m_mutex);
    return m_installed.contains(locale);
}

void ScriptedSpeechAnalyzer::installModel(const std::string& locale)
{
    std::lock_guard lock(m_mutex);
    // Noted before the failure check, so failed attempts appear in installs() as well.
    m_installs.push_back(locale);
    if (m_installFailure)
        throw Error(*m_installFailure);
    m_installed.insert(locale);
}

std::unique_ptr<SpeechAnalyzer::Run> ScriptedSpeechAnalyzer::start(const std::string& locale)
{
    std::unique_lock lock(m_mutex);
    // Counted before the wait, so a test can see that a held start() has been entered.
    ++m_starts;
    m_changed.notify_all();
    // The wait lets go of the mutex, so the analyser can still be set up meanwhile; the script and
    // sample rate are read afterwards, and changes made during the hold reach this run.
    m_changed.wait(lock, [this] { return !m_holding; });
    auto recording = std::make_shared<Recording>();
    recording->locale = locale;
    m_recordings.push_back(recording);
    return std::make_unique<ScriptedRun>(m_mutex, m_changed, recording, m_script, m_sampleRate, m_whenCancelled);
}

void ScriptedSpeechAnalyzer::setInstalled(const std::string& locale)
{
    std::lock_guard lock(m_mutex);
    m_installed.insert(locale);
}

void ScriptedSpeechAnalyzer::setInstallFailure(const std::string& message)
{
    std::lock_guard lock(m_mutex);
    m_installFailure = message;
}

void ScriptedSpeechAnalyzer::script(std::vector<Result> results)
{
    std::lock_guard lock(m_mutex);
    // Affects later starts only, since runs already started hold their own copy.
    m_script = std::move(results);
}

void ScriptedSpeechAnalyzer::holdStart()
{
    std::lock_guard lock(m_mutex);
    m_holding = true;
}

void ScriptedSpeechAnalyzer::whenCancelled(std::function<void()> action)
{
    std::lock_guard lock(m_mutex);
    *m_whenCancelled = std::move(action);
}

void ScriptedSpeechAnalyzer::releaseStart()
{
    {
        std::lock_guard lock(m_mutex);
        m_holding = false;
    }
    m_changed.notify_all();
}

std::vector<ScriptedSpeechAnalyzer::Recording> ScriptedSpeechAnalyzer::recordings() const
{
    std::lock_guard lock(m_mutex);
    // Copies the recordings themselves rather than the pointers, so the caller's snapshot doesn't
    // change while runs go on writing.
    std::vector<Recording> result;
    for (const auto& recording : m_recordings)
        result.push_back(*recording);
    return result;
}

std::vector<std::string> ScriptedSpeechAnalyzer::installs() const
{
    std::lock_guard lock(m_mutex);
    return m_installs;
}

std::size_t ScriptedSpeechAnalyzer::startCount() const
{
    std::lock_guard lock(m_mutex);
    return m_starts;
}

} // namespace tamblor
