// Live words on a real-size generated base or small model (base 512 wide, 6 layers, 8 heads;
// small 768 wide, 12 layers, 12 heads: real compute, zero weights): time from the start of speech
// to the first words, time between updates, CPU used while recording, and key-up to final text
// (kept-loaded whisper-server) with live words on and off. Audio is fed at the pace of speech.
// Each round also has a live arm whose speech children keep the C library's 4 KiB pages
// (GLIBC_TUNABLES=glibc.malloc.hugetlb=0, which the program leaves as it finds it): the program
// before it asked for huge pages.
// The passes ask for the time of every word: the first live recording is logged pass by pass
// (the audio heard, the words read with their times, the pill's text after each), and every live
// recording is checked for a settled word shown twice. Then the cost of one pass's request with
// word times against the plain text request on one whisper-server, and the live text tracker
// alone: of 1,000 dictations of 60 s, how many end wrong on the pill (a stretch settled twice,
// one lost, other words, or settled words that weren't the start of the speech on the way): the
// project's generated passes, simulated passes with every quirk of a real recogniser at once over
// generated and held-out sentences, a hallucinated opening read by one, two and three passes and
// words written otherwise alone; and its time per pass over long dictations.
// Run: build/bench/bin/live_words_bench [seconds] [base|small] [rounds] [pause after the stop, live arm] [threads]
//      build/bench/bin/live_words_bench tracker [dictations] [kinds] [from <seed>]   (the tracker's
//      figures alone; "kinds": each quirk on its own at three wanders; "from": the seeds from there
//      on; the seeds the tracker's rules were made from are the named rows of its property test)
#include "support/ChildProcess.h"
#include "recognition/CoreLoad.h"
#include "recognition/LivePreview.h"
#include "recognition/LiveTextTracker.h"
#include "recognition/LiveWhisperServer.h"
#include "recognition/LocalWhisper.h"
#include "recognition/SpeechRuntime.h"
#include "recognition/WhisperLiveAnalyzer.h"
#include "recognition/WhisperServer.h"

#include "input/AudioRecorder.h"
#include "settings/Log.h"
#include "support/Files.h"
#include "support/HttpClient.h"
#include "support/MultipartBody.h"
#include "support/VirtualScheduler.h"
#include "support/WorkerPool.h"
#include "BenchTiming.h"
#include "BenchTranscription.h"
#include "TestPaths.h"
#include "recognition/LiveTextTrackerDictation.h"
#include "recognition/LiveTextTrackerSimulation.h"
#include "recognition/LiveTextTrackerVerdict.h"

#include <fmt/format.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <mutex>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace tamblor;
using namespace tamblor::bench;
using namespace std::chrono_literals;

