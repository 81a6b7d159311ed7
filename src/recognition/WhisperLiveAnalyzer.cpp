/*
 * Finds words while a recording is still going on, by running Whisper again and again over a
 * growing window of its audio. start picks binary, model and threads and builds a LiveRun; write
 * appends samples while nextResult, on the reading thread, waits until enough are new, runs a pass
 * and queues what LiveTextTracker settles or guesses. When the window grows too long or too slow,
 * its words settle and a new one begins at a quiet spot. Passes go to a whisper-server kept for
 * the recording or to a whisper-cli process, and both answers are parsed into the same word list.
 */
#include "recognition/WhisperLiveAnalyzer.h"

#include "recognition/CoreLoad.h"
#include "recognition/LiveWhisperServer.h"
#include "recognition/LiveTextTracker.h"
#include "recognition/LocalWhisper.h"
#include "recognition/SpeechModel.h"
#include "recognition/SpeechText.h"
#include "recognition/TempAudioFile.h"
#include "recognition/WhisperServer.h"

#include "input/AudioRecorder.h"
#include "settings/Log.h"
#include "support/Error.h"
#include "support/WatchedChild.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>

namespace tamblor {
namespace {

constexpr double sampleRate = 16000.0;

bool exists(const std::string& path)
{
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

double seconds(std::size_t samples)
{
    return static_cast<double>(samples) / sampleRate;
}

// Words without noise notes and bracketed spans: "[BLANK_AUDIO]", "(music playing)" or a
// "(laughs)" within a word.
WhisperLiveAnalyzer::Words withoutNoise(const WhisperLiveAnalyzer::Words& words)
{
    // An opening bracket is followed to the word that closes it, and the words between are judged
    // as one text, so "(music" and "playing)" are dropped together. A bracket that never closes,
    // or a span of which stripNoise leaves something, falls through to the word-by-word cleaning
    // below.
    WhisperLiveAnalyzer::Words kept;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& text = words[i].text;
        if (text.starts_with('[') || text.starts_with('(')) {
            const char closer = text.front() == '[' ? ']' : ')';
            std::size_t last = i;
            while (last < words.size() && words[last].text.find(closer) == std::string::npos)
                ++last;
            std::string span;
            for (std::size_t k = i; k <= last && k < words.size(); ++k)
                span += (k > i ? " " : "") + words[k].text;
            if (last < words.size() && SpeechText::stripNoise(span).empty()) {
                i = last;
                continue;
            }
        }
        std::string clean = SpeechText::stripNoise(text);
        if (!clean.empty())
            kept.push_back({std::move(clean), words[i].start, words[i].end, words[i].timed});
    }
    return kept;
}

// "00:01:02.345" in seconds.
std::optional<double> clockSeconds(std::string_view text)
{
    int parts[4] = {0, 0, 0, 0};
    const char* at = text.data();
    const char* end = text.data() + text.size();
    // Reads four whole numbers, the first two followed by a colon, the third by a point and the
    // last by the end of the text: "00:01:02.345" gives 60 + 2 + 0.345 = 62.345. The last counts
    // thousandths, so it needs its three digits.
    for (int i = 0; i < 4; ++i) {
        const auto [next, error] = std::from_chars(at, end, parts[i]);
        if (error != std::errc() || (i < 3 && (next == end || *next != (i < 2 ? ':' : '.'))) || (i == 3 && next != end))
            return std::nullopt;
        at = next + 1;
    }
    return parts[0] * 3600.0 + parts[1] * 60.0 + parts[2] + parts[3] / 1000.0;
}

} // namespace

// One recording's passes. write/finish/cancel come from any thread; the passes run on the thread
// that reads the results.
class WhisperLiveAnalyzer::LiveRun final : public SpeechAnalyzer::Run {
public:
    LiveRun(Engine engine, std::string locale, PassRunner runner, Clock clock, Pace pace)
        : m_engine(std::move(engine))
        , m_locale(std::move(locale))
        , m_runner(std::move(runner))
        , m_clock(std::move(clock))
        , m_pace(pace)
    {
    }

    int sampleRate() const override { return 16000; }

    void write(std::vector<float> samples) override
    {
        {
            std::lock_guard lock(m_mutex);
            // Audio that arrives after finish or cancel is dropped, so the last pass sees a length
            // that no longer changes.
            if (m_finished)
                return;
            m_samples.insert(m_samples.end(), samples.begin(), samples.end());
        }
        m_changed.notify_all();
    }

