// Parts of a recording the gesture table does not show: live words, the early language check,
// copy watching and the hand-over of a recording's pieces.
#include "dictation/DictationFixture.h"

#include "recognition/TimedWords.h"
#include "recognition/WhisperLiveAnalyzer.h"
#include "support/Files.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <sys/stat.h>

#include <atomic>
#include <mutex>

namespace tamblor::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::SizeIs;

class RecordingSessionTest : public DictationTest {};

// Live words need an analyser (none on Linux): the scripted one shows the branch.
TEST_F(RecordingSessionTest, LiveWordsRunWhileRecordingInTheSpellingsLocale)
{
    struct Row {
        std::string spelling;
        std::string languageMode;
        std::string locale;
    };
    for (const Row& row : std::vector<Row>{
             {"british", "english", "en-GB"}, {"american", "automatic", "en-US"}, {"british", "german", "de-DE"}}) {
        SCOPED_TRACE(row.locale);
        DictationFixture f;
        f.speechAnalyzer.setSupported(true);
        f.speechAnalyzer.setInstalled(row.locale);
        f.speechAnalyzer.script({{"hello", false}, {"hello world", true}});
        Config config = DictationFixture::defaults();
        config.ui.liveText = true;
        config.cleanup.spelling = row.spelling;
        config.transcription.languageMode = row.languageMode;
        f.start(config);
        f.hotkey(true);
        ASSERT_TRUE(f.scheduler.waitUntil([&] { return f.controller->micName() == "Test Microphone"; }));
        f.speak(0.2);
        f.speak(0.2);
        ASSERT_TRUE(f.scheduler.waitUntil([&] { return f.pill->liveCalls.size() >= 2; }));
        EXPECT_THAT(f.pill->model().liveWords(), ElementsAre("hello", "world"));
        ASSERT_THAT(f.speechAnalyzer.recordings(), SizeIs(1));
        EXPECT_EQ(f.speechAnalyzer.recordings()[0].locale, row.locale);
        f.advanceTo(1.0);
        f.hotkey(false);
        EXPECT_TRUE(f.scheduler.waitUntil([&] { return f.speechAnalyzer.recordings()[0].finished; }))
            << "live words end with the recording";
    }
}

// The program's live-words engine, its passes answering readings of one utterance that a later
// pass writes differently ("I'm" as "I am"): the pill shows each word once, in the order spoken.
TEST_F(RecordingSessionTest, LiveWordsOfPassesThatReadTheSpeechDifferentlyShowEachWordOnce)
{
    // Each pass hears 0.5 s more and reads the words with their times.
    const std::vector<std::string> readings
        = {"I'm@0-0.2 going@0.25-0.6", "I'm@0-0.2 going@0.25-0.5 to@0.55-0.7 the@0.75-1.1",
            "I@0-0.1 am@0.1-0.2 going@0.25-0.5 to@0.55-0.7 the@0.75-0.9 store@0.95-1.6",
            "I@0-0.1 am@0.1-0.2 going@0.25-0.5 to@0.55-0.7 the@0.75-0.9 store@0.95-1.4 now.@1.5-2.1",
            "I'm@0-0.2 going@0.25-0.5 to@0.55-0.7 the@0.75-0.9 store@0.95-1.4 now.@1.5-1.9 See@2.0-2.6"};
    const std::vector<std::vector<std::string>> shown
        = {{"I'm", "going"}, {"I'm", "going", "to", "the"}, {"I'm", "going", "to", "the", "store"},
            {"I'm", "going", "to", "the", "store", "now."}, {"I'm", "going", "to", "the", "store", "now.", "See"}};
    std::mutex mutex;
    std::size_t passes = 0;
    const auto answer = [&](const WhisperLiveAnalyzer::Engine&, const std::vector<float>&,
                            const CancellationToken&) -> std::optional<WhisperLiveAnalyzer::Words> {
        std::lock_guard lock(mutex);
        return passes < readings.size() ? std::optional(timedWords(readings[passes++])) : std::nullopt;
    };
    SpeechPlaces places;
    places.tempDir = speechFolder;
    WhisperLiveAnalyzer live(places, answer, [] { return 0.0; });
    std::filesystem::create_directories(speechFolder / "bin");
    Files::writeAtomically(speechFolder / "bin" / "whisper-cli", "#!/bin/sh\n");
    ::chmod((speechFolder / "bin" / "whisper-cli").c_str(), 0755);
    Files::writeAtomically(speechFolder / "en.bin", "model");
    Config config = defaults();
    config.ui.liveText = true;
    config.transcription.whisperBinary = (speechFolder / "bin" / "whisper-cli").string();
    config.transcription.localModel = (speechFolder / "en.bin").string();
    live.setSettings(config.transcription);
    analyzerOverride = &live;
    poolBusy = true;
    start(config);

    hotkey(true);
    ASSERT_TRUE(scheduler.waitUntil([&] { return controller->micName() == "Test Microphone"; }));
    for (std::size_t i = 0; i < readings.size(); ++i) {
        SCOPED_TRACE(readings[i]);
        speak(i == 0 ? 0.6 : 0.5);
        EXPECT_TRUE(scheduler.waitUntil([&] { return pill->model().liveWords() == shown[i]; }))
            << ::testing::PrintToString(pill->model().liveWords());
    }
    // What settled only grew, and no word settled twice.
    std::string settled;
    for (const auto& [now, guess] : pill->liveCalls) {
        EXPECT_TRUE(now.starts_with(settled)) << "\"" << settled << "\" then \"" << now << "\"";
        settled = now;
    }
    EXPECT_EQ(settled, "I'm going to the store now.");
    advanceTo(3.0);
    hotkey(false);
    EXPECT_TRUE(scheduler.waitUntil([&] { return !jobs->handed.empty(); }));
    poolBusy = false;
    settle(); // the live run has ended before its passes go
}

