/*
 * Drives LocalWhisper against a fake whisper-cli that notes each run's arguments and gives back a
 * prepared answer, so that the arguments, the choice of model, the repeated passes, the failures
 * and the cancellations can be checked without a real model. The fixture writes two placeholder
 * model files and sets the config; a test changes the config first and builds its LocalWhisper
 * afterwards. Operations run on the scheduler: finish() carries one to its end, while launch()
 * leaves it under way so that a test can move the virtual clock or cancel in between. The fake
 * keeps its runs for the whole test, so the expected counts add up from one step to the next.
 */
#include "recognition/LocalWhisper.h"
#include "recognition/SpeechModel.h"
#include "recognition/TranscriptionError.h"

#include "recognition/AsyncTestHelpers.h"
#include "recognition/SpeechFixture.h"

#include "support/Files.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tamblor;
using namespace tamblor::test;
using namespace std::chrono_literals;

namespace {

using Args = std::vector<std::string>;

class LocalWhisperTest : public ::testing::Test, public SpeechFixture {
protected:
    // `root` comes from a base class, which is built before this member, so the initialiser can
    // already use it.
    FakeWhisperCli cli{root / "fake"};
    std::string englishModel;
    std::string germanModel;

    void SetUp() override
    {
        // The config is not told of these two paths: the tests expect the unchanged model settings
        // to lead to them, so the file names have to match what those settings resolve to.
        englishModel = (runtime->places.modelsDir / "ggml-small.en-q8_0.bin").string();
        germanModel = (runtime->places.modelsDir / "ggml-small-q8_0.bin").string();
        Files::writeAtomically(englishModel, "model");
        Files::writeAtomically(germanModel, "model");
        config.whisperBinary = cli.path();
        // A fixed number makes "-t 3" predictable in every expected argument list; with 0 the
        // number would depend on the load of the cores.
        config.threads = 3;
        // The space in front and the newline at the end are there to be trimmed: the transcripts
        // are compared without them.
        cli.answer(" Hello from the test model.\n");
    }

    LocalWhisper whisper() const { return LocalWhisper(config, *runtime); }