    void finish() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_changed.notify_all();
    }

    void cancel() override
    {
        {
            std::lock_guard lock(m_mutex);
            // runNextPass waits on m_finished, not on m_cancelled, so both are set, or a run short
            // of audio would sleep on. They are set before the token fires: a pass that then comes
            // back without a reading meets a run that knows it was cancelled, and no failure is
            // logged.
            m_finished = true;
            m_cancelled = true;
        }
        m_cancel.cancel(); // kills a pass under way
        m_changed.notify_all();
    }

    std::optional<Result> nextResult() override
    {
        // Queued results go out first, so those of the final pass are still delivered after m_done
        // is set. One call may take several passes, since a pass can bring nothing new.
        while (m_results.empty()) {
            if (m_done) {
                // Whatever the passes hold (the live-words server) goes now, not when the
                // recording ends.
                m_runner = nullptr;
                return std::nullopt;
            }
            runNextPass();
        }
        Result result = std::move(m_results.front());
        m_results.pop_front();
        return result;
    }

private:
    // Whether enough new audio arrived for the next pass. Under the lock.
    bool passDue() const
    {
        // Later passes wait for at least as much new audio as the last one took to run: with a
        // step of 1 s and a pass of 1.4 s, the next starts once 1.4 s are new. Slow passes so come
        // less often.
        const double wanted = m_passes == 0 ? m_pace.firstSeconds : std::max(m_pace.stepSeconds, m_lastPassSeconds);
        return seconds(m_samples.size() - m_passedTo) >= wanted;
    }

    bool isCancelled()
    {
        std::lock_guard lock(m_mutex);
        return m_cancelled;
    }

    // Waits for the next pass and runs it, queueing what it brings; sets m_done at the end.
    void runNextPass()
    {
        std::vector<float> audio;
        bool last = false;
        bool closing = false;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_finished || passDue(); });
            if (m_cancelled) {
                m_done = true;
                return;
            }
            last = m_finished;
            // Nothing was added since the latest pass, so another would hear no new audio; what
            // the tracker still holds is settled as it stands. A recording without a sample ends
            // here too, with no pass run.
            if (last && m_samples.size() == m_passedTo) {
                settle(m_tracker.settleAll());
                m_done = true;
                return;
            }
            const double window = seconds(m_samples.size() - m_windowStart);
            // The window closes when it is full, or earlier when the last pass took more than its
            // share of the update time, as a shorter window gives a pass less to hear;
            // shortestWindowSeconds keeps it from closing too soon.
            closing = window >= m_pace.windowSeconds
                || (m_lastPassSeconds > m_pace.updateSeconds * m_pace.closingShare
                    && window >= m_pace.shortestWindowSeconds);
            // A window closed in mid-recording ends at the quietest spot near its end, to avoid
            // cutting through a word, and the samples after the cut count as new. The last pass
            // takes everything.
            const std::size_t end
                = closing && !last ? quietCut(m_samples, m_windowStart, m_samples.size()) : m_samples.size();
            audio.assign(m_samples.begin() + static_cast<std::ptrdiff_t>(m_windowStart),
                m_samples.begin() + static_cast<std::ptrdiff_t>(end));
            m_passedTo = end;
        }
        const double started = m_clock();
        const std::optional<Words> reading = m_runner(m_engine, audio, m_cancel.token());
        const double took = m_clock() - started;
        // Asked before the reading, because a cancelled pass may have none either and is no
        // failure.
        if (isCancelled()) {
            m_done = true;
            return;
        }
        if (!reading) {
            Log::error("Live words stopped for this recording: a pass of "
                + std::string(m_engine.server.empty() ? "whisper-cli" : "whisper-server") + " failed");
            m_done = true;
            return;
        }
        const double covers = seconds(audio.size());
        ++m_passes;
        m_lastPassSeconds = took;
        // The pass heard the window: its words go on the recording's clock.
        const double offset = seconds(m_windowStart);
        // A window that starts at sample 320000 begins at 20 s, so a word heard at 1.5 s in it is
        // placed at 21.5 s.
        Words placed = *reading;
        for (LiveTextTracker::Word& word : placed) {
            word.start += offset;
            word.end += offset;
        }
        const LiveTextTracker::Update update = m_tracker.next(placed, offset + covers);
        if (last || closing) {
            // Everything heard so far settles; the next passes hear only what comes after it.
            settle(SpeechText::joined(update.settled, m_tracker.settleAll()));
            // m_samples is never shortened, so this stays an index into the whole recording. Only
            // this thread writes m_passedTo, which is why it is read here without the lock.
            m_windowStart = m_passedTo;
            m_done = last;
            return;
        }
        settle(update.settled);
        // A guess is reported only when it changed, and that includes one that became empty, so
        // that old words don't linger.
        if (update.guess != m_guess) {
            m_results.push_back(Result{update.guess, false});
            m_guess = update.guess;
        }
        // Judged only once enough audio is covered: from then on, 7 s for 6 s of speech ends the
        // run, after what is already queued has been handed out.
        if (covers >= m_pace.judgedFromSeconds && took > covers) {
            Log::info(fmt::format("Live words stop for this recording ({}): a pass took {:.2f} s for {:.2f} s of "
                                  "speech; this computer can't keep up",
                m_locale, took, covers));
            m_done = true;
        }
    }

    void settle(const std::string& words)
    {
        const std::string trimmed = SpeechText::trimmed(words);
        if (trimmed.empty())
            return;
        m_results.push_back(Result{trimmed, true}); // shown with no guess after it
        // The settled words are shown with no guess, so the same guess must count as new when a
        // pass brings it again.
        m_guess.clear();
    }

    const Engine m_engine;
    const std::string m_locale;
    PassRunner m_runner; // the results thread's own
    const Clock m_clock;
    const Pace m_pace;
    CancellationSource m_cancel;

    std::mutex m_mutex; // guards the four fields below
    std::condition_variable m_changed;
    std::vector<float> m_samples;
    std::size_t m_passedTo = 0; // samples up to the end of the latest pass's audio
    bool m_finished = false;
    bool m_cancelled = false;

    // The results thread's own.
    std::deque<Result> m_results;
    LiveTextTracker m_tracker;
    std::string m_guess; // the guess last reported
    std::size_t m_windowStart = 0; // first sample the passes hear
    int m_passes = 0;
    double m_lastPassSeconds = 0;
    bool m_done = false;
};