namespace {

double cpuSeconds()
{
    double total = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        ::getrusage(who, &usage);
        total += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
            + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

// When each live pass ended (s on the steady clock), for the pace of updates: the generated model
// reads the same phrase every time, so the pill's text stops changing once it has settled.
std::mutex passLock;
std::vector<double> passStarts;
std::vector<double> passEnds;
// The recording's passes and the pill's texts in the order they came, while `logging`; the
// windows the passes heard (a pass that hears less audio than the one before starts a window),
// and the passes that read word times.
bool logging = false;
std::vector<std::string> passLog;
double lastHeard = 0;
int windows = 0;
int passesWithTimes = 0;
int passesWithWords = 0;

std::string withTimes(const WhisperLiveAnalyzer::Words& words)
{
    std::string text;
    for (const auto& word : words)
        text += fmt::format("{}{}@{:.2f}-{:.2f}", text.empty() ? "" : " ", word.text, word.start, word.end);
    return text;
}

double loadAverage()
{
    double load[1] = {0};
    return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

double now()
{
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

struct Outcome {
    double firstWords = -1; // s after the start of speech
    double longestGap = 0; // s between text updates while speech goes on
    double medianGap = 0;
    int updates = 0;
    int passes = 0;
    double longestPassGap = 0; // s between the ends of passes (or the start of speech and the first)
    double cpuCores = 0; // CPU seconds per second of recording
    double keyUpToFinal = 0; // s
    // Along the key-up path: the stop itself, the live-words server gone (the cancelled pass
    // returns only after its server is killed and reaped), and the final request alone.
    double stopCall = 0; // s
    double liveGone = -1; // s after key-up; -1 when no pass was under way
    double finalOnly = 0; // s
    double firstPass = -1; // s the first pass took (the wait for the live-words server included)
    // Pill texts whose settled words did not go on from the last ones, or held the phrase more
    // often than the windows the passes heard (the generated model reads it once a window).
    int settledTwice = 0;
};

Outcome record(VirtualScheduler& scheduler,
    WorkerPool& pool,
    LocalWhisper& whisper,
    LivePreview* preview,
    const std::filesystem::path& folder,
    double seconds,
    LiveWhisperServer* idleServer = nullptr,
    double pauseAfterStop = 0)
{
    std::vector<float> samples(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.3f * static_cast<float>(std::sin(static_cast<double>(i) * 0.05));
    Outcome outcome;
    std::vector<double> times;
    const auto start = Clock::now();
    std::optional<AudioRecorder::ChunkHandler> feed;
    {
        std::lock_guard lock(passLock);
        passStarts.clear();
        passEnds.clear();
        passLog.clear();
        lastHeard = 0;
        windows = 0;
    }
    const double startSeconds = now();
    std::string lastSettled;
    if (preview) {
        preview->onText = [&](const std::string& settled, const std::string& guess) {
            times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            std::lock_guard lock(passLock);
            if (logging)
                passLog.push_back(fmt::format("  pill: {} | {}", settled, guess));
            std::size_t phrases = 0;
            for (auto at = settled.find("Hello"); at != std::string::npos; at = settled.find("Hello", at + 1))
                ++phrases;
            if (!settled.starts_with(lastSettled) || phrases > static_cast<std::size_t>(windows)) {
                ++outcome.settledTwice;
                fmt::print("a settled word shown twice: \"{}\" after \"{}\"\n", settled, lastSettled);
            }
            lastSettled = settled;
        };
        preview->start("en-US", {});
        feed = preview->feeder();
    }
    if (idleServer) // loaded by one short pass, then idle while the speech goes on
        idleServer->pass(std::vector<float>(1600, 0.0f), "en", WhisperLiveAnalyzer::audioContext(0.1), {});
    const double cpuBefore = cpuSeconds();
    const auto runUntil = [&scheduler](Clock::time_point due) { bench::runPostedUntil(scheduler, due); };
    for (std::size_t at = 0; at < samples.size(); at += 1600) {
        runUntil(start + std::chrono::microseconds(static_cast<long>(at) * 1000000 / 16000));
        if (feed)
            (*feed)(std::span<const float>(samples.data() + at, std::min<std::size_t>(1600, samples.size() - at)));
        scheduler.runPending();
    }
    runUntil(start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
    const double cpuRecording = cpuSeconds() - cpuBefore;
    const auto keyUp = Clock::now();
    const double keyUpSeconds = now();
    if (preview)
        preview->stop();
    if (idleServer)
        idleServer->end();
    outcome.stopCall = std::chrono::duration<double>(Clock::now() - keyUp).count();
    // Lets the live-words server finish dying first: the final request alone then tells whether
    // anything of the live words outlasts their server.
    std::this_thread::sleep_for(std::chrono::duration<double>(pauseAfterStop));
    const auto wav = folder / "final.wav";
    Files::writeAtomically(wav, AudioRecorder::wavData(samples));
    const auto finalStart = Clock::now();
    const std::string text = transcribeOnce(scheduler, whisper, wav);
    outcome.finalOnly = std::chrono::duration<double>(Clock::now() - finalStart).count();
    outcome.keyUpToFinal = std::chrono::duration<double>(Clock::now() - keyUp).count();
    if (preview) {
        pool.waitForIdle();
        std::lock_guard lock(passLock);
        if (!passEnds.empty() && passEnds.back() >= keyUpSeconds)
            outcome.liveGone = passEnds.back() - keyUpSeconds;
    }
    if (text.empty())
        std::abort();
    // A child's CPU counts once it is reaped: the live-words server is, when its session ends.
    const double cpuLiveServer = cpuSeconds() - cpuBefore - cpuRecording;
    outcome.cpuCores = (cpuRecording + std::max(0.0, cpuLiveServer)) / seconds;
    outcome.updates = static_cast<int>(times.size());
    {
        std::lock_guard lock(passLock);
        if (!passStarts.empty() && !passEnds.empty())
            outcome.firstPass = passEnds.front() - passStarts.front();
        double previous = startSeconds;
        for (const double end : passEnds) {
            if (end - startSeconds > seconds)
                break;
            outcome.longestPassGap = std::max(outcome.longestPassGap, end - previous);
            previous = end;
            ++outcome.passes;
        }
    }
    if (!times.empty()) {
        outcome.firstWords = times.front();
        std::vector<double> gaps;
        for (std::size_t i = 1; i < times.size(); ++i)
            gaps.push_back(times[i] - times[i - 1]);
        gaps.push_back(seconds - times.back());
        outcome.longestGap = *std::max_element(gaps.begin(), gaps.end());
        outcome.medianGap = median(gaps);
    }
    return outcome;
}

// The same audio asked of one whisper-server (the live passes' threads and greedy settings) with
// the program's request, word times with the language probabilities the server adds unless told
// not to, and the plain text request of the passes before word times: median time a request.
void requestCost(const WhisperLiveAnalyzer::Engine& engine, double longest)
{
    const auto port = WhisperServer::freePort();
    if (!port || engine.server.empty())
        return;
    ChildProcess server = ChildProcess::spawn(engine.server,
        {"-m", engine.model, "-t", std::to_string(engine.threads), "--host", "127.0.0.1", "--port",
            std::to_string(*port), "-nf", "-bo", "1"});
    const std::string base = fmt::format("http://127.0.0.1:{}", *port);
    HttpRequest health;
    health.url = base + "/health";
    for (int i = 0; i < 600; ++i) {
        try {
            if (HttpClient::perform(health, {}).status == 200)
                break;
        } catch (const HttpError&) {
        }
        std::this_thread::sleep_for(50ms);
    }
    struct Form {
        const char* name;
        std::vector<std::pair<std::string, std::string>> fields;
    };
    const std::vector<Form> forms = {
        {"word times (the program's)",
            {{"response_format", "verbose_json"}, {"token_timestamps", "true"}, {"split_on_word", "true"},
                {"no_language_probabilities", "true"}}},
        {"word times, language probabilities too",
            {{"response_format", "verbose_json"}, {"token_timestamps", "true"}, {"split_on_word", "true"}}},
        {"plain text (before word times)", {{"response_format", "text"}, {"no_timestamps", "true"}}},
    };
    fmt::print("one live-words request, median of 5 ({} threads):\n", engine.threads);
    for (const double seconds : {1.0, 3.0, std::min(longest, 8.0)}) {
        std::vector<float> samples(static_cast<std::size_t>(seconds * 16000));
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.3f * static_cast<float>(std::sin(static_cast<double>(i) * 0.05));
        const std::string wav = AudioRecorder::wavData(samples);
        std::string line = fmt::format("  {:.0f} s of audio:", seconds);
        for (const Form& form : forms) {
            std::vector<double> took;
            for (int i = 0; i < 6; ++i) {
                MultipartBody body;
                for (const auto& [name, value] : form.fields)
                    body.addText(name, value);
                body.addText("temperature", "0");
                body.addText("language", engine.language);
                body.addText("audio_ctx", std::to_string(WhisperLiveAnalyzer::audioContext(seconds)));
                body.addFile("file", "audio.wav", "audio/wav", wav);
                HttpRequest request;
                request.method = "POST";
                request.url = base + "/inference";
                request.headers = {{"Content-Type", body.contentType()}};
                request.body = body.finish();
                const auto started = Clock::now();
                HttpClient::perform(request, {});
                if (i > 0) // the first one touches the model's pages
                    took.push_back(std::chrono::duration<double>(Clock::now() - started).count());
            }
            line += fmt::format(" {} {:.3f} s;", form.name, median(took));
        }
        fmt::print("{}\n", line);
    }
    server.killGroup();
    server.reap();
}

// The live text tracker alone over long generated dictations (a pass every 0.4 s, the window
// closing at a pause after 6 s, or only after 25 s), and over ten minutes of simulated passes
// with every quirk of a real recogniser (LiveTextTrackerSimulation.h): its time a pass early and
// late in the recording.
void trackerCost()
{
    struct Run {
        const char* name;
        test::Dictation dictation;
        double window;
    };
    const std::vector<Run> runs = {
        {"generated", test::generatedDictation(120.0, 0.4, 6.0, 20251216), 6.0},
        {"generated", test::generatedDictation(600.0, 0.4, 25.0, 20251216), 25.0},
        {"simulated, every quirk, times wandering by 0.3 s",
            test::simulatedDictation(600.0, 0.5, 25.0, 20251216, test::everyQuirk(0.3)), 25.0},
    };
    for (const Run& run : runs) {
        LiveTextTracker tracker;
        std::vector<double> micros;
        std::vector<double> words;
        for (const test::DictationPass& pass : run.dictation.passes) {
            if (pass.newRun)
                tracker = LiveTextTracker();
            const auto started = Clock::now();
            (void)tracker.next(pass.reading, pass.heardTo);
            if (pass.closes)
                (void)tracker.settleAll();
            micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
            words.push_back(static_cast<double>(pass.reading.size()));
        }
        const std::size_t span = std::min<std::size_t>(50, micros.size() / 2);
        const std::vector<double> early(micros.begin(), micros.begin() + static_cast<std::ptrdiff_t>(span));
        const std::vector<double> late(micros.end() - static_cast<std::ptrdiff_t>(span), micros.end());
        fmt::print("tracker over {:.0f} s of {} dictation, {} passes, windows up to {:.0f} s, up to {:.0f} words a "
                   "pass: median {:.0f} us a pass over the first {} passes, {:.0f} us over the last {} (90th "
                   "percentile {:.0f} / {:.0f} us, all passes {:.0f} us, longest {:.0f} us)\n",
            run.dictation.passes.back().heardTo, run.name, micros.size(), run.window,
            *std::max_element(words.begin(), words.end()), median(early), span, median(late), span,
            percentile(early, 0.9), percentile(late, 0.9), median(micros),
            *std::max_element(micros.begin(), micros.end()));
    }
}

// Of `dictations` dictations of 60 s that `dictation` makes from a seed (the windows closing
// after 6 s for even seeds, 25 s for odd ones), how many the tracker settles a stretch of speech
// twice in, loses one of, settles words the speech doesn't have in, or settles words that aren't
// the start of the speech in on the way; printed on a line with the first such dictation.
template <typename MakeDictation>
void printFaults(const std::string& what, unsigned dictations, unsigned firstSeed, const MakeDictation& dictation)
{
    int repeats = 0;
    int losses = 0;
    int wrong = 0;
    int notTheStart = 0;
    int faulty = 0;
    std::size_t passes = 0;
    std::string example;
    const auto started = Clock::now();
    for (unsigned seed = firstSeed; seed < firstSeed + dictations; ++seed) {
        const test::Dictation made = dictation(seed, seed % 2 == 0 ? 6.0 : 25.0);
        const test::DictationVerdict verdict = test::judged(made);
        repeats += verdict.repeats;
        losses += verdict.loses;
        wrong += verdict.wrong;
        notTheStart += verdict.firstFault.has_value();
        faulty += !verdict.isRight();
        passes += verdict.passes;
        if (!verdict.isRight() && example.empty()) {
            example
                = fmt::format("seed {}: {}", seed, verdict.firstFault.value_or("settled \"" + verdict.settled + "\""));
        }
    }
    fmt::print(
        "tracker over {} dictations of 60 s{} ({} passes), {}: {} wrong on the pill ({} settled a stretch twice, "
        "{} lost one, {} settled other words, {} settled words that weren't the start of the speech on the "
        "way) ({:.1f} s){}\n",
        dictations, firstSeed == 1 ? "" : fmt::format(" (seeds from {})", firstSeed), passes, what, faulty, repeats,
        losses, wrong, notTheStart, std::chrono::duration<double>(Clock::now() - started).count(),
        example.empty() ? "" : "; e.g. " + example);
    std::fflush(stdout);
}

// The live text tracker over 1,000 dictations of 60 s, read by the project's generated passes and
// by simulated passes (LiveTextTrackerSimulation.h) over each seed's generated sentences and over
// the held-out ones: with every quirk of a real recogniser at once at two wanders of the word
// times; a hallucinated opening read by one, two and three passes and words written otherwise alone
// at the larger one. With `everyKind`, each quirk on its own at three wanders, over both. The seeds
// from `firstSeed` on (the seeds the rules were made from are named rows of the tracker's property
// test).
void trackerFaults(unsigned dictations, bool everyKind, unsigned firstSeed = 1)
{
    for (const double wander : {0.1, 0.3}) {
        printFaults(fmt::format("generated passes, times wandering by {:.1f} s", wander), dictations, firstSeed,
            [&](unsigned seed, double window) { return test::generatedDictation(60.0, 0.4, window, seed, wander); });
    }
    struct Run {
        std::string name;
        test::PassQuirks quirks;
        std::vector<double> wanders;
        std::vector<test::Speech> speech;
    };
    std::vector<Run> runs;
    const std::vector<test::Speech> both = {test::Speech::generated, test::Speech::heldOut};
    if (everyKind) {
        for (const test::QuirkKind& kind : test::quirkKinds())
            runs.push_back({kind.name, kind.quirks, {0.05, 0.15, 0.3}, both});
    } else {
        runs.push_back({"every quirk", test::everyQuirk(), {0.1, 0.3}, both});
        const char* const counted[] = {"one pass", "two passes", "three passes"};
        for (int passes = 1; passes <= 3; ++passes) {
            runs.push_back({fmt::format("a hallucinated opening read by {}", counted[passes - 1]),
                {.hallucinatedOpening = {passes, passes}}, {0.3}, both});
        }
        runs.push_back({"words written otherwise alone", {}, {0.3}, both});
    }
    for (const Run& run : runs) {
        for (const double wander : run.wanders) {
            for (const test::Speech speech : run.speech) {
                test::PassQuirks quirks = run.quirks;
                quirks.wanderSeconds = wander;
                printFaults(fmt::format("simulated passes, {}, {} sentences, times wandering by {:.2f} s", run.name,
                                speech == test::Speech::heldOut ? "held-out" : "generated", wander),
                    dictations, firstSeed, [&](unsigned seed, double window) {
                        return test::simulatedDictation(60.0, 0.5, window, seed, quirks, speech);
                    });
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string_view(argv[1]) == "tracker") {
        // The tracker alone, without whisper: its faults over generated dictations and its cost.
        bool everyKind = false;
        unsigned firstSeed = 1;
        for (int i = 3; i < argc; ++i) {
            if (std::string_view(argv[i]) == "kinds")
                everyKind = true;
            else if (std::string_view(argv[i]) == "from" && i + 1 < argc)
                firstSeed = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        }
        trackerFaults(argc > 2 ? static_cast<unsigned>(std::max(1, std::atoi(argv[2]))) : 1000, everyKind, firstSeed);
        trackerCost();
        return 0;
    }
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    const std::string size = argc > 2 ? argv[2] : "base";
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const double pauseAfterStop = argc > 4 ? std::atof(argv[4]) : 0.0;
    // The final transcription's threads; 0 is the program's default (one per core, at most 8).
    const int threads = argc > 5 ? std::max(0, std::atoi(argv[5])) : 0;
    if (size != "base" && size != "small")
        return 2;
    const auto folder = std::filesystem::temp_directory_path() / ("tamblor-live-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "tmp");
    ::setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
    ::setenv("CORVELA_CONFIG_DIR", (folder / "config").c_str(), 1);
    const auto model = folder / ("ggml-" + size + "-bench.bin");
    if (!makeGeneratedModel(model, size))
        return 1;

    VirtualScheduler scheduler;
    WorkerPool pool(&scheduler, 4, "bench");
    auto english = std::make_unique<WhisperServer>(scheduler, pool, "english", folder / "en.pid");
    auto multilingual = std::make_unique<WhisperServer>(scheduler, pool, "multilingual", folder / "ml.pid");
    SpeechPlaces places;
    places.tempDir = folder / "tmp";
    places.modelsDir = folder;
    SpeechRuntime runtime{scheduler, pool, *english, *multilingual, places, {}};
    Config::Transcription config;
    config.whisperBinary = tamblor::testPartsDir() + "/whisper-cli";
    config.localModel = model.string();
    config.keepLoadedMinutes = 10;
    config.threads = threads;
    LocalWhisper whisper(config, runtime);
    // The program's own passes (a whisper-server per recording), with the end of each noted.
    WhisperLiveAnalyzer analyzer(places, [tempDir = places.tempDir](const WhisperLiveAnalyzer::Engine& engine) {
        auto passes = WhisperLiveAnalyzer::enginePasses(engine, tempDir);
        return [passes](const WhisperLiveAnalyzer::Engine& engine, const std::vector<float>& samples,
                   const CancellationToken& cancel) {
            {
                std::lock_guard lock(passLock);
                passStarts.push_back(now());
            }
            auto reading = passes(engine, samples, cancel);
            std::lock_guard lock(passLock);
            passEnds.push_back(now());
            // A pass that closes a window hears at most half a second less than the one before
            // (it ends at a quiet moment of its last second); the first pass of the next window
            // hears only what came after that.
            const double heard = static_cast<double>(samples.size()) / 16000.0;
            if (heard < lastHeard - 1.0 || windows == 0)
                ++windows;
            lastHeard = heard;
            if (reading && !reading->empty()) {
                ++passesWithWords;
                if (reading->back().end > 0)
                    ++passesWithTimes;
            }
            if (logging) {
                passLog.push_back(fmt::format("pass {}: {:.2f} s heard (window {}), took {:.2f} s: {}", passEnds.size(),
                    heard, windows, passEnds.back() - passStarts.back(),
                    reading ? withTimes(*reading) : std::string("no answer (cancelled at key-up, or failed)")));
            }
            return reading;
        };
    });
    analyzer.setSettings(config);
    LivePreview preview(scheduler, pool, analyzer);
    record(scheduler, pool, whisper, nullptr, folder, 1.0); // the server loads the model outside the timing

    fmt::print(
        "{:.0f} s recordings, {}-size generated model, {} threads for the final text, {} for live words, load average "
        "{:.1f}\n",
        seconds, size, LocalWhisper::threadsFor(config.threads, CoreLoad::now()), analyzer.engineFor("en-US")->threads,
        loadAverage());
    std::vector<double> on;
    std::vector<double> off;
    std::vector<double> idleServer;
    // The speech children of the "before" arm keep 4 KiB pages: the program leaves a tunable it finds.
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    const bool hadTunables = tunables != nullptr;
    const std::string ownTunables = tunables ? tunables : "";
    auto smallPages = [&](bool small) {
        if (small)
            ::setenv("GLIBC_TUNABLES", "glibc.malloc.hugetlb=0", 1);
        else if (hadTunables)
            ::setenv("GLIBC_TUNABLES", ownTunables.c_str(), 1);
        else
            ::unsetenv("GLIBC_TUNABLES");
    };
    std::vector<double> firstWordsBefore, firstWordsAfter, gapBefore, gapAfter, firstPassBefore, firstPassAfter;
    int settledTwice = 0;
    auto printLive = [](const char* arm, const Outcome& live) {
        fmt::print("{}: first words {:.2f} s (first pass {:.2f} s), {} text changes, {} passes (longest gap {:.2f} s), "
                   "CPU {:.2f} cores, key-up to final {:.3f} s (stop {:.1f} ms, live server gone {}, final request "
                   "{:.3f} s), load {:.1f}\n",
            arm, live.firstWords, live.firstPass, live.updates, live.passes, live.longestPassGap, live.cpuCores,
            live.keyUpToFinal, live.stopCall * 1000,
            live.liveGone < 0 ? std::string("with no pass under way") : fmt::format("{:.1f} ms", live.liveGone * 1000),
            live.finalOnly, loadAverage());
    };
    // The arms take turns going first, so neither always follows the other's final transcription.
    for (int round = 0; round < rounds; ++round) {
        Outcome live;
        Outcome before;
        Outcome plain;
        auto liveBefore = [&] {
            smallPages(true);
            before = record(scheduler, pool, whisper, &preview, folder, seconds, nullptr, pauseAfterStop);
            smallPages(false);
        };
        if (round % 2 == 0) {
            liveBefore();
            logging = round == 0;
            live = record(scheduler, pool, whisper, &preview, folder, seconds, nullptr, pauseAfterStop);
            logging = false;
            if (round == 0) {
                fmt::print("the first live recording, pass by pass:\n");
                std::lock_guard lock(passLock);
                for (const std::string& line : passLog)
                    fmt::print("{}\n", line);
            }
            plain = record(scheduler, pool, whisper, nullptr, folder, seconds);
        } else {
            plain = record(scheduler, pool, whisper, nullptr, folder, seconds);
            live = record(scheduler, pool, whisper, &preview, folder, seconds, nullptr, pauseAfterStop);
            liveBefore();
        }
        settledTwice += live.settledTwice + before.settledTwice;
        on.push_back(pauseAfterStop > 0 ? live.finalOnly : live.keyUpToFinal);
        off.push_back(plain.keyUpToFinal);
        firstWordsBefore.push_back(before.firstWords);
        firstWordsAfter.push_back(live.firstWords);
        gapBefore.push_back(before.longestPassGap);
        gapAfter.push_back(live.longestPassGap);
        firstPassBefore.push_back(before.firstPass);
        firstPassAfter.push_back(live.firstPass);
        // The live-words server loaded but idle: whether a second model in memory, rather than
        // the passes, slows the final transcription.
        const auto engine = analyzer.engineFor("en-US");
        LiveWhisperServer idle(engine->server, engine->model, engine->threads);
        const Outcome loaded = record(scheduler, pool, whisper, nullptr, folder, seconds, &idle);
        idleServer.push_back(loaded.keyUpToFinal);
        printLive("live on, before (4 KiB pages)", before);
        printLive("live on", live);
        fmt::print("live off: CPU {:.2f} cores, key-up to final {:.3f} s; live server idle: key-up to final {:.3f} s\n",
            plain.cpuCores, plain.keyUpToFinal, loaded.keyUpToFinal);
        std::fflush(stdout);
    }
    Log::detail::waitForWrites();
    const std::string log = Files::readIfPresent(folder / "state" / "tamblor" / "Tamblor.log").value_or("");
    std::size_t stops = 0;
    for (auto at = log.find("can't keep up"); at != std::string::npos; at = log.find("can't keep up", at + 1))
        ++stops;
    fmt::print("recordings where live words stopped (a pass slower than its speech): {} of {}\n", stops, 2 * rounds);
    fmt::print(
        "live passes that read words: {}, with word times: {}; pill texts that showed a settled word twice: {}\n",
        passesWithWords, passesWithTimes, settledTwice);
    fmt::print("load average at the end {:.1f}\n", loadAverage());
    fmt::print("first words, median: before {:.2f} s, after {:.2f} s (first pass {:.2f} s against {:.2f} s)\n",
        median(firstWordsBefore), median(firstWordsAfter), median(firstPassBefore), median(firstPassAfter));
    fmt::print(
        "longest gap between passes, median: before {:.2f} s, after {:.2f} s\n", median(gapBefore), median(gapAfter));
    fmt::print(
        "key-up to final, median: live on {:.3f} s, live off {:.3f} s (ratio {:.3f}), live server idle {:.3f} s\n",
        median(on), median(off), median(on) / median(off), median(idleServer));
    const auto engine = analyzer.engineFor("en-US");
    requestCost(*engine, seconds);
    trackerFaults(1000, false);
    trackerCost();
    english->stop();
    pool.waitForIdle();
    scheduler.runPending();
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return 0;
}