TEST_F(RecordingSessionTest, WithoutAnAnalyserOrWithThePillOffNoLiveWords)
{
    for (const auto& [supported, showPill] : std::vector<std::pair<bool, bool>>{{false, true}, {true, false}}) {
        DictationFixture f;
        f.speechAnalyzer.setSupported(supported);
        Config config = DictationFixture::defaults();
        config.ui.liveText = true;
        config.ui.showPill = showPill;
        f.start(config);
        f.run({{0.0, "hotkey down"}, {0.0, "speak 1.0"}, {1.0, "hotkey up"}}, 2.0);
        EXPECT_EQ(f.speechAnalyzer.startCount(), 0u);
    }
}

// The microphone stops while the key is still held: the error stays on the pill for as long as
// the key is held, and its 3 s count from the key's release (heard as an event, or read from the
// key state when the event never comes). Hands-free, with no key held, it is 3 s from the error.
TEST_F(RecordingSessionTest, AnErrorUnderTheHeldKeyStaysUntilTheKeyIsLetGo)
{
    struct Row {
        std::string name;
        std::vector<KeyStep> before; // until the microphone stops at 1.0 s
        std::function<void(DictationFixture&)> letGo; // at 6.1 s
        std::vector<std::string> pill;
    };
    const std::string error = "1.00 error: Microphone stopped · retry from menu";
    const std::vector<Row> rows{
        {"held, then let go", {{0.0, "hotkey down"}, {0.0, "speak 1.0"}}, [](DictationFixture& f) { f.hotkey(false); },
            {"0.00 listening(hold)", error, "9.10 hidden"}},
        {"held, let go without the event reaching us", {{0.0, "hotkey down"}, {0.0, "speak 1.0"}},
            [](DictationFixture& f) { f.keyState.setKeyDown(KeyCodes::rightOption, false); },
            {"0.00 listening(hold)", error, "9.25 hidden"}},
        {"hands-free",
            {{0.0, "hotkey down"}, {0.1, "hotkey up"}, {0.3, "hotkey down"}, {0.4, "hotkey up"}, {0.4, "speak 1.0"}},
            {}, {"0.00 listening(hold)", "0.30 listening(handsFree)", error, "4.00 hidden"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DictationFixture f;
        f.start();
        f.run(row.before, 1.0);
        ASSERT_TRUE(f.microphone.breakStream("Connection terminated"));
        f.run({}, 6.0);
        if (row.letGo) {
            EXPECT_EQ(f.pill->current(), "error: Microphone stopped · retry from menu") << "the key is still held";
            f.advanceTo(6.1);
            row.letGo(f);
        }
        f.advanceTo(12.0);
        EXPECT_THAT(f.pill->timeline(), ::testing::ElementsAreArray(row.pill));
    }
}

// Asked from the first tick at 4.5 s until 30 s, only in automatic mode with the local engine;
// the check goes with the recording to its job.
TEST_F(RecordingSessionTest, TheEarlyLanguageCheckGoesWithTheRecording)
{
    struct Row {
        std::string name;
        std::string languageMode;
        double held;
        bool checked;
    };
    const std::vector<Row> rows{
        {"automatic, 6 s of speech", "automatic", 6.0, true},
        {"automatic, released at 4.4 s", "automatic", 4.4, false},
        {"English only", "english", 6.0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DictationFixture f;
        Config config = DictationFixture::defaults();
        config.transcription.languageMode = row.languageMode;
        f.start(config);
        f.run({{0.0, "hotkey down"}, {0.0, "speak " + std::to_string(row.held)}, {row.held, "hotkey up"}},
            row.held + 0.1);
        ASSERT_THAT(f.jobs->handed, SizeIs(1));
        EXPECT_EQ(f.jobs->handed[0].hadLanguageCheck, row.checked);
    }
}

TEST_F(RecordingSessionTest, WhatTheUserCopiesGoesWithADictation)
{
    cleanup.frontAppStyle = [](const Config::Cleanup&) { return std::string("code"); };
    start();
    run({{0.0, "hotkey down"}, {0.0, "speak 2.0"}}, 0.5);
    pasteboard.copyFromOtherApp({{{Pasteboard::plainTextType, "int main() {}"}}});
    run({{2.0, "hotkey up"}}, 2.0);
    ASSERT_THAT(jobs->handed, SizeIs(1));
    EXPECT_EQ(jobs->handed[0].copiedCount(), 1u);
    EXPECT_THAT(logged("Include what you copy: watching the clipboard while you talk (code style)"), SizeIs(1));
}

TEST_F(RecordingSessionTest, CopyWatchingFollowsTheSettingAndTheAppsStyle)
{
    struct Row {
        std::string setting;
        std::string style;
        bool appAware;
        std::string line;
    };
    const std::vector<Row> rows{
        {"aiAndCode", "standard", true, "Include what you copy: not in the standard style (setting: aiAndCode)"},
        {"aiAndCode", "prompt", true, "watching the clipboard while you talk (prompt style)"},
        {"aiAndCode", "code", false, "Include what you copy: not in the standard style (setting: aiAndCode)"},
        {"always", "standard", true, "watching the clipboard while you talk (standard style)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.setting + " " + row.style);
        DictationFixture f;
        f.cleanup.frontAppStyle = [style = row.style](const Config::Cleanup&) { return style; };
        Config config = DictationFixture::defaults();
        config.output.includeCopied = row.setting;
        config.cleanup.appAware = row.appAware;
        f.start(config);
        f.run({{0.0, "hotkey down"}, {0.0, "speak 1.0"}, {1.0, "hotkey up"}}, 1.0);
        EXPECT_THAT(f.log.containing(row.line), SizeIs(1));
    }
    // Never for notes and edits, and never with the setting off.
    DictationFixture f;
    Config config = DictationFixture::defaults();
    config.output.includeCopied = "always";
    f.start(config);
    f.run({{0.0, "note down"}, {0.0, "speak 1.0"}, {1.0, "note up"}}, 1.0);
    EXPECT_THAT(f.log.containing("Include what you copy"), IsEmpty());
}

// Where the layout makes the hotkey AltGr, a press is often the start of typing "@" or "€": the
// microphone opens at the press, so nothing said is lost, but live words (a speech server loading
// its model), the clipboard watch and the connection warm-up start only once the press is a hold
// (or a double tap), and live words then hear everything since the press.
TEST_F(RecordingSessionTest, WithAltGrLiveWordsTheClipboardWatchAndTheWarmUpWaitForTheHold)
{
    struct Row {
        std::string name;
        std::vector<KeyStep> steps;
        bool altGr;
        std::vector<std::string> warmUps; // when the warm-up was asked
        bool watchesCopies;
        double heard; // seconds of audio live words got while the key is still down (none: 0)
        std::vector<KeyStep> end = {};
    };
    const std::vector<Row> rows{
        {"AltGr+Q", {{0.0, "hotkey down"}, {0.0, "speak 0.2"}, {0.2, "key 12"}, {0.25, "hotkey up"}}, true, {}, false,
            0},
        {"AltGr tapped alone", {{0.0, "hotkey down"}, {0.0, "speak 0.1"}, {0.1, "hotkey up"}}, true, {}, false, 0},
        {"AltGr held", {{0.0, "hotkey down"}, {0.0, "speak 0.25"}, {0.25, "speak 0.75"}}, true, {"0.30"}, true, 1.0,
            {{1.0, "hotkey up"}}},
        {"AltGr tapped twice: hands-free at the second press",
            {{0.0, "hotkey down"}, {0.0, "speak 0.1"}, {0.1, "hotkey up"}, {0.2, "hotkey down"}, {0.2, "speak 0.2"},
                {0.3, "hotkey up"}, {0.4, "speak 0.6"}},
            true, {"0.20"}, true, 0.9, {{1.0, "hotkey down"}, {1.1, "hotkey up"}}},
        {"Right Alt as Alt: at the press, as always", {{0.0, "hotkey down"}, {0.0, "speak 0.25"}, {0.25, "speak 0.75"}},
            false, {"0.00"}, true, 1.0, {{1.0, "hotkey up"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DictationFixture f;
        f.keyState.setShiftsCharacters(KeyCodes::rightOption, row.altGr);
        f.speechAnalyzer.setSupported(true);
        f.speechAnalyzer.setInstalled("en-US");
        f.cleanup.frontAppStyle = [](const Config::Cleanup&) { return std::string("code"); };
        std::vector<std::string> warmUps;
        f.cleanup.warmUpURL = [&](const Config::Cleanup&, const Env&) {
            warmUps.push_back(fmt::format("{:.2f}", f.now()));
            return std::optional<std::string>();
        };
        Config config = DictationFixture::defaults();
        config.ui.liveText = true;
        f.start(config);
        f.run(row.steps, 0.99);
        if (row.heard > 0) {
            const auto heard = [&f] {
                const auto live = f.speechAnalyzer.recordings();
                std::size_t samples = 0;
                for (const auto& chunk : live.empty() ? std::vector<std::vector<float>>{} : live[0].chunks) {
                    samples += chunk.size();
                }
                return samples;
            };
            const auto expected = static_cast<std::size_t>(row.heard * AudioRecorder::sampleRate);
            EXPECT_TRUE(f.scheduler.waitUntil([&] { return heard() >= expected; })) << heard();
            EXPECT_EQ(heard(), expected);
        }
        f.run(row.end, 3.0);
        EXPECT_THAT(warmUps, ElementsAreArray(row.warmUps));
        EXPECT_THAT(f.log.containing("Include what you copy: watching the clipboard"), SizeIs(row.watchesCopies));
        // Ending the controller ends its live-words thread: whatever it was asked to start has.
        f.controller.reset();
        EXPECT_EQ(f.speechAnalyzer.startCount(), row.heard > 0 ? 1u : 0u);
    }
}

TEST_F(RecordingSessionTest, OnlyADictationBecomesTheLastRecording)
{
    start();
    run({{0.0, "hotkey down"}, {0.0, "speak 1.0"}, {1.0, "hotkey up"}}, 3.0);
    ASSERT_TRUE(controller->lastRecording());
    const QUuid first = controller->lastRecordingID();
    const std::size_t length = controller->lastRecording()->size();
    EXPECT_EQ(length, jobs->handed[0].samples);
    run({{3.0, "note down"}, {3.0, "speak 2.0"}, {5.0, "note up"}}, 7.0);
    EXPECT_EQ(controller->lastRecordingID(), first) << "a note is no retry of the last dictation";
    run({{7.0, "hotkey down"}, {7.0, "speak 1.5"}, {8.5, "hotkey up"}}, 10.0);
    EXPECT_NE(controller->lastRecordingID(), first);
    EXPECT_GT(controller->lastRecording()->size(), length);
}

} // namespace
} // namespace tamblor::test