WhisperLiveAnalyzer::WhisperLiveAnalyzer(SpeechPlaces places, PassRunner runner, Clock clock)
    : WhisperLiveAnalyzer(std::move(places), PassRunnerFactory{}, std::move(clock))
{
    // A fixed runner is wrapped in a factory that gives it to each recording. An empty one leaves
    // the default that the other constructor has set.
    if (runner)
        m_passes = [runner = std::move(runner)](Engine&) { return runner; };
}

WhisperLiveAnalyzer::WhisperLiveAnalyzer(SpeechPlaces places, PassRunnerFactory passes, Clock clock)
    : m_places(std::move(places))
    , m_passes(std::move(passes))
    , m_clock(std::move(clock))
{
    if (!m_passes)
        m_passes = [tempDir = m_places.tempDir](Engine& engine) { return passesFor(engine, tempDir); };
    if (!m_clock) {
        m_clock
            = [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); };
    }
}

void WhisperLiveAnalyzer::setSettings(Config::Transcription settings)
{
    std::lock_guard lock(m_mutex);
    m_settings = std::move(settings);
}

void WhisperLiveAnalyzer::setPace(Pace pace)
{
    std::lock_guard lock(m_mutex);
    m_pace = pace;
}

std::optional<WhisperLiveAnalyzer::Engine> WhisperLiveAnalyzer::engineFor(const std::string& locale) const
{
    Config::Transcription settings;
    {
        std::lock_guard lock(m_mutex);
        settings = m_settings;
    }
    const auto cli = LocalWhisper::findBinary(m_places, settings.whisperBinary);
    if (!cli)
        return std::nullopt;
    // "de-DE" gives "de"; a locale without a hyphen is taken whole, as find then returns npos.
    const std::string language = locale.substr(0, locale.find('-'));
    std::string model;
    if (language == "en")
        model = LocalWhisper::resolve(m_places, settings.localModel, SpeechModel::english());
    // For languages other than English the model is still empty, which exists refuses, so this
    // line serves them as well as an English model that isn't there.
    if (!exists(model))
        model = LocalWhisper::resolve(m_places, settings.multilingualModel, SpeechModel::german());
    if (!exists(model))
        return std::nullopt;
    const CoreLoad cores = CoreLoad::now();
    return Engine{*cli, model, language,
        passThreads(LocalWhisper::mostThreads(settings.threads, cores.cores), cores.busy(), cores.cores),
        WhisperServer::binary(*cli).value_or("")};
}