    // Builds a LocalWhisper from the config as it stands at the call and keeps it alive until the
    // result is taken. Without `early` there is no check made while speaking. A failed
    // transcription throws from get().
    Transcript transcribe(const std::filesystem::path& wav, std::optional<LanguageCheck> early = {})
    {
        LocalWhisper local = whisper();
        return finish(scheduler, local.transcribe(wav, std::move(early))).get();
    }
};

TEST_F(LocalWhisperTest, ArgumentVectorsOfEachRun)
{
    struct Case {
        const char* name;
        const char* mode;
        double seconds;
        const char* vocabulary;
        const char* language;
        // A function and not a list, since the path of the recording is known only once the loop
        // has written it.
        std::function<Args(const std::string& wav)> expected;
    };
    const std::string en = englishModel;
    const std::string de = germanModel;
    const Case cases[] = {
        {"english", "english", 5, "", "en",
            [&](auto& w) {
                return Args{"-m", en, "-f", w, "-t", "3", "-np", "-l", "en", "-nt"};
            }},
        {"english 28.0 s", "english", 28.0, "", "en",
            [&](auto& w) {
                // 28.0 s still runs without timestamps ("-nt"); the next case, 0.1 s longer, must
                // leave the flag out, so the limit itself belongs to the short side.
                return Args{"-m", en, "-f", w, "-t", "3", "-np", "-l", "en", "-nt"};
            }},
        {"english 28.1 s", "english", 28.1, "", "en",
            [&](auto& w) {
                return Args{"-m", en, "-f", w, "-t", "3", "-np", "-l", "en"};
            }},
        {"vocabulary", "english", 5, " Tamblor, Kubernetes", "en",
            [&](auto& w) {
                return Args{"-m", en, "-f", w, "-t", "3", "-np", "-l", "en", "-nt", "--prompt", " Tamblor, Kubernetes"};
            }},
        {"empty language", "english", 5, "", "",
            [&](auto& w) {
                // An empty language setting is passed on as "auto", not as an empty argument.
                return Args{"-m", en, "-f", w, "-t", "3", "-np", "-l", "auto", "-nt"};
            }},
        {"german", "Deutsch", 5, "Grüße", "en",
            [&](auto& w) {
                // German mode takes the other model and "-l de" although the language setting says
                // "en", and its run has no "-np".
                return Args{"-m", de, "-f", w, "-t", "3", "-l", "de", "-nt", "--prompt", "Grüße"};
            }},
    };
    for (const auto& c : cases) {
        config.languageMode = c.mode;
        config.vocabulary = c.vocabulary;
        config.language = c.language;
        const auto wav = writeWav(std::string(c.name) + ".wav", c.seconds);
        // The fake's list grows over all the cases, so each is measured from here. Exactly one
        // more run also shows that five words, even from 28 s, bring no second pass.
        const auto before = cli.runs().size();
        EXPECT_EQ(transcribe(wav).text, "Hello from the test model.") << c.name;
        const auto runs = cli.runs();
        ASSERT_EQ(runs.size(), before + 1) << c.name;
        EXPECT_EQ(runs.back(), c.expected(wav.string())) << c.name;
    }
}

TEST_F(LocalWhisperTest, LanguageCheckArgumentsAndDetectedCode)
{
    cli.detects("de");
    const auto wav = writeWav("a.wav", 6);
    LocalWhisper local = whisper();
    // The 4.0 s are handed over as milliseconds, "-d 4000", so only part of the 6 s recording is
    // listened to. The check needs the multilingual model, as an English-only one can't tell
    // languages apart.
    const auto detected = finish(scheduler, local.detectLanguage(wav, 4.0)).get();
    EXPECT_EQ(detected.language, "de");
    EXPECT_EQ(cli.runs().back(),
        (Args{"-m", germanModel, "-f", wav.string(), "-t", "3", "-l", "auto", "-nt", "-dl", "-d", "4000"}));
}

// Without a threads setting every run reads the cores afresh: a recording made while a build
// keeps the computer busy takes one thread.
TEST_F(LocalWhisperTest, EachRunTakesTheCoresIdleAtItsStart)
{
    config.threads = 0;
    // Each pair gives the cores and their load, and what is left over is the thread count: 8 - 0.3
    // = 7.7 gives 7, 4 - 1.2 = 2.8 gives 2, and 8 - 25 is below zero, which still gives 1.
    std::vector<CoreLoad> readings = {{8, 0.3}, {8, 25.0}, {4, 1.2}};
    std::size_t next = 0;
    // `next` is captured by reference and moves on only after a run has been checked, so a run
    // gets the same reading however often it asks. The min() keeps the index inside the list once
    // all the readings are used.
    runtime->coreLoad = [&] { return readings[std::min(next, readings.size() - 1)]; };
    const auto wav = writeWav("a.wav", 2);
    for (const char* expected : {"7", "1", "2"}) {
        transcribe(wav);
        const auto run = cli.runs().back();
        const auto t = std::find(run.begin(), run.end(), "-t");
        // The number is the argument after "-t", so the flag must have been found before t + 1 is
        // read.
        ASSERT_NE(t, run.end());
        EXPECT_EQ(*(t + 1), expected) << "reading " << next;
        ++next;
    }
}

TEST_F(LocalWhisperTest, ShortTextFromLongAudioIsTranscribedAgain)
{
    cli.answer("Thank you.");
    const auto eight = writeWav("eight.wav", 8.0);
    EXPECT_EQ(transcribe(eight).text, "Thank you.");
    auto runs = cli.runs();
    // Two words from 8.0 s are too few, so the same recording is run a second time. The steps
    // below mark both limits: 7.9 s with the same two words adds one run (3 in all), and three
    // words from 8.0 s add one as well (4).
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].back(), "-nt");
    EXPECT_NE(runs[1].back(), "-nt"); // the second pass has timestamps on
    EXPECT_NE(
        logText().find("Only 2 word(s) from 8.0s of audio: transcribing again with timestamps on"), std::string::npos);

    transcribe(writeWav("short.wav", 7.9));
    EXPECT_EQ(cli.runs().size(), 3u);
    cli.answer("Thank you all.");
    transcribe(eight);
    EXPECT_EQ(cli.runs().size(), 4u);
}

