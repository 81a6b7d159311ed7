#pragma once

#include "pill/PillPresenter.h"
#include "support/Scheduler.h"

#include <optional>
#include <string>
#include <vector>

namespace tamblor::test {

// A pill that records what it is asked to do, each with its time on the scheduler's clock, and
// applies to its model what the window controller does on show and hide: a fresh listening phase
// resets the recording details; show and hide cancel a pending delayed hide.
class RecordingPill final : public PillPresenter {
public:
    struct Shown {
        double at = 0; // seconds since the pill was made
        PillModel::Phase phase;
    };

    explicit RecordingPill(Scheduler& scheduler);
    ~RecordingPill() override;

    PillModel& model() override { return m_model; }
    std::string position() const override { return m_position; }
    void setPosition(const std::string& position) override { m_position = position; }
    void show(const PillModel::Phase& phase) override;
    void hide() override;
    void scheduleHide(double seconds) override;
    void setLive(const std::string& settled, const std::string& guess) override;
    void resize() override { ++resizes; }
    void preview(double seconds) override;
    std::string debugDescription() const override { return "recording pill"; }
    bool drawsGlass() const override { return glass; }

    // "hidden", "listening(hold)", "listening(handsFree)", "transcribing", "message: TEXT",
    // "error: TEXT", "notice: TEXT [ICON]", "compare: TITLE [ICON]".
    static std::string describe(const PillModel::Phase& phase);
    // Every phase set so far, described, with its time: "1.25 listening(hold)".
    std::vector<std::string> timeline() const;
    std::string current() const { return describe(m_model.phase()); }
    // The last phase shown, with its time ("1.22 message: No speech heard"), whether or not it has
    // been hidden since.
    std::string lastShown() const;
    double secondsNow() const;

    std::vector<Shown> shown;
    std::vector<double> hidesScheduled;
    int resizes = 0;
    // A compositing manager runs: the pill can be drawn as glass.
    bool glass = false;
    std::vector<std::pair<std::string, std::string>> liveCalls;

private:
    void setPhase(const PillModel::Phase& phase);
    void cancelHide();

    Scheduler& m_scheduler;
    Scheduler::TimePoint m_start;
    PillModel m_model;
    std::string m_position = "bottom";
    std::optional<Scheduler::TimerId> m_hideWork;
};

} // namespace tamblor::test