bool WhisperLiveAnalyzer::isSupported() const
{
    std::string binary;
    {
        std::lock_guard lock(m_mutex);
        binary = m_settings.whisperBinary;
    }
    return LocalWhisper::findBinary(m_places, binary).has_value();
}

std::string WhisperLiveAnalyzer::unsupportedReason() const
{
    Config::Transcription settings;
    {
        std::lock_guard lock(m_mutex);
        settings = m_settings;
    }
    if (!LocalWhisper::findBinary(m_places, settings.whisperBinary))
        return "Live words need the local Whisper engine (whisper-cli), and it isn't installed";
    return "Live words need a local speech model: download one with tamblor --download-models";
}

bool WhisperLiveAnalyzer::isModelInstalled(const std::string& locale)
{
    return engineFor(locale).has_value();
}

void WhisperLiveAnalyzer::installModel(const std::string& locale)
{
    // Downloads nothing: a model that is there is enough, and otherwise the error tells the user
    // where to get it.
    if (isModelInstalled(locale))
        return;
    if (!isSupported())
        throw Error(unsupportedReason());
    const SpeechModel model = locale.starts_with("en") ? SpeechModel::english() : SpeechModel::german();
    throw Error("the " + model.title
        + " speech model isn't on this computer (download it in the panel's Settings, under Speech, or with "
          "tamblor --download-models)");
}

std::unique_ptr<SpeechAnalyzer::Run> WhisperLiveAnalyzer::start(const std::string& locale)
{
    auto engine = engineFor(locale);
    if (!engine)
        return nullptr;
    Pace pace;
    {
        std::lock_guard lock(m_mutex);
        pace = m_pace;
    }
    // Must come before the engine is moved into the run, since it may clear engine.server, and the
    // run names the program in its log by that field.
    PassRunner runner = m_passes(*engine);
    return std::make_unique<LiveRun>(std::move(*engine), locale, std::move(runner), m_clock, pace);
}

WhisperLiveAnalyzer::PassRunner WhisperLiveAnalyzer::enginePasses(const Engine& engine,
    const std::filesystem::path& tempDir)
{
    Engine chosen = engine;
    return passesFor(chosen, tempDir);
}

WhisperLiveAnalyzer::PassRunner WhisperLiveAnalyzer::passesFor(Engine& engine, const std::filesystem::path& tempDir)
{
    if (!engine.server.empty()) {
        try {
            // The returned runner holds the server, so the server goes when the last copy of the
            // runner does; LiveRun drops its own once it is done. Both objects are shared because
            // copies of the runner must use the same ones.
            auto server = std::make_shared<LiveWhisperServer>(engine.server, engine.model, engine.threads);
            // Said once a recording: why its words are placed by their text alone.
            auto toldUntimed = std::make_shared<bool>(false);
            return [server, toldUntimed](const Engine& engine, const std::vector<float>& samples,
                       const CancellationToken& cancel) -> std::optional<Words> {
                const auto answer
                    = server->pass(samples, engine.language, audioContext(seconds(samples.size())), cancel);
                // No value here makes the run stop, so a failed request ends live words for the
                // recording, not just for this pass.
                if (!answer)
                    return std::nullopt;
                auto read = wordsOfServerAnswer(*answer);
                if (!read) {
                    Log::error("Live words: the live-words whisper-server's answer held no transcript");
                    return std::nullopt;
                }
                if (!read->untimed.empty() && !*toldUntimed) {
                    *toldUntimed = true;
                    Log::info("Live words: the live-words whisper-server answered with " + read->untimed
                        + "; this recording's words are matched by their text alone");
                }
                return std::move(read->words);
            };
        } catch (const Error& error) {
            Log::error("Live words: whisper-server couldn't start, passes run whisper-cli: " + error.description());
            engine.server.clear();
        }
    }
    return [tempDir](const Engine& engine, const std::vector<float>& samples, const CancellationToken& cancel) {
        return runWhisperCli(engine, samples, tempDir, cancel);
    };
}