TEST_F(LocalWhisperTest, FailedSecondPassKeepsTheFirstText)
{
    // Two words from 8 s are what sets off the second pass; a longer answer would never reach the
    // failing branch.
    cli.answer("Thank you.");
    // The second pass (timestamps on, so no "-nt") fails: a wrapper answers with status 1 then.
    const std::string wrapper = (root / "wrapper.sh").string();
    // The spaces around $* let the pattern match "-nt" as a whole argument even when it is the
    // last one. A run with it is handed to the fake by exec; a run without it falls through to the
    // error and status 1.
    Files::writeAtomically(wrapper,
        "#!/bin/sh\ncase \" $* \" in *\" -nt \"*) exec '" + cli.path()
            + "' \"$@\";; esac\necho 'error: boom' >&2; exit 1\n");
    ::chmod(wrapper.c_str(), 0755);
    config.whisperBinary = wrapper;
    EXPECT_EQ(transcribe(writeWav("eight.wav", 8.0)).text, "Thank you.");
    EXPECT_NE(logText().find("keeping the first text"), std::string::npos);
}

TEST_F(LocalWhisperTest, AutomaticModeUsesTheEarlyCheckOrWaitsAtMostTwoAndAHalfSeconds)
{
    config.languageMode = "automatic";
    const auto wav = writeWav("a.wav", 5);

    // This check has its answer before the transcription begins, so no clock time passes (0.00s).
    // French is not German, so the recording is transcribed as English.
    LanguageCheck french(scheduler);
    french.succeed(std::string("fr"));
    EXPECT_EQ(transcribe(wav, french).language, "en");
    EXPECT_NE(logText().find("Language check: fr (0.00s, checked while speaking)"), std::string::npos);

    LanguageCheck pending(scheduler);
    LocalWhisper local = whisper();
    auto outcome = launch(local.transcribe(wav, pending));
    // One millisecond short of the limit nothing may have started: the one run counted is still
    // the French case's. The next millisecond ends the wait, and English is used.
    scheduler.advance(2499ms);
    EXPECT_FALSE(outcome->done);
    EXPECT_EQ(cli.runs().size(), 1u);
    scheduler.advance(1ms);
    ASSERT_TRUE(scheduler.waitUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->get().language, "en");
    EXPECT_NE(logText().find("Language check: not ready, using English (2.50s)"), std::string::npos);
    pending.succeed(std::string("de")); // too late: dropped

    // An early check without an answer leads to the quick check, which finds German.
    cli.detects("de");
    // Finished but without a language, unlike `pending`, which had not finished at all: here the
    // quick check runs instead of the wait going on.
    LanguageCheck empty(scheduler);
    empty.succeed(std::nullopt);
    const Transcript german = transcribe(wav, empty);
    EXPECT_EQ(german.language, "de");
    const auto runs = cli.runs();
    // Two runs come from the French and the late check, one from the quick check and one from the
    // German transcription. A late "de" that still counted would have added to them.
    ASSERT_EQ(runs.size(), 4u);
    // A detection run ends in "-dl", "-d" and the milliseconds, so "-dl" is third from the end.
    EXPECT_EQ(runs[2][runs[2].size() - 3], "-dl");
    EXPECT_EQ(runs[3], (Args{"-m", germanModel, "-f", wav.string(), "-t", "3", "-l", "de", "-nt"}));
}

