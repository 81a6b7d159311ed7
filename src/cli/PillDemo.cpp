/*
 * Steps a live pill window through a fixed list of scenarios, printing each label, waiting, and
 * saving a PNG when a folder is given. The scenario loop and a detached level loop share one
 * controller; the level loop keeps feeding random levels into its model until the cancellation
 * source fires. Scenarios build on the state the previous one left, so their order matters. An
 * optional timing pass runs first on the same pill, and the position is set again after it.
 */
#include "cli/PillDemo.h"

#include "pill/PillWindow.h"
#include "pill/PillWindowController.h"
#include "support/Cancellation.h"
#include "support/Scheduler.h"
#include "support/MainThread.h"

#include <QImage>
#include <QPainter>
#include <QString>

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>

namespace tamblor::PillDemo {

namespace {

using Phase = PillModel::Phase;

// Capped at 1e9 s so the cast cannot overflow: even counted in nanoseconds that is 1e18, below the
// 64-bit limit of about 9.2e18.
Scheduler::Duration seconds(double value)
{
    return std::chrono::duration_cast<Scheduler::Duration>(std::chrono::duration<double>(std::min(value, 1e9)));
}

void printLine(std::ostream& out, std::string_view text)
{
    out << text << '\n';
    // Flushed at once so each label appears while its scenario is showing, even when the output is
    // a buffered pipe.
    out.flush();
}

// Moves the level bars as a live microphone would, every 0.08 s, until the token fires.
Task<void> pushLevels(Scheduler& scheduler, std::shared_ptr<PillWindowController> pill, CancellationToken token)
{
    // As a coroutine parameter the shared pointer keeps the pill alive for as long as this loop
    // runs; the scheduler is only referenced and must outlive it.
    std::mt19937 random{std::random_device{}()};
    // The distribution leaves out its upper bound, so the next float above 0.8 is given to let 0.8
    // itself occur.
    std::uniform_real_distribution<float> level(0.05f, std::nextafter(0.8f, 1.0f));
    while (true) {
        // The sleep yields false when the token fires, which is the loop's only way out.
        const bool ticked = co_await scheduler.sleep(std::chrono::milliseconds(80), token);
        if (!ticked)
            break;
        pill->model().push(level(random));
    }
}

// How long show() and hide() take in two positions, and the window's state after switching.
Task<void> timing(Scheduler& scheduler, std::shared_ptr<PillWindowController> pill, std::ostream& out)
{
    using Clock = std::chrono::steady_clock;
    // Rounded to whole milliseconds, so a call that takes 0.3 ms prints as 0.
    auto milliseconds = [](Clock::time_point start) {
        return fmt::format("{:.0f}", std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    };
    for (const std::string position : {"bottom", "notch"}) {
        pill->setPosition(position);
        std::string shows;
        std::string hides;
        for (int i = 0; i < 8; ++i) {
            // The pauses lie outside the measured spans and keep show() and hide() 0.4 s apart.
            const bool waited = co_await scheduler.sleep(seconds(0.4));
            (void)waited;
            auto start = Clock::now();
            pill->show(PillModel::Listening{RecordingMode::hold});
            shows += (i ? ", " : "") + milliseconds(start);
            const bool waitedAgain = co_await scheduler.sleep(seconds(0.4));
            (void)waitedAgain;
            start = Clock::now();
            pill->hide();
            hides += (i ? ", " : "") + milliseconds(start);
        }
        printLine(out, "show() " + position + ": " + shows + " ms; hide(): " + hides + " ms");
    }
    // The loop above ends in the notch, so the first entry changes nothing; the rest go notch to
    // bottom, bottom to top, top to notch and notch to bottom.
    for (const std::string position : {"notch", "bottom", "top", "notch", "bottom"}) {
        pill->setPosition(position);
        pill->show(PillModel::Listening{RecordingMode::hold});
        const bool shown = co_await scheduler.sleep(seconds(0.5));
        (void)shown;
        printLine(out, "after switching to " + position + ": " + pill->debugDescription());
        pill->hide();
        const bool hidden = co_await scheduler.sleep(seconds(0.3));
        (void)hidden;
    }
}

} // namespace

// Upper-case letters count as outside the kept set too, and a run at either end of the label still
// leaves its dash. The number is padded to two digits so that names sort in scenario order: "last
// 30 s" as number 3 gives "03-last-30-s".
std::string fileName(const std::string& prefix, int number, const std::string& label)
{
    std::string part;
    bool inRun = false;
    for (const char c : label) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (kept) {
            part += c;
            inRun = false;
        } else if (!inRun) {
            // Only the first character of a run writes a dash, so the comma and space in
            // "hands-free, timer" become one.
            part += '-';
            inRun = true;
        }
    }
    return fmt::format("{}-{:02d}-{}.png", prefix, number, part);
}

QImage snapshot(const PillWindowController& pill)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    constexpr int margin = 24;
    PillWindow& panel = pill.panel();
    const double ratio = std::max(1.0, panel.devicePixelRatioF());
    const QSize size(panel.width() + 2 * margin, panel.height() + 2 * margin);
    // Sized in device pixels: a 200 by 40 panel at ratio 2 is 248 by 88 with its margins, so the
    // image is 496 by 176.
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter is created, so painting below uses points and the margin needs no
    // scaling.
    image.setDevicePixelRatio(ratio);
    // A new QImage holds uninitialised memory; without the fill the margin would show garbage.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // DrawChildren alone leaves out the window background, which would otherwise be painted behind
    // the pill.
    panel.render(&painter, QPoint(margin, margin), QRegion(), QWidget::DrawChildren);
    painter.end();
    return image;
}