std::size_t WhisperLiveAnalyzer::quietCut(const std::vector<float>& samples, std::size_t from, std::size_t to)
{
    constexpr std::size_t frame = 320; // 20 ms
    // Only the last second, or the later half of a window shorter than 2 s, is searched, so at
    // least half the window is kept. In 20 s that is 16000 samples, or 50 frames.
    const std::size_t searched = std::min<std::size_t>(16000, (to - from) / 2);
    std::size_t best = to;
    double quietest = std::numeric_limits<double>::max();
    // Steps back in frames that lie whole within the searched part; the first test keeps end -
    // frame from wrapping. When no frame fits, the cut stays at the end of the window.
    for (std::size_t end = to; end >= frame && end - frame >= to - searched; end -= frame) {
        double energy = 0;
        for (std::size_t i = end - frame; i < end; ++i)
            energy += static_cast<double>(samples[i]) * samples[i];
        // Strictly less, so of equally quiet frames the latest wins and digital silence cuts
        // nothing off.
        if (energy < quietest) {
            quietest = energy;
            best = end;
        }
    }
    return best;
}

int WhisperLiveAnalyzer::passThreads(int finalThreads, double busy, int cores)
{
    // With 8 cores, 2.3 of them busy and 8 final threads, 5 are idle and the half is 4, so a pass
    // gets 4. On a fully busy computer idle is 0 or less, and the clamp still gives 1.
    const int idle = static_cast<int>(std::floor(static_cast<double>(cores) - busy));
    return std::clamp(std::min(finalThreads / 2, idle), 1, 4);
}

// Fifty units a second: 10 s ask for 500 + 100 = 600, and from 28 s on the cap of 1500 holds.
int WhisperLiveAnalyzer::audioContext(double seconds)
{
    // Two seconds of margin over the audio.
    return std::min(1500, static_cast<int>(std::ceil(seconds * 50.0)) + 100);
}

std::optional<WhisperLiveAnalyzer::Words> WhisperLiveAnalyzer::runWhisperCli(const Engine& engine,
    const std::vector<float>& samples,
    const std::filesystem::path& tempDir,
    const CancellationToken& cancel)
{
    // A pass covers at most the 30 s whisper hears; a killed child ends at once, and the wait for
    // it is bounded all the same.
    constexpr auto passLimit = std::chrono::seconds(30);
    constexpr auto endLimit = std::chrono::seconds(10);
    try {
        // The name begins with "corvela-", so removeLeftovers finds these files too. Declared
        // before the child, so it is removed only after this function has let go of the child.
        const TempAudioFile wav(tempDir, "corvela-live-", AudioRecorder::wavData(samples));
        // One word a segment, each with its time.
        const std::vector<std::string> arguments = {"-m", engine.model, "-f", wav.path().string(), "-t",
            std::to_string(engine.threads), "-l", engine.language, "-ml", "1", "-sow", "-np", "-nf", "-bs", "1", "-bo",
            "1", "-ac", std::to_string(audioContext(seconds(samples.size())))};
        if (cancel.isCancelled())
            return std::nullopt;
        const auto child = WatchedChild::start(engine.cli, arguments, WatchedChild::Output::captured);
        // Killed on the cancelling thread the moment the pass is cancelled: at key-up the final
        // transcription starts at once and must not share the cores with this pass.
        const CancellationRegistration killing = child->stopWhen(cancel, std::chrono::seconds(0));
        const std::optional<ChildEnd> end = child->waitFor(passLimit);
        // A child killed through the registration may also count as ended, so the token is asked
        // as well as the end.
        if (!end || cancel.isCancelled()) {
            child->stop(std::chrono::seconds(0));
            // Gives the child time to end before the file it reads is removed.
            child->waitFor(endLimit);
            return std::nullopt;
        }
        // An exit status of 0 isn't enough: "error:" in the error output also fails the pass.
        if (end->unwatched || end->status != 0 || end->standardError.find("error:") != std::string::npos)
            return std::nullopt;
        return wordsOfCliOutput(SpeechText::lossyUtf8(end->standardOutput));
    } catch (const Error& error) {
        Log::error("Live words: whisper-cli couldn't run: " + error.description());
        return std::nullopt;
    }
}

