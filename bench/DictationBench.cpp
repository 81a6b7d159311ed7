// Run inside tests/desktop/session: build/bench/bin/dictation_bench
// Taps Right Alt on the X server 30 times with the real keyboard monitor, microphone (PulseAudio),
// sounds and clipboard, and prints the main thread's time inside each press (goal: a median of
// 2 ms or less; a press over 50 ms is logged as slow) and the time from the key going down to the
// microphone being open. The pill window is not built yet: its drawing is not counted.
#include "BenchKeyDelegate.h"
#include "BenchTiming.h"
#include "dictation/DictationController.h"
#include "input/KeyboardMonitor.h"
#include "pill/PillPresenter.h"
#include "platform/linux/MprisMediaPlayers.h"
#include "platform/linux/PulseAudioDevices.h"
#include "platform/linux/PulseAudioInput.h"
#include "platform/linux/PulseConnection.h"
#include "platform/linux/PulseSounds.h"
#include "platform/linux/QtPasteboard.h"
#include "platform/linux/X11KeyEvents.h"
#include "platform/linux/X11KeyState.h"
#include "platform/linux/X11OwnKeyPosts.h"
#include "recognition/SpeechRuntime.h"
#include "recognition/WhisperLiveAnalyzer.h"
#include "recognition/WhisperServer.h"
#include "support/QtScheduler.h"
#include "support/SerialQueue.h"
#include "support/WorkerPool.h"

#include "platform/XTestClient.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

using namespace tamblor;
using namespace tamblor::bench;

namespace {

// Measures hotkey latency by sending synthetic key events to the X server and running Qt's event
// loop on the main thread until the controller reaches the expected state. A press travels from
// the XTest client through the keyboard monitor to a timing delegate, which hands it to the
// dictation controller. The delegate stores when the press arrived and how long the controller
// held the thread, while the main loop times the wait for the microphone. Each tap is followed by
// a wait for idle, so that the next press starts a new dictation.
constexpr int xAltR = 108;
constexpr int presses = 30;

// A pill without a window: the model only.
class ModelOnlyPill final : public PillPresenter {
public:
    PillModel& model() override { return m_model; }
    std::string position() const override { return "bottom"; }
    void setPosition(const std::string&) override {}
    void show(const PillModel::Phase& phase) override { m_model.setPhase(phase); }
    void hide() override { m_model.setPhase(PillModel::Hidden{}); }
    // Ignoring the delay leaves the last phase in the model until a later show or hide replaces
    // it.
    void scheduleHide(double) override {}
    void setLive(const std::string&, const std::string&) override {}
    void resize() override {}
    void preview(double) override {}
    std::string debugDescription() const override { return "model only"; }

private:
    PillModel m_model;
};

// Forwards the monitor's calls to the controller, timing each press on the main thread.
class TimedDelegate final : public ForwardingKeyDelegate {
public:
    using ForwardingKeyDelegate::ForwardingKeyDelegate;
    void hotkeyPressed() override
    {
        // Stored before forwarding, so that main can subtract its own key-down time. The duration
        // below ends when the controller returns, so work it leaves for the event loop or the pool
        // is not counted.
        pressedAt = Clock::now();
        ForwardingKeyDelegate::hotkeyPressed();
        pressTimes.push_back(ms(Clock::now() - pressedAt));
    }