TEST_F(LocalWhisperTest, EscapeDuringTheLanguageWaitLeavesAtOnce)
{
    config.languageMode = "automatic";
    const auto wav = writeWav("a.wav", 5);
    LocalWhisper local = whisper();

    // Waiting for an early check that has not answered yet.
    LanguageCheck pending(scheduler);
    CancellationSource escape;
    auto early = launch(local.transcribe(wav, pending, escape.token()));
    // The clock is not moved after the cancel, so being done can't come from the 2.5 s running
    // out.
    escape.cancel();
    scheduler.runPending();
    ASSERT_TRUE(early->done) << "waited out the 2.5 s";
    EXPECT_THROW(early->get(), Cancelled);

    // Waiting for the quick check: its detection is ended too, not left to run.
    cli.sleeps(600);
    CancellationSource again;
    auto quick = launch(local.transcribe(wav, std::nullopt, again.token()));
    // Waits for the process itself, so that the cancel meets a detection under way and not one
    // still to be started.
    ASSERT_TRUE(pollUntil(scheduler, [&] { return cli.pids().size() == 1; }));
    again.cancel();
    scheduler.runPending();
    ASSERT_TRUE(quick->done) << "waited out the 2.5 s";
    EXPECT_THROW(quick->get(), Cancelled);
    // The operation ends at once, but the process takes real time to go, hence the polling.
    EXPECT_TRUE(pollUntil(scheduler, [&] { return !isProcessAlive(cli.pids().front()); }));
    // No second run followed (the one ended may have gone before it wrote down its arguments).
    EXPECT_LE(cli.runs().size(), 1u);
}

TEST_F(LocalWhisperTest, FailureDetails)
{
    const auto wav = writeWav("a.wav", 2);
    struct Case {
        const char* stdoutText;
        const char* stderrText;
        int status;
        const char* description;
    };
    // The description joins the last three lines of stderr that aren't blank, trimmed, with " | ":
    // of "one", "two", "three" and "  four  " the first is dropped. Without any stderr it ends
    // after the colon. Status 0 is still a failure when there is no text and stderr tells of an
    // error.
    const Case cases[] = {
        {"", "", 3, "whisper.cpp failed: exit 3: "},
        {"", "one\n\ntwo\nthree\n  four  \n", 1, "whisper.cpp failed: exit 1: two | three | four"},
        {"", "read_audio_data: reading\nerror: failed to read audio file\n", 0,
            "whisper.cpp failed: exit 0: read_audio_data: reading | error: failed to read audio file"},
    };
    for (const auto& c : cases) {
        cli.answer(c.stdoutText, c.stderrText, c.status);
        LocalWhisper local = whisper();
        auto outcome = finish(scheduler, local.transcribe(wav, std::nullopt));
        try {
            // This has to throw; if it returns, the next line fails the test.
            outcome.get();
            ADD_FAILURE() << c.description;
        } catch (const TranscriptionError& error) {
            EXPECT_EQ(error.kind(), TranscriptionError::Kind::whisperFailed);
            EXPECT_EQ(error.description(), c.description);
        }
    }
}

TEST_F(LocalWhisperTest, MissingProgramOrModel)
{
    const auto wav = writeWav("a.wav", 2);
    // A set program that is missing wins over one on the search path.
    runtime->places.searchPath = (root / "fake").string();
    config.whisperBinary = (root / "missing" / "whisper-cli").string();
    LocalWhisper missingProgram = whisper();
    EXPECT_FALSE(missingProgram.binaryPath());
    try {
        finish(scheduler, missingProgram.transcribe(wav, std::nullopt)).get();
        ADD_FAILURE();
    } catch (const TranscriptionError& error) {
        EXPECT_EQ(error.kind(), TranscriptionError::Kind::whisperNotFound);
    }
    // With no program set, the search path given above is used and leads to the fake.
    config.whisperBinary = "";
    EXPECT_EQ(whisper().binaryPath(), cli.path());

    // A model set by its full path is not replaced when it is missing, although the fixture's
    // English model is there to be used: the error names the path that was set.
    config.localModel = (root / "nowhere" / "custom.bin").string();
    LocalWhisper missingModel = whisper();
    try {
        finish(scheduler, missingModel.transcribe(wav, std::nullopt)).get();
        ADD_FAILURE();
    } catch (const TranscriptionError& error) {
        EXPECT_EQ(error.description(), "Model not found: " + config.localModel);
    }
}

