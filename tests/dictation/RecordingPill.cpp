/*
 * Stands in for the on-screen pill in dictation tests: it draws nothing, but keeps a real model
 * current and logs phases, delayed hides and live words for tests to check. Phases from show(),
 * hide() and the delayed hide all pass through setPhase(), whose log timeline() and lastShown()
 * turn into text. The scheduler is held by reference and must outlive the pill.
 */
#include "dictation/RecordingPill.h"

#include <fmt/format.h>

#include <sstream>

namespace tamblor::test {

RecordingPill::RecordingPill(Scheduler& scheduler)
    : m_scheduler(scheduler)
    , m_start(scheduler.now())
{
}

RecordingPill::~RecordingPill()
{
    // The timer's callback captures this, so it must not stay pending once the pill is gone.
    cancelHide();
}

double RecordingPill::secondsNow() const
{
    return m_scheduler.secondsSince(m_start);
}

void RecordingPill::cancelHide()
{
    if (m_hideWork) {
        m_scheduler.cancelTimer(*m_hideWork);
        m_hideWork.reset();
    }
}

void RecordingPill::setPhase(const PillModel::Phase& phase)
{
    m_model.setPhase(phase);
    shown.push_back({secondsNow(), phase});
}

void RecordingPill::show(const PillModel::Phase& phase)
{
    cancelHide();
    // Compares with the model's old phase, so it must come before setPhase(). A hold that turns
    // hands-free is already listening and keeps its live words.
    if (PillModel::isListening(phase) && !PillModel::isListening(m_model.phase())) {
        m_model.resetForRecording();
    }
    setPhase(phase);
}

void RecordingPill::hide()
{
    cancelHide();
    setPhase(PillModel::Hidden{});
}

void RecordingPill::scheduleHide(double seconds)
{
    hidesScheduled.push_back(seconds);
    // The earlier delayed hide is replaced, not cancelled: show() and hide() cancel the stored one.
    m_hideWork = m_scheduler.schedule(
        std::chrono::duration_cast<Scheduler::Duration>(std::chrono::duration<double>(seconds)), [this] {
            // The timer has fired, so its id is dropped and a later cancelHide() has nothing to
            // cancel.
            m_hideWork.reset();
            setPhase(PillModel::Hidden{});
        });
}

void RecordingPill::setLive(const std::string& settled, const std::string& guess)
{
    // Logged before the phase check, so calls that arrive outside listening are recorded though
    // the model ignores them.
    liveCalls.emplace_back(settled, guess);
    if (!PillModel::isListening(m_model.phase())) {
        return;
    }
    std::vector<std::string> words;
    std::istringstream in(settled + " " + guess);
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    m_model.liveTarget = words;
    m_model.setLiveWords(words);
}

void RecordingPill::preview(double)
{
    if (!PillModel::isListening(m_model.phase())) {
        show(PillModel::Listening{RecordingMode::hold});
    }
}

std::string RecordingPill::describe(const PillModel::Phase& phase)
{
    struct Describe {
        std::string operator()(const PillModel::Hidden&) const { return "hidden"; }
        std::string operator()(const PillModel::Transcribing& p) const
        {
            // A named key takes precedence over the keyboard flag.
            if (!p.waitingForKey.empty())
                return "waiting for " + p.waitingForKey;
            return p.waitingForKeyboard ? "waiting for the keyboard" : "transcribing";
        }
        std::string operator()(const PillModel::Listening& p) const
        {
            return p.mode == RecordingMode::hold ? "listening(hold)" : "listening(handsFree)";
        }
        std::string operator()(const PillModel::Message& p) const
        {
            return (p.isError ? "error: " : "message: ") + p.text;
        }
        std::string operator()(const PillModel::Notice& p) const { return "notice: " + p.text + " [" + p.icon + "]"; }
        std::string operator()(const PillModel::Compare& p) const
        {
            return "compare: " + p.title + " [" + p.icon + "]";
        }
    };
    return std::visit(Describe{}, phase);
}

std::vector<std::string> RecordingPill::timeline() const
{
    std::vector<std::string> lines;
    for (const auto& entry : shown) {
        lines.push_back(fmt::format("{:.2f} {}", entry.at, describe(entry.phase)));
    }
    return lines;
}

std::string RecordingPill::lastShown() const
{
    const std::vector<std::string> lines = timeline();
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        // The leading space is the one after the time, so "4.00 hidden" is skipped. If nothing
        // else was shown, the result is empty.
        if (!line->ends_with(" hidden")) {
            return *line;
        }
    }
    return {};
}

} // namespace tamblor::test
