// The pill's drawing cost: one frame of each phase at 2 device pixels per point (goal ≤ 2 ms),
// and the main thread's CPU share while the pill shows "Transcribing" with its moving bars (goal
// ≤ 3 % of one core). Offscreen Qt: cmake --preset bench && cmake --build --preset bench &&
// build/bench/bin/pill_bench
#include "pill/Icons.h"
#include "pill/PillPlacement.h"
#include "pill/PillView.h"
#include "pill/PillWindowController.h"
#include "platform/sim/SimScreens.h"
#include "support/QtScheduler.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <ctime>
#include <functional>

namespace {

using namespace tamblor;

// Measures the pill in two ways. paintFrame puts a model into one of the listed phases and draws
// it into an image again and again, without a window. transcribingCpu shows the pill through its
// window controller, lets a real event loop run for five seconds and compares the thread's CPU
// time with the time passed. The phases are picked by their position in the list, which ties the
// list to the range registered for paintFrame.
struct Phase {
    const char* name;
    std::function<void(PillModel&)> set;
};

const std::vector<Phase>& phases()
{
    static const std::vector<Phase> all = {
        {"listening", [](PillModel& m) { m.setPhase(PillModel::Listening{RecordingMode::hold}); }},
        {"live",
            [](PillModel& m) {
                m.setPhase(PillModel::Listening{RecordingMode::handsFree});
                m.setElapsed(42);
                m.setLiveWords({"so", "this", "is", "what", "the", "live", "words", "look", "like", "now"});
            }},
        {"transcribing",
            [](PillModel& m) {
                m.setPhase(PillModel::Transcribing{});
                m.setSendArmed(true);
            }},
        {"message",
            [](PillModel& m) {
                m.setPhase(PillModel::Message{"No speech heard · retry from menu", true});
            }},
        {"notice",
            [](PillModel& m) {
                m.setPhase(PillModel::Notice{"Saved to Inbox", "tray.and.arrow.down.fill"});
            }},
        {"card",
            [](PillModel& m) {
                m.setPhase(PillModel::Compare{"Translated into German", "character.bubble.fill",
                    "Hello there, how are you doing today? I wanted to ask about the meeting tomorrow.",
                    "Hallo, wie geht es dir heute? Ich wollte nach dem Treffen morgen fragen."});
            }},
    };
    return all;
}

void paintFrame(benchmark::State& state)
{
    const Phase& phase = phases()[std::size_t(state.range(0))];
    state.SetLabel(phase.name);
    PillModel model;
    // Fills in sound levels that cycle through 0, 0.25, 0.5, 0.75 and 1; the fourteenth is 0.75.
    for (int i = 0; i < 14; ++i)
        model.push(float(i % 5) / 4);
    phase.set(model);
    // Has to follow the phase being set, since the size is worked out from the model's content.
    const PillModel::Size size = PillPlacement::pillSize(model);
    const QSizeF window(size.width, size.height);
    PillView view(model, Icons::builtIn());
    QImage image(int(window.width() * 2), int(window.height() * 2), QImage::Format_ARGB32_Premultiplied);
    // The image has twice the pixels each way; with this ratio the painter still works in points,
    // so a 100-point pill fills 200 pixels.
    image.setDevicePixelRatio(2);
    // Grows by a sixtieth of a second per frame, so successive frames are laid out for different
    // moments, as in an animation at 60 frames a second.
    double t = 0;
    for (auto _ : state) {
        // What a window does per frame: lay out with the moving values, clear, paint.
        PillMotion motion = PillMotion::settled(model, t += 1.0 / 60);
        const PillLayout layout = view.layout(window, motion);
        // The image is reused, so the last frame would show through wherever the pill is
        // translucent.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        view.paint(painter, layout, false);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
// Both ends count, which makes six runs, one per phase; a phase added to the list needs a higher
// end here.
BENCHMARK(paintFrame)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// Counts only the time the calling thread spends on a processor: waiting in an event loop adds
// nothing, nor does work on other threads.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void transcribingCpu(benchmark::State& state)
{
    // A scheduler on Qt's real event loop, as the animation has to run in real time while the loop
    // below turns.
    QtScheduler scheduler;
    SimScreens screens({SimScreens::plain({0, 0, 1920, 1080}, 48)});
    PillWindowController pill(scheduler, screens, std::nullopt);
    pill.show(PillModel::Transcribing{});
    for (auto _ : state) {
        const double cpu = threadSeconds();
        QElapsedTimer wall;
        wall.start();
        QEventLoop loop;
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        // Divides by the measured time, as the timer may fire a little late: 0.1 s of CPU over 5 s
        // gives 0.02, shown as 2 percent.
        const double share = (threadSeconds() - cpu) / (double(wall.nsecsElapsed()) / 1e9);
        state.counters["main_thread_cpu_percent"] = share * 100;
    }
    pill.hide();
}
// One iteration already lasts five seconds, so the library isn't left to choose the number. The
// thread mostly waits, hence the wall clock; the result to read is the counter.
BENCHMARK(transcribingCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The 0 keeps a platform already set in the environment; offscreen is just the default.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