TEST_F(LocalWhisperTest, CandidateProgramsInOrder)
{
    SpeechPlaces places;
    places.toolsDir = "/opt/t/libexec/tamblor";
    // The empty entry between the two colons and the relative one must not become candidates;
    // "/a/bin" and "/b" remain, in their order, after the tools directory and the two fixed
    // places.
    places.searchPath = "/a/bin::relative/bin:/b";
    EXPECT_EQ(LocalWhisper::candidateBinaries(places),
        (std::vector<std::string>{"/opt/t/libexec/tamblor/whisper-cli", "/usr/local/bin/whisper-cli",
            "/usr/bin/whisper-cli", "/a/bin/whisper-cli", "/b/whisper-cli"}));
}

TEST_F(LocalWhisperTest, ResolvingModelSettings)
{
    SpeechPlaces places = runtime->places;
    const auto bundled = root / "bundled";
    places.bundledModelsDir = bundled;
    // The fixture's own models would be found first, so they go, and the lookup has to turn to the
    // bundled ones.
    std::filesystem::remove(englishModel);
    std::filesystem::remove(germanModel);
    std::filesystem::create_directories(bundled);
    Files::writeAtomically(bundled / "ggml-base.bin", "m");
    Files::writeAtomically(bundled / "ggml-base.en.bin", "m");
    Files::writeAtomically(bundled / "notes.txt", "m");
    Files::writeAtomically(places.modelsDir / "custom.bin", "m");

    const auto& en = SpeechModel::english();
    const auto& de = SpeechModel::german();
    // The model asked for exists nowhere, so a bundled one of the same language stands in: the
    // ".en" file for English, the one without it for German.
    EXPECT_EQ(LocalWhisper::resolve(places, "small.en-q8_0", en), (bundled / "ggml-base.en.bin").string());
    EXPECT_EQ(LocalWhisper::resolve(places, "small-q8_0", de), (bundled / "ggml-base.bin").string());
    EXPECT_EQ(LocalWhisper::resolve(places, "custom.bin", en), (places.modelsDir / "custom.bin").string());
    // An absolute path comes back as it is, with no look at whether the file exists.
    EXPECT_EQ(LocalWhisper::resolve(places, "/x/y.bin", en), "/x/y.bin");
    places.bundledModelsDir.reset();
    // With no bundled directory and no such model, the answer is the language's usual file in the
    // models directory, even though that file was removed above: a resolved path need not exist.
    EXPECT_EQ(LocalWhisper::resolve(places, "tiny", en), (places.modelsDir / "ggml-small.en-q8_0.bin").string());
}

TEST_F(LocalWhisperTest, AudioSecondsFromTheFileSize)
{
    // 44 bytes are the length of a plain WAV header, so no samples are left and the duration is 0.
    // A missing file also gives 0 and doesn't throw.
    Files::writeAtomically(root / "header.wav", std::string(44, '\0'));
    EXPECT_EQ(LocalWhisper::audioSeconds(root / "header.wav"), 0.0);
    EXPECT_EQ(LocalWhisper::audioSeconds(root / "missing.wav"), 0.0);
    EXPECT_DOUBLE_EQ(LocalWhisper::audioSeconds(writeWav("a.wav", 2.5)), 2.5);
}