    // Holds the latest press only: each press overwrites it, so main has to read it before sending
    // the next one.
    Clock::time_point pressedAt;
    std::vector<double> pressTimes;
};

// Returns true at once if the condition already holds, without running any events. The limit is
// checked between passes, so a slow event handler can carry the wait past it.
bool spinUntil(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        // Without WaitForMoreEvents this returns as soon as nothing is pending. The loop therefore
        // keeps a core busy, but notices a change without a sleep's delay.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Comes first because Qt's clipboard and event loop need the application object; as the first
    // local it is also destroyed last.
    QGuiApplication app(argc, argv);
    QtScheduler scheduler;
    WorkerPool pool(&scheduler, 4, "bench");
    SerialQueue soundQueue(&scheduler, "corvela.sounds");
    SerialQueue mediaQueue(&scheduler, "local.corvela.media");
    auto connection = std::make_shared<PulseConnection>("Tamblor bench");
    PulseAudioInput microphone(connection);
    PulseAudioDevices audioDevices(connection);
    PulseSounds sounds(connection, PulseSounds::installedFolders());
    X11KeyEvents keyEvents(std::make_shared<X11OwnKeyPosts>());
    X11KeyState keyState;
    QtPasteboard pasteboard(scheduler);
    MprisMediaPlayers mediaPlayers;
    WhisperLiveAnalyzer analyzer(SpeechPlaces::forThisProcess());
    const auto pidFolder = std::filesystem::temp_directory_path();
    WhisperServer english(scheduler, pool, "english", pidFolder / "dictation-bench-english.pid");
    WhisperServer multilingual(scheduler, pool, "multilingual", pidFolder / "dictation-bench-multilingual.pid");
    SpeechRuntime speech{scheduler, pool, english, multilingual, SpeechPlaces::forThisProcess(), {}};
    ModelOnlyPill pill;

    Config config;
    DictationController::Services services{scheduler, pool, soundQueue, mediaQueue, microphone, audioDevices,
        pasteboard, mediaPlayers, analyzer, keyState, sounds, speech, pill, {}, {}, {}};
    auto controller = DictationController::create(std::move(services), config, Env{});
    // The monitor and the controller get this same hotkey, and it has to be the key that xAltR
    // presses. Otherwise the first press times out.
    const Hotkey hotkey = *Hotkey::parse("right_option");
    controller->applySettings(config, Env{}, PersonalDictionary{}, hotkey, Hotkey::parse("right_control"));
    auto delegate = std::make_shared<TimedDelegate>(controller);
    KeyboardMonitor monitor(hotkey, keyEvents, scheduler);
    monitor.setDelegate(delegate);
    // Empty until the monitor answers, so the check below catches both a refusal and a timeout.
    std::optional<bool> running;
    monitor.start([&running](bool outcome) { running = outcome; });
    spinUntil([&] { return running.has_value(); }, std::chrono::seconds(5));
    if (running != true) {
        fmt::print("The keyboard monitor did not start: run inside tests/desktop/session\n");
        return 1;
    }

    testing::XTestClient client;
    std::vector<double> toPress;
    std::vector<double> toMicOpen;
    for (int i = 0; i < presses; ++i) {
        // Taken before the request is sent, so both key-down figures include the trip through the
        // X server.
        const auto down = Clock::now();
        client.key(xAltR, true);
        client.sync();
        // The recording state alone is not enough: the name must also have moved on from this
        // exact label, ellipsis character included. If the controller's label changed, the wait
        // could end before the microphone is open.
        if (!spinUntil([&] { return controller->micName() != "opening…" && controller->state().isRecording(); },
                std::chrono::seconds(5))) {
            fmt::print("The microphone did not open (press {})\n", i + 1);
            return 1;
        }
        toMicOpen.push_back(ms(Clock::now() - down));
        // For example, with the key down at 0 ms, the press handled at 1.5 ms and the microphone
        // open at 30 ms, this adds 1.5 and the line above adds 30.
        toPress.push_back(ms(delegate->pressedAt - down));
        client.key(xAltR, false); // a tap: nothing is recorded
        client.sync();
        spinUntil([&] { return controller->state() == DictationController::State::idle(); }, std::chrono::seconds(5));
    }

    fmt::print("Presses: {}, microphone: {}\n", presses, controller->micName());
    fmt::print("Main thread inside a press: median {:.3f} ms, 90th percentile {:.3f} ms, slowest {:.3f} ms "
               "(goal: median <= 2 ms; over 50 ms is logged)\n",
        percentile(delegate->pressTimes, 0.5), percentile(delegate->pressTimes, 0.9),
        percentile(delegate->pressTimes, 1.0));
    fmt::print("Key down to the press being handled: median {:.2f} ms\n", percentile(toPress, 0.5));
    fmt::print("Key down to the microphone open: median {:.1f} ms, 90th percentile {:.1f} ms, slowest {:.1f} ms\n",
        percentile(toMicOpen, 0.5), percentile(toMicOpen, 0.9), percentile(toMicOpen, 1.0));

    // The monitor stops first so that no new press reaches the controller while it cancels. The
    // pool is then drained while the locals its jobs may use still exist.
    monitor.stop();
    controller->cancelEverything(false);
    controller.reset();
    pool.waitForIdle();
    return 0;
}