// The request is copied into the coroutine, but the stream, scheduler and screens are references
// and must outlive the whole run.
Task<int> run(PillDemoRequest request, std::ostream& out, Scheduler& scheduler, Screens& screens)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    auto pill = std::make_shared<PillWindowController>(scheduler, screens, std::nullopt);
    pill->model().setLook(request.look);
    // The notch flag wins over any position in the request.
    pill->setPosition(request.notch ? "notch" : request.position);

    CancellationSource stopLevels;
    pushLevels(scheduler, pill, stopLevels.token()).detach();

    const char* timingSwitch = std::getenv("TAMBLOR_PILL_TIMING");
    if (timingSwitch && std::string_view(timingSwitch) == "1") {
        co_await timing(scheduler, pill, out);
        // The timing pass leaves the pill at "bottom", so the requested position is set again.
        pill->setPosition(request.notch ? "notch" : request.position);
    }

    struct Scenario {
        std::string label;
        std::function<void(PillWindowController&)> apply;
        bool hides;
    };
    // Flags are carried from one entry to the next, which is why "note" first resets the elapsed
    // time of 285 and "edit selection" first turns the note flag off. Moving or removing an entry
    // means checking what its neighbours undo.
    const std::vector<Scenario> scenarios = {
        {"listening", [](auto& p) { p.show(PillModel::Listening{RecordingMode::hold}); }, false},
        {"hands-free, timer",
            [](auto& p) {
                p.show(PillModel::Listening{RecordingMode::handsFree});
                p.model().setElapsed(102);
            },
            false},
        {"last 30 s", [](auto& p) { p.model().setElapsed(285); }, false},
        {"note",
            [](auto& p) {
                p.model().setElapsed(0);
                p.model().setIsNote(true);
            },
            false},
        {"edit selection",
            [](auto& p) {
                p.model().setIsNote(false);
                p.model().setIsEdit(true);
            },
            false},
        {"muted",
            [](auto& p) {
                p.model().setIsEdit(false);
                p.model().setIsMuted(true);
            },
            false},
        {"live words",
            [](auto& p) {
                p.model().setIsMuted(false);
                p.setLive("so we meet at the station at", "nine");
            },
            false},
        {"transcribing", [](auto& p) { p.show(PillModel::Transcribing{}); }, false},
        {"before and after",
            [](auto& p) {
                p.show(PillModel::Compare{"Polished", "sparkles",
                    "ok so um the meeting is moved to thursday i think at like three",
                    "The meeting has moved to Thursday at three."});
            },
            true},
        {"notice",
            [](auto& p) {
                p.show(PillModel::Notice{"Saved to Inbox", "tray.and.arrow.down.fill"});
            },
            true},
        {"message",
            [](auto& p) {
                p.show(PillModel::Message{"Nothing to scratch", false});
            },
            true},
        {"error",
            [](auto& p) {
                p.show(PillModel::Message{"Cleanup failed; typed as heard", true});
            },
            true},
    };

    const std::string prefix = request.notch ? "notch" : request.look;
    int number = 0;
    for (const auto& scenario : scenarios) {
        scenario.apply(*pill);
        // The hide falls due one second after the wait below: with 3 s per scenario it is due at 4
        // s, so the picture taken at 3 s still shows the pill.
        if (scenario.hides)
            pill->scheduleHide(request.seconds + 1);
        printLine(out, scenario.label);
        const bool waited = co_await scheduler.sleep(seconds(request.seconds));
        (void)waited;
        if (!request.folder)
            continue;
        const QImage image = snapshot(*pill);
        if (image.isNull())
            continue;
        // Counted only for usable images, so a skipped one leaves no gap in the numbering.
        ++number;
        const auto path = std::filesystem::path(*request.folder) / fileName(prefix, number, scenario.label);
        image.save(QString::fromStdString(path.string()), "PNG"); // a failed write is not reported
    }

    // The level loop is detached and would go on running after this function returns if it were
    // not cancelled here.
    stopLevels.cancel();
    pill->hide();
    // The level loop ends on its own post; it holds the pill until then.
    co_return 0;
}

} // namespace tamblor::PillDemo