TEST_F(LocalWhisperTest, WarmUpRunsAndLeavesNoFile)
{
    // Automatic mode uses two models, so the warm-up makes two runs: an English transcription,
    // then a language check on 1000 ms.
    config.languageMode = "automatic";
    cli.detects("en");
    LocalWhisper local = whisper();
    finish(scheduler, local.warmUp()).get();
    const auto runs = cli.runs();
    ASSERT_EQ(runs.size(), 2u);
    // Index 6 follows the pairs "-m", "-f" and "-t"; "-np" there marks the English run. Index 3 is
    // the path of the audio made for the warm-up, which must be gone afterwards.
    EXPECT_EQ(runs[0][6], "-np");
    EXPECT_EQ(runs[0].back(), "-nt");
    EXPECT_EQ((Args(runs[1].end() - 4, runs[1].end())), (Args{"-nt", "-dl", "-d", "1000"}));
    EXPECT_TRUE(runs[0][3].find("corvela-warmup-") != std::string::npos);
    EXPECT_TRUE(leftoverAudio().empty());
    EXPECT_NE(logText().find("Local model warmed up in"), std::string::npos);

    // German mode with only the German model: nothing happens.
    std::filesystem::remove(englishModel);
    config.languageMode = "german";
    LocalWhisper german = whisper();
    finish(scheduler, german.warmUp()).get();
    EXPECT_EQ(cli.runs().size(), 2u);
}

// Quitting while the kept-loaded server works on the warm-up: the warm-up ends silently, and
// nothing falls back to whisper-cli.
TEST_F(LocalWhisperTest, ACancelledWarmUpEndsSilentlyWithoutAFallback)
{
    // The server is put beside the fake whisper-cli, where it is looked for.
    const auto server = std::filesystem::path(cli.path()).parent_path() / "whisper-server";
    Files::writeAtomically(server,
        "#!/bin/sh\nexec python3 '" + tamblor::testSourceDir() + "/tests/fixtures/fake_whisper_server.py' \"$@\"\n");
    std::filesystem::permissions(server, std::filesystem::perms::owner_all);
    Files::writeAtomically(englishModel + ".reply", "200\n Hello");
    Files::writeAtomically(englishModel + ".delay", "600");
    config.keepLoadedMinutes = 10;
    CancellationSource quit;
    LocalWhisper local = whisper();
    auto outcome = launch(local.warmUp(quit.token()));
    // The server starts on the virtual clock's health checks: move it along.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // Two clocks run here: the server is a real process that needs real time, hence the 60 s
    // deadline, while the health checks wait on virtual time. Each turn gives the server up to 10
    // ms and moves the virtual clock by 50 ms. The ".requests" file shows that the server has been
    // asked.
    while (!std::filesystem::exists(englishModel + ".requests") && std::chrono::steady_clock::now() < deadline) {
        scheduler.waitUntil([&] { return std::filesystem::exists(englishModel + ".requests"); }, 10ms);
        scheduler.advance(50ms);
    }
    ASSERT_TRUE(std::filesystem::exists(englishModel + ".requests")) << logText();
    quit.cancel();
    ASSERT_TRUE(scheduler.waitUntil([&] { return outcome->done; }));
    // Must not throw: a cancelled warm-up ends like a finished one, whereas a cancelled
    // transcription throws Cancelled.
    outcome->get();
    EXPECT_TRUE(cli.runs().empty());
    EXPECT_EQ(logText().find("falling back"), std::string::npos) << logText();
    EXPECT_EQ(logText().find("Warm-up failed"), std::string::npos) << logText();
    // A PID of 0 means that no server is left running after the cancel.
    EXPECT_EQ(runtime->englishServer.runningPID(), 0);
}

TEST_F(LocalWhisperTest, CancellationStopsTheRun)
{
    cli.sleeps(10);
    CancellationSource source;
    LocalWhisper local = whisper();
    auto outcome = launch(local.transcribe(writeWav("a.wav", 2), std::nullopt, source.token()));
    // The cancel has to come once the program has noted its arguments, or there would be no
    // running process for it to end.
    ASSERT_TRUE(pollUntil(scheduler, [&] { return cli.runs().size() == 1; }));
    source.cancel();
    ASSERT_TRUE(scheduler.waitUntil([&] { return outcome->done; }));
    EXPECT_THROW(outcome->get(), Cancelled);
    // The program was ended during its sleep, not waited for.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(cli.path()).parent_path() / "woke"));
}

} // namespace