std::optional<WhisperLiveAnalyzer::ServerWords> WhisperLiveAnalyzer::wordsOfServerAnswer(std::string_view answer)
{
    // Parses without exceptions: broken JSON comes back as a discarded value, which ends in no
    // result.
    const auto json = nlohmann::json::parse(answer, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    ServerWords read;
    // Words of a text without their times.
    const auto untimed = [&read](const nlohmann::json& text, std::string why) {
        std::size_t at = 0;
        const std::string words = SpeechText::lossyUtf8(text.get<std::string>());
        while (at < words.size()) {
            const std::size_t end = std::min(words.find_first_of(" \t\n", at), words.size());
            if (end > at)
                read.words.push_back({words.substr(at, end - at), 0, 0, false});
            at = end + 1;
        }
        if (read.untimed.empty())
            read.untimed = std::move(why);
    };
    if (!json.contains("segments") || !json["segments"].is_array()) {
        if (!json.contains("text") || !json["text"].is_string())
            return std::nullopt;
        untimed(json["text"], "an answer without word times");
        read.words = withoutNoise(read.words);
        return read;
    }
    for (const auto& segment : json["segments"]) {
        if (!segment.is_object())
            continue;
        if (!segment.contains("words") || !segment["words"].is_array()) {
            if (segment.contains("text") && segment["text"].is_string())
                untimed(segment["text"], "a segment without a word list");
            continue;
        }
        for (const auto& token : segment["words"]) {
            if (!token.is_object() || !token.contains("word") || !token["word"].is_string())
                continue;
            const std::string text = SpeechText::lossyUtf8(token["word"].get<std::string>());
            const bool timed = token.contains("start") && token["start"].is_number() && token.contains("end")
                && token["end"].is_number();
            const double start = timed ? token["start"].get<double>() : 0;
            const double end = timed ? token["end"].get<double>() : 0;
            if (!timed && read.untimed.empty())
                read.untimed = "a word without its times";
            // A leading blank begins a word and a piece without one continues the last, even
            // across segments: " Whis" from 1.0 to 1.2 and "per" from 1.2 to 1.5 become "Whisper"
            // from 1.0 to 1.5.
            if (read.words.empty() || text.empty() || text.front() == ' ') {
                read.words.push_back({SpeechText::trimmed(text), start, end, timed});
            } else {
                LiveTextTracker::Word& word = read.words.back();
                word.text += text;
                // One piece without times makes the whole word untimed, with both times back at 0.
                word.timed = word.timed && timed;
                word.end = word.timed ? std::max(word.end, end) : 0;
                word.start = word.timed ? word.start : 0;
            }
        }
    }
    std::erase_if(read.words, [](const LiveTextTracker::Word& word) { return word.text.empty(); });
    read.words = withoutNoise(read.words);
    return read;
}

WhisperLiveAnalyzer::Words WhisperLiveAnalyzer::wordsOfCliOutput(std::string_view output)
{
    Words words;
    std::size_t at = 0;
    while (at < output.size()) {
        const std::size_t lineEnd = std::min(output.find('\n', at), output.size());
        const std::string_view line = output.substr(at, lineEnd - at);
        at = lineEnd + 1;
        const std::size_t arrow = line.find("-->");
        const std::size_t close = line.find(']');
        // Lines that aren't segments are passed over. Requiring the bracket after the arrow also
        // keeps the length close - arrow - 3 from wrapping.
        if (!line.starts_with('[') || arrow == std::string_view::npos || close == std::string_view::npos
            || close < arrow)
            continue;
        const auto from = clockSeconds(SpeechText::trimmed(line.substr(1, arrow - 1)));
        const auto to = clockSeconds(SpeechText::trimmed(line.substr(arrow + 3, close - arrow - 3)));
        if (!from || !to)
            continue;
        // A segment of several words shares its time among them.
        std::vector<std::string> pieces;
        const std::string text = SpeechText::trimmed(line.substr(close + 1));
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t end = std::min(text.find(' ', start), text.size());
            if (end > start)
                pieces.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        // "[00:00:01.000 --> 00:00:02.000] Hello there" gives each word 0.5 s: 1.0 to 1.5 and 1.5
        // to 2.0. The max avoids a division by zero for a segment without text, which then adds no
        // word.
        const double each = (*to - *from) / static_cast<double>(std::max<std::size_t>(1, pieces.size()));
        for (std::size_t i = 0; i < pieces.size(); ++i)
            words.push_back({pieces[i], *from + each * static_cast<double>(i), *from + each * (i + 1.0)});
    }
    // Done on the whole list, since a bracketed span may run over several segments of one word
    // each.
    return withoutNoise(words);
}

} // namespace tamblor
